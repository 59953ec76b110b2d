// vireo.document: the package's plain-text document, QTextDocumentEx, which
// reports every edit made inside its change-recording scope as a
// QTextEditChange record through its textEditChanged signal.
//
// Offsets are Qt document positions (UTF-16 code units, one unit per block
// boundary); points are (block number, column) with the column counted in
// UTF-16 units from the start of the block.  Ends are placed by offset, never
// by stepping the cursor: Qt's NextCharacter steps whole grapheme clusters
// (a surrogate pair, a letter with its combining marks), which would carry an
// end past the edit.  Columns are never taken from columnNumber(): that counts
// from the start of the visual line (wrapping, U+2028), and during the
// contents-change notification the edited block's layout is still the old one.
#include <vireo/callargs.hpp>
#include <vireo/py.hpp>

#include <algorithm>
#include <cstdint>

namespace py = pybind11;

namespace {

const char* const kFields[] = {"startCharacter", "oldEndCharacter", "newEndCharacter",
                               "startPoint",     "oldEndPoint",     "newEndPoint",
                               "removedText",    "addedText"};

// Marks the error that refuses a nested scope, so that the enclosing scope
// lets it through instead of dropping it like an error of its body.
const char* const kNestingMark = "_vireo_nested_scope";

py::object make_edit_change(py::module_ m) {
    vireo::ClassBuilder b(m, "QTextEditChange", py::tuple(),
                          py::str("Edit change where LSP server needs"));
    vireo::Signature sig;
    sig.qualname = b.qualname() + ".__init__";
    sig.names.assign(std::begin(kFields), std::end(kFields));
    sig.required = sig.names.size();
    b.method("__init__", [sig](py::args args, py::kwargs kwargs) {
        std::vector<py::object> v = vireo::bind_arguments(sig, args, kwargs);
        py::object self = args[0];
        for (int i = 0; i < 3; ++i) vireo::arg_int(v[i], kFields[i]);
        for (int i = 3; i < 6; ++i) vireo::arg_tuple(v[i], kFields[i]);
        for (int i = 6; i < 8; ++i) vireo::arg_str(v[i], kFields[i]);
        for (int i = 0; i < 8; ++i) self.attr(kFields[i]) = v[i];
    });
    b.method(
        "__repr__",
        [](py::object self) {
            std::string out = "<";
            out += std::string(py::str(py::type::of(self).attr("__name__")));
            out += "(";
            for (int i = 0; i < 8; ++i) {
                if (i) out += ", ";
                out += kFields[i];
                out += "=";
                out += std::string(py::repr(self.attr(kFields[i])));
            }
            return out + ")>";
        },
        py::arg("self"));
    return b.build();
}

// The parts of one document that a record is measured from.
struct Measure {
    int64_t start = 0, end = 0;
    py::tuple startPoint, endPoint;
    py::object text;
};

// (block number, column within the block) of the cursor's position.
py::tuple block_point(const py::object& cursor, int64_t position) {
    py::object block = cursor.attr("block")();
    int64_t column = position - vireo::clamp_int(block.attr("position")());
    return py::make_tuple(block.attr("blockNumber")(), py::int_(column));
}

// Selects [position, position + count) of `doc` with a package cursor, both
// ends kept inside the document (its last position is characterCount() - 1).
Measure measure(const py::object& Cursor, const py::object& MoveMode, const py::object& doc,
                int64_t position, int64_t count) {
    Measure r;
    const int64_t last =
        std::max<int64_t>(0, vireo::clamp_int(doc.attr("characterCount")()) - 1);
    r.start = std::clamp<int64_t>(position, 0, last);
    count = std::max<int64_t>(0, count);
    r.end = count > last - r.start ? last : r.start + count;
    py::object cursor = Cursor(doc);
    cursor.attr("setPosition")(py::int_(r.start));
    r.startPoint = block_point(cursor, r.start);
    cursor.attr("setPosition")(py::int_(r.end), MoveMode.attr("KeepAnchor"));
    r.endPoint = block_point(cursor, r.end);
    r.text = cursor.attr("selectedText")();
    return r;
}

void exec(py::module_ m) {
    // Import order is part of the module's behaviour.
    vireo::import_from(m, "contextlib", "contextmanager");
    vireo::import_from(m, "typing", "Tuple");
    py::module_ QtGui = py::module_::import("qtpy.QtGui");
    py::object QTextOption = vireo::import_from(m, ".qt", "QTextOption");
    py::object QFont = vireo::import_from(m, ".qt", "QFont");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    py::object QPlainTextDocumentLayout = vireo::import_from(m, ".qt", "QPlainTextDocumentLayout");
    vireo::import_from(m, ".qt", "QObject");
    py::object Cursor = vireo::import_from(m, ".caretkit", "QTextDocumentCursor");
    py::object MoveMode = Cursor.attr("MoveMode");

    py::object QTextEditChange = make_edit_change(m);
    py::object QTextDocument = QtGui.attr("QTextDocument");
    py::object weakref = py::module_::import("weakref").attr("ref");
    py::object Exception = py::reinterpret_borrow<py::object>(PyExc_Exception);

    // ---- the change-recording scope: a one-use context manager ------------
    vireo::ClassBuilder sb(m, "_ChangeRecordingScope", py::tuple(),
                           py::str("One change-recording scope of a QTextDocumentEx."),
                           "QTextDocumentEx._ChangeRecordingScope");
    sb.method("__init__", [](py::object self, py::object document) {
        self.attr("_document") = document;
        self.attr("_clone") = py::none();
        self.attr("_state") = py::int_(0);  // 0 new, 1 open, 2 closed
    });
    sb.method("__enter__", [](py::object self) -> py::object {
        if (vireo::clamp_int(self.attr("_state")) != 0)
            vireo::raise(PyExc_RuntimeError,
                         "a change-recording scope can be entered only once; call "
                         "recordDocumentForContentsChangeComparison() again for a new one");
        self.attr("_state") = py::int_(2);
        py::object doc = self.attr("_document");
        if (py::bool_(doc.attr("_inComparison"))) {
            py::object err = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(
                "a change-recording scope is already open on this document: scopes do not "
                "nest (setPlainText opens one of its own, so call it outside any scope)");
            err.attr(kNestingMark) = py::bool_(true);
            PyErr_SetObject(PyExc_RuntimeError, err.ptr());
            throw py::error_already_set();
        }
        // The copy first: if it cannot be made the document stays idle.
        py::object clone = doc.attr("clone")();
        // The copy belongs to this scope alone.  Qt gives it no parent, but
        // PySide2 files a returned object under the object that returned it:
        // the copy would then die with the document's wrapper (its C++ object
        // leaked, this scope unable to release it) and its wrapper would stay
        // listed under the document until then.  setParent(None) undoes that;
        // for Qt it changes nothing.
        clone.attr("setParent")(py::none());
        self.attr("_clone") = clone;
        doc.attr("_inComparison") = py::bool_(true);
        doc.attr("_old") = clone;
        self.attr("_state") = py::int_(1);
        return py::none();
    });
    sb.method("__exit__", [Exception](py::object self, py::object type, py::object value,
                                      py::object tb) -> bool {
        if (vireo::clamp_int(self.attr("_state")) != 1) return false;
        self.attr("_state") = py::int_(2);
        py::object doc = self.attr("_document");
        py::object clone = self.attr("_clone");
        self.attr("_clone") = py::none();
        // Clean-up runs whole; a failure in it is raised afterwards and then
        // replaces the body's error.
        std::unique_ptr<py::error_already_set> failure;
        auto step = [&](auto&& f) {
            try {
                f();
            } catch (py::error_already_set& e) {
                if (!failure) failure = std::make_unique<py::error_already_set>(std::move(e));
            }
        };
        step([&] { clone.attr("deleteLater")(); });
        step([&] { doc.attr("_old") = py::none(); });
        step([&] { doc.attr("_inComparison") = py::bool_(false); });
        clone = py::none();
        if (failure) throw std::move(*failure);
        if (type.is_none()) return false;
        int ordinary = PyObject_IsSubclass(type.ptr(), Exception.ptr());
        if (ordinary < 0) throw py::error_already_set();
        if (!ordinary) return false;  // KeyboardInterrupt, SystemExit, ...
        if (py::hasattr(value, kNestingMark)) return false;  // a refused nested scope
        return true;
    });
    py::object Scope = sb.build(false);

    // ---- QTextDocumentEx ----------------------------------------------------
    vireo::ClassBuilder b(m, "QTextDocumentEx", py::make_tuple(QTextDocument),
                          py::str("Plain-text document that reports the edits made inside its "
                                  "change-recording scope through textEditChanged."));
    b.attr("textEditChanged", Signal(QTextEditChange));
    b.attr("_ChangeRecordingScope", Scope);

    b.method(
        "__init__",
        [QTextDocument, QPlainTextDocumentLayout, QTextOption, QFont, weakref](
            py::object self, py::object parent) {
            QTextDocument.attr("__init__")(self, parent);
            self.attr("setDocumentLayout")(QPlainTextDocumentLayout(self));
            self.attr("setDefaultTextOption")(QTextOption());
            self.attr("setDefaultFont")(QFont());
            self.attr("_inComparison") = py::bool_(false);
            self.attr("_old") = py::none();
            // Qt calls this slot: it holds the document weakly (no cycle) and
            // reports any error instead of letting it reach Qt, which would
            // abort the process under PyQt.
            py::object ref = weakref(self);
            py::object slot = vireo::slot<py::object, py::object, py::object>(
                "_contentsChanged",
                [ref](py::object position, py::object removed, py::object added) {
                    py::object doc = ref();
                    if (doc.is_none()) return;
                    doc.attr("_contentsChanged")(position, removed, added);
                });
            self.attr("contentsChange").attr("connect")(slot);
        },
        py::arg("self"), py::arg("parent") = py::none());

    b.method(
        "recordDocumentForContentsChangeComparison",
        [Scope](py::object self) { return Scope(self); }, py::arg("self"));

    b.method(
        "setPlainText",
        [QTextDocument](py::object self, py::object text) {
            vireo::arg_str(text, "text");
            py::object scope = self.attr("recordDocumentForContentsChangeComparison")();
            scope.attr("__enter__")();
            try {
                QTextDocument.attr("setPlainText")(self, text);
            } catch (py::error_already_set& e) {
                py::object type = e.type(), value = e.value(), tb = e.trace();
                if (!py::bool_(scope.attr("__exit__")(type, value, tb))) throw;
                return;
            }
            scope.attr("__exit__")(py::none(), py::none(), py::none());
        },
        py::arg("self"), py::arg("text"));

    b.method(
        "_contentsChanged",
        [Cursor, MoveMode, QTextEditChange](py::object self, py::object position,
                                            py::object charsRemoved, py::object charsAdded) {
            vireo::arg_int(position, "position");
            vireo::arg_int(charsRemoved, "charsRemoved");
            vireo::arg_int(charsAdded, "charsAdded");
            if (!py::bool_(self.attr("_inComparison"))) return;
            py::object old = self.attr("_old");
            if (old.is_none()) return;
            const int64_t pos = vireo::clamp_int(position);
            Measure before = measure(Cursor, MoveMode, old, pos, vireo::clamp_int(charsRemoved));
            Measure after = measure(Cursor, MoveMode, self, pos, vireo::clamp_int(charsAdded));
            py::object record = QTextEditChange(
                py::int_(before.start), py::int_(before.end), py::int_(after.end),
                before.startPoint, before.endPoint, after.endPoint, before.text, after.text);
            if (before.end != after.end || !before.endPoint.equal(after.endPoint) ||
                !before.text.equal(after.text))
                self.attr("textEditChanged").attr("emit")(record);
        },
        py::arg("self"), py::arg("position"), py::arg("charsRemoved"), py::arg("charsAdded"));
    b.build();
}

}  // namespace

VIREO_MODULE(document, exec)
