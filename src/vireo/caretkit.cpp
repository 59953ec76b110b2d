// vireo.caretkit: Qt's special characters, the line-ending sequences and
// QTextDocumentCursor, a text cursor that moves, selects and reads like Qt's
// but refuses every edit made through it, and whose selectedText() gives line
// feeds where Qt gives paragraph separators.
#include <vireo/callargs.hpp>
#include <vireo/py.hpp>

namespace py = pybind11;

namespace {

const char* const kReason = "qt wild methods are restricted to avoid abusing";
const char* const kVersion = "1.0.0";

struct Refused {
    const char* name;
    std::vector<std::string> params;  // after self
    size_t required;
    bool varargs;
    PyObject* error;  // PyExc_PermissionError or PyExc_NotImplementedError
};

void exec(py::module_ m) {
    // Import order is part of the module's behaviour: sys, QtGui, deprecated.
    py::module_ sys = py::module_::import("sys");
    py::module_ QtGui = py::module_::import("qtpy.QtGui");
    py::object deprecated = vireo::import_from(m, "deprecated", "deprecated");

    const py::str paragraph_separator(u8"\u2029");
    m.attr("QChar_ParagraphSeparator") = paragraph_separator;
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
    const bool windows = PyUnicode_Check(platform.ptr()) &&
                         platform.equal(py::str("win32"));
    m.attr("DEFAULT_EOL_CHARS") = py::str(windows ? "\r\n" : "\n");

    py::object QTextCursor = QtGui.attr("QTextCursor");
    vireo::ClassBuilder b(m, "QTextDocumentCursor", py::make_tuple(QTextCursor),
                          py::str("Text cursor that navigates and selects but refuses to edit."));

    PyObject* const perm = PyExc_PermissionError;
    PyObject* const nimpl = PyExc_NotImplementedError;
    const std::vector<Refused> refused = {
        {"createList", {}, 0, true, nimpl},
        {"insertText", {"p_str", "QTextCharFormat"}, 1, false, perm},
        {"insertTable", {"p_int", "p_int_1", "QTextTableFormat"}, 2, false, nimpl},
        {"insertImage", {}, 0, true, nimpl},
        {"insertHtml", {"p_str"}, 1, false, nimpl},
        {"insertList", {}, 0, true, nimpl},
        {"insertFragment", {"QTextDocumentFragment"}, 1, false, nimpl},
        {"insertFrame", {"QTextFrameFormat"}, 1, false, nimpl},
        {"insertBlock", {"QTextBlockFormat", "QTextCharFormat"}, 0, false, nimpl},
        {"removeSelectedText", {}, 0, false, perm},
        {"deleteChar", {}, 0, false, perm},
        {"deletePreviousChar", {}, 0, false, perm},
    };
    py::object decorate = deprecated(py::arg("version") = kVersion, py::arg("reason") = kReason);
    for (const Refused& r : refused) {
        vireo::Signature sig;
        sig.qualname = b.qualname() + "." + r.name;
        sig.names = r.params;
        sig.required = r.required;
        sig.varargs = r.varargs;
        PyObject* error = r.error;
        // The decorator warns first and then calls this, which binds the
        // arguments (a TypeError for a wrong call) and refuses.
        py::object fn = vireo::function(r.name, [sig, error](py::args args, py::kwargs kwargs) {
            vireo::bind_arguments(sig, args, kwargs);
            PyErr_SetNone(error);
            throw py::error_already_set();
        });
        b.attr(r.name, decorate(vireo::ClassBuilder::instance_method(fn)));
    }

    b.method(
        "selectedText",
        [QTextCursor, paragraph_separator](py::object self) -> py::object {
            py::object text = QTextCursor.attr("selectedText")(self);
            if (!PyUnicode_CheckExact(text.ptr()))
                vireo::raise(PyExc_TypeError, "selectedText() must return str, not " +
                                                  vireo::type_name(text));
            return text.attr("replace")(paragraph_separator, py::str("\n"));
        },
        py::arg("self"));
    b.build();
}

}  // namespace

VIREO_MODULE(caretkit, exec)
