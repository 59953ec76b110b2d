// vireo.caretkit: Qt's special characters, the line-ending sequences and
// QTextDocumentCursor, a text cursor that moves, selects and reads like Qt's
// but refuses every edit made through it, and whose selectedText() gives line
// feeds where Qt gives paragraph separators.
#include <vireo/py.hpp>

#include <memory>

namespace py = pybind11;

namespace {

const char* const kReason = "qt wild methods are restricted to avoid abusing";
const char* const kVersion = "1.0.0";

const char* const kDoc =
    "Text cursor that navigates and selects but refuses to edit: every editing\n"
    "operation warns (DeprecationWarning) and raises PermissionError or\n"
    "NotImplementedError; selectedText() gives line feeds.";

struct Names {
    py::object QTextCursor, QTextBlock, paragraphSeparator;
};
using NamesP = std::shared_ptr<const Names>;

// Qt dereferences what a QTextCursor is made from without a test: None (a
// null document, frame or block pointer) and a block of no document crash
// the process, so they are refused here.
void refuse_unusable_source(const Names& n, py::handle value, const std::string& arg) {
    if (value.is_none())
        vireo::raise(PyExc_TypeError, "argument " + arg +
                                          " must be QTextDocument, QTextFrame, QTextBlock or "
                                          "QTextCursor, not None");
    if (vireo::is_instance(value, n.QTextBlock) && !vireo::truthy(value.attr("isValid")()))
        vireo::raise(PyExc_ValueError,
                     "argument " + arg + " is an invalid QTextBlock (it belongs to no document)");
}

void init(const Names& n, py::object self, py::args args, py::kwargs kwargs) {
    size_t i = 0;
    for (py::handle a : args) refuse_unusable_source(n, a, std::to_string(++i));
    for (auto item : kwargs)
        refuse_unusable_source(n, item.second, "'" + std::string(py::str(item.first)) + "'");
    n.QTextCursor.attr("__init__")(self, *args, **kwargs);
}

py::object selected_text(const Names& n, py::object self) {
    py::object text = n.QTextCursor.attr("selectedText")(self);
    if (!PyUnicode_CheckExact(text.ptr()))
        vireo::raise(PyExc_TypeError,
                     "selectedText() must return str, not " + vireo::type_name(text));
    return text.attr("replace")(n.paragraphSeparator, py::str("\n"));
}

// The body of every refused operation: the generated function has already
// bound the arguments (the interpreter raises the TypeError of a wrong call),
// so this only raises `error`, without a message.
auto refusal(PyObject* error) {
    return [error](py::args) {
        PyErr_SetNone(error);
        throw py::error_already_set();
    };
}

struct Refused {
    const char* name;
    const char* params;  // Qt's parameters, as PyQt names them
    PyObject* error;
    const char* doc;
};

const char* const kEditDoc =
    "Refused: warns (DeprecationWarning), then raises PermissionError; the document is "
    "not changed.";
const char* const kInsertDoc =
    "Refused: warns (DeprecationWarning), then raises NotImplementedError; the document is "
    "not changed.";

void build_cursor(py::module_ m, const NamesP& n, const py::object& deprecated) {
    vireo::ClassBuilder b(m, "QTextDocumentCursor", py::make_tuple(n->QTextCursor), py::str(kDoc));
    b.def("__init__", "*args, **kwargs", vireo::with(n, init),
          "QTextDocumentCursor(), or on a QTextDocument, QTextFrame, QTextBlock or another "
          "cursor, as QTextCursor.  None and an invalid block, which Qt cannot take, raise "
          "TypeError and ValueError.");
    PyObject* const perm = PyExc_PermissionError;
    PyObject* const nimpl = PyExc_NotImplementedError;
    const Refused refused[] = {
        {"createList", "*args", nimpl, kInsertDoc},
        {"insertText", "p_str, QTextCharFormat=None", perm, kEditDoc},
        {"insertTable", "p_int, p_int_1, QTextTableFormat=None", nimpl, kInsertDoc},
        {"insertImage", "*args", nimpl, kInsertDoc},
        {"insertHtml", "p_str", nimpl, kInsertDoc},
        {"insertList", "*args", nimpl, kInsertDoc},
        {"insertFragment", "QTextDocumentFragment", nimpl, kInsertDoc},
        {"insertFrame", "QTextFrameFormat", nimpl, kInsertDoc},
        {"insertBlock", "QTextBlockFormat=None, QTextCharFormat=None", nimpl, kInsertDoc},
        {"removeSelectedText", "", perm, kEditDoc},
        {"deleteChar", "", perm, kEditDoc},
        {"deletePreviousChar", "", perm, kEditDoc},
    };
    for (const Refused& r : refused) b.def(r.name, r.params, refusal(r.error), r.doc);
    b.def("selectedText", "", vireo::with(n, selected_text),
          "The selected text with a line feed between paragraphs (Qt gives U+2029); "
          "U+2028 is kept.");
    py::object cls = b.build();

    // The decorator warns first, then calls the generated function, which
    // binds the arguments and refuses.  Wrapping after the class is made keeps
    // the class's own order of members.
    py::object decorate = deprecated(py::arg("version") = kVersion, py::arg("reason") = kReason);
    for (const Refused& r : refused) {
        py::object fn = cls.attr("__dict__")[r.name];
        py::setattr(cls, r.name, decorate(fn));
    }
}

void exec(py::module_ m) {
    // Import order is part of the module's behaviour: sys, QtGui, deprecated.
    py::module_ sys = py::module_::import("sys");
    py::module_ QtGui = py::module_::import("qtpy.QtGui");
    py::object deprecated = vireo::import_from(m, "deprecated", "deprecated");

    auto n = std::make_shared<Names>();
    n->paragraphSeparator = py::str(u8"\u2029");
    m.attr("QChar_ParagraphSeparator") = n->paragraphSeparator;
    m.attr("QChar_LineSeparator") = py::str(u8"\u2028");
    m.attr("QChar_ByteOrderMark") = py::str(u8"\ufeff");
    m.attr("QChar_ByteOrderSwapped") = py::str(u8"\ufffe");
    py::dict eol;
    eol["Windows"] = py::str("\r\n");
    eol["Unix and macOS"] = py::str("\n");
    m.attr("EOL_CHARS") = eol;
    // The platform of the running interpreter, read now (not when this file
    // was compiled): one build serves every platform.
    py::object platform = sys.attr("platform");
    const bool windows = PyUnicode_Check(platform.ptr()) && platform.equal(py::str("win32"));
    m.attr("DEFAULT_EOL_CHARS") = py::str(windows ? "\r\n" : "\n");

    n->QTextCursor = QtGui.attr("QTextCursor");
    n->QTextBlock = QtGui.attr("QTextBlock");
    build_cursor(m, n, deprecated);
}

}  // namespace

VIREO_MODULE(caretkit,
             "QTextDocumentCursor, a text cursor that refuses edits, and Qt's special "
             "characters and line endings.",
             exec)
