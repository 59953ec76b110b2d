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
#include <vireo/py.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace py = pybind11;

namespace {

const char* const kFields[] = {"startCharacter", "oldEndCharacter", "newEndCharacter",
                               "startPoint",     "oldEndPoint",     "newEndPoint",
                               "removedText",    "addedText"};

// Marks the error that refuses a nested scope, so that the enclosing scope
// lets it through instead of dropping it like an error of its body.
const char* const kNestingMark = "_vireo_nested_scope";

struct Names {
    py::object QTextDocument, QPlainTextDocumentLayout, QTextOption, QFont;
    py::object Cursor, MoveMode, QTextEditChange, Scope, Exception;
};
using NamesP = std::shared_ptr<Names>;

// ---- QTextEditChange --------------------------------------------------------

using O = py::object;

// The generated __init__ has checked the types (exact int, tuple, str).
void change_init(O self, O startCharacter, O oldEndCharacter, O newEndCharacter, O startPoint,
                 O oldEndPoint, O newEndPoint, O removedText, O addedText) {
    const O v[] = {startCharacter, oldEndCharacter, newEndCharacter, startPoint,
                   oldEndPoint,    newEndPoint,     removedText,     addedText};
    for (int i = 0; i < 8; ++i) self.attr(kFields[i]) = v[i];
}

// Joined as Python text: a field may hold any object, whatever its repr contains.
py::object change_repr(O self) {
    py::list parts;
    parts.append(py::str("<"));
    parts.append(py::type::of(self).attr("__name__"));
    parts.append(py::str("("));
    for (int i = 0; i < 8; ++i) {
        parts.append(py::str(std::string(i ? ", " : "") + kFields[i] + "="));
        parts.append(py::repr(self.attr(kFields[i])));
    }
    parts.append(py::str(")>"));
    return py::str("").attr("join")(parts);
}

py::object build_edit_change(py::module_ m, const py::object& Tuple) {
    vireo::ClassBuilder b(m, "QTextEditChange", py::tuple(),
                          py::str("Edit change where LSP server needs"));
    b.def("__init__",
          "startCharacter: int, oldEndCharacter: int, newEndCharacter: int, "
          "startPoint: tuple, oldEndPoint: tuple, newEndPoint: tuple, "
          "removedText: str, addedText: str",
          change_init,
          "One edit: offsets (UTF-16 units) where it starts and where its old and new text "
          "end, the same as (block, column) points, and the removed and added text.  Raises "
          "TypeError for a field of another type (exact int, tuple, str).");
    b.def("__repr__", "", change_repr, "The record with every field, as `<Name(field=...)>`.");
    py::object cls = b.build();
    // Points are shown as pairs of ints; the check only asks for a tuple.
    py::object builtins = py::module_::import("builtins");
    py::object pair = Tuple[py::make_tuple(builtins.attr("int"), builtins.attr("int"))];
    py::dict annotations;
    for (int i = 0; i < 8; ++i)
        annotations[kFields[i]] =
            i < 3 ? builtins.attr("int") : i < 6 ? pair : builtins.attr("str");
    cls.attr("__init__").attr("__annotations__") = annotations;
    return cls;
}

// ---- measuring an edit ------------------------------------------------------

// The parts of one document that a record is measured from.
struct Measure {
    int64_t start = 0, end = 0;
    py::tuple startPoint, endPoint;
    py::object text;
};

// (block number, column within the block) of the cursor's position.
py::tuple block_point(const py::object& cursor, int64_t position) {
    py::object block = cursor.attr("block")();
    int64_t column = position - vireo::to_i64(block.attr("position")());
    return py::make_tuple(block.attr("blockNumber")(), py::int_(column));
}

// Selects [position, position + count) of `doc` with a package cursor, both
// ends kept inside the document (its last position is characterCount() - 1).
Measure measure(const Names& n, const py::object& doc, int64_t position, int64_t count) {
    Measure r;
    const int64_t last = std::max<int64_t>(0, vireo::to_i64(doc.attr("characterCount")()) - 1);
    r.start = std::clamp<int64_t>(position, 0, last);
    count = std::max<int64_t>(0, count);
    r.end = count > last - r.start ? last : r.start + count;
    py::object cursor = n.Cursor(doc);
    cursor.attr("setPosition")(py::int_(r.start));
    r.startPoint = block_point(cursor, r.start);
    cursor.attr("setPosition")(py::int_(r.end), n.MoveMode.attr("KeepAnchor"));
    r.endPoint = block_point(cursor, r.end);
    r.text = cursor.attr("selectedText")();
    return r;
}

// ---- the change-recording scope: a one-use context manager ----------------

constexpr int kNew = 0, kOpen = 1, kClosed = 2;  // a scope's states

void scope_init(O self, O document) {
    self.attr("_document") = document;
    self.attr("_clone") = py::none();
    self.attr("_state") = py::int_(kNew);
}

[[noreturn]] void refuse_nested_scope() {
    py::object err = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(
        "a change-recording scope is already open on this document: scopes do not "
        "nest (setPlainText opens one of its own, so call it outside any scope)");
    err.attr(kNestingMark) = py::bool_(true);
    PyErr_SetObject(PyExc_RuntimeError, err.ptr());
    throw py::error_already_set();
}

py::object scope_enter(O self) {
    if (vireo::to_i64(self.attr("_state")) != kNew)
        vireo::raise(PyExc_RuntimeError,
                     "a change-recording scope can be entered only once; call "
                     "recordDocumentForContentsChangeComparison() again for a new one");
    self.attr("_state") = py::int_(kClosed);
    py::object doc = self.attr("_document");
    if (vireo::truthy(doc.attr("_inComparison"))) refuse_nested_scope();
    // The copy first: if it cannot be made the document stays idle.
    py::object clone = doc.attr("clone")();
    // The copy belongs to this scope alone.  Qt gives it no parent, but
    // PySide2 files a returned object under the object that returned it: the
    // copy would then die with the document's wrapper (its C++ object leaked,
    // this scope unable to release it) and its wrapper would stay listed
    // under the document until then.  setParent(None) undoes that; for Qt it
    // changes nothing.
    clone.attr("setParent")(py::none());
    self.attr("_clone") = clone;
    doc.attr("_inComparison") = py::bool_(true);
    doc.attr("_old") = clone;
    self.attr("_state") = py::int_(kOpen);
    return py::none();
}

// Clean-up runs whole; a failure in it is raised afterwards and then replaces
// the body's error.  Ordinary errors of the body are dropped; others
// (KeyboardInterrupt, SystemExit, ...) and a refused nested scope pass.
bool scope_exit(const Names& n, O self, O type, O value, O tb) {
    if (vireo::to_i64(self.attr("_state")) != kOpen) return false;
    self.attr("_state") = py::int_(kClosed);
    py::object doc = self.attr("_document");
    py::object clone = self.attr("_clone");
    self.attr("_clone") = py::none();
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
    int ordinary = PyObject_IsSubclass(type.ptr(), n.Exception.ptr());
    if (ordinary < 0) throw py::error_already_set();
    if (!ordinary) return false;
    return !py::hasattr(value, kNestingMark);
}

py::object build_scope(py::module_ m, const NamesP& n) {
    vireo::ClassBuilder b(m, "_ChangeRecordingScope", py::tuple(),
                          py::str("One change-recording scope of a QTextDocumentEx."));
    b.def("__init__", "document", scope_init, "A scope of `document`, not yet open.");
    b.def("__enter__", "", scope_enter,
          "Copies the document and starts recording; raises RuntimeError when entered twice "
          "or inside another scope of the same document.");
    b.def("__exit__", "type, value, tb", vireo::with(n, scope_exit),
          "Stops recording and releases the copy; drops an ordinary error of the body.");
    return b.build(false);
}

// ---- QTextDocumentEx ---------------------------------------------------------

void document_init(const Names& n, O self, O parent) {
    n.QTextDocument.attr("__init__")(self, parent);
    self.attr("setDocumentLayout")(n.QPlainTextDocumentLayout(self));
    self.attr("setDefaultTextOption")(n.QTextOption());
    self.attr("setDefaultFont")(n.QFont());
    self.attr("_inComparison") = py::bool_(false);
    self.attr("_old") = py::none();
    // Holds the document weakly (no cycle) and reports errors instead of
    // letting them reach Qt.
    self.attr("contentsChange").attr("connect")(vireo::method_slot(self, "_contentsChanged"));
}

py::object record_scope(const Names& n, O self) { return n.Scope(self); }

void set_plain_text(const Names& n, O self, O text) {
    py::object scope = self.attr("recordDocumentForContentsChangeComparison")();
    scope.attr("__enter__")();
    try {
        n.QTextDocument.attr("setPlainText")(self, text);
    } catch (py::error_already_set& e) {
        py::object type = e.type(), value = e.value(), tb = e.trace();
        if (!vireo::truthy(scope.attr("__exit__")(type, value, tb))) throw;
        return;
    }
    scope.attr("__exit__")(py::none(), py::none(), py::none());
}

void contents_changed(const Names& n, O self, O position, O charsRemoved, O charsAdded) {
    if (!vireo::truthy(self.attr("_inComparison"))) return;
    py::object old = self.attr("_old");
    if (old.is_none()) return;
    const int64_t pos = vireo::to_i64(position);
    Measure before = measure(n, old, pos, vireo::to_i64(charsRemoved));
    Measure after = measure(n, self, pos, vireo::to_i64(charsAdded));
    if (before.end == after.end && before.endPoint.equal(after.endPoint) &&
        before.text.equal(after.text))
        return;
    py::object record = n.QTextEditChange(py::int_(before.start), py::int_(before.end),
                                          py::int_(after.end), before.startPoint,
                                          before.endPoint, after.endPoint, before.text,
                                          after.text);
    self.attr("textEditChanged").attr("emit")(record);
}

void build_document(py::module_ m, const NamesP& n, const py::object& Signal) {
    vireo::ClassBuilder b(
        m, "QTextDocumentEx", py::make_tuple(n->QTextDocument),
        py::str("Plain-text document that reports the edits made inside its change-recording "
                "scope: textEditChanged carries one QTextEditChange per edit."));
    b.attr("textEditChanged", Signal(n->QTextEditChange));
    b.def("__init__", "parent: QObject | None = None", vireo::with(n, document_init),
          "A plain-text document (plain-text layout, default font and text option).");
    b.def("recordDocumentForContentsChangeComparison", "", vireo::with(n, record_scope),
          "A one-use context manager: each edit made while it is open is emitted as a "
          "QTextEditChange.  Scopes do not nest (RuntimeError); errors of the body are dropped.");
    b.def("setPlainText", "text: str", vireo::with(n, set_plain_text),
          "Replaces the text inside a scope of its own, so the replacement is reported; "
          "raises RuntimeError inside an open scope.");
    b.def("_contentsChanged", "position: int, charsRemoved: int, charsAdded: int",
          vireo::with(n, contents_changed),
          "Receives contentsChange: inside a scope, emits the edit's record (positions in "
          "UTF-16 units, counts past the end stop at the end).");
    b.build();
}

void exec(py::module_ m) {
    // Import order is part of the module's behaviour.
    vireo::import_from(m, "contextlib", "contextmanager");
    py::object Tuple = vireo::import_from(m, "typing", "Tuple");
    py::module_ QtGui = py::module_::import("qtpy.QtGui");
    auto n = std::make_shared<Names>();
    n->QTextOption = vireo::import_from(m, ".qt", "QTextOption");
    n->QFont = vireo::import_from(m, ".qt", "QFont");
    py::object Signal = vireo::import_from(m, ".qt", "Signal");
    n->QPlainTextDocumentLayout = vireo::import_from(m, ".qt", "QPlainTextDocumentLayout");
    vireo::import_from(m, ".qt", "QObject");
    n->Cursor = vireo::import_from(m, ".caretkit", "QTextDocumentCursor");
    n->MoveMode = n->Cursor.attr("MoveMode");
    n->QTextDocument = QtGui.attr("QTextDocument");
    n->Exception = py::reinterpret_borrow<py::object>(PyExc_Exception);

    n->QTextEditChange = build_edit_change(m, Tuple);
    n->Scope = build_scope(m, n);
    build_document(m, n, Signal);
}

}  // namespace

VIREO_MODULE(document, exec)
