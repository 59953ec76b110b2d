// vireo.caretkit: Qt's special characters, the line-ending sequences and
// QTextDocumentCursor, a text cursor that moves, selects and reads like Qt's
// but refuses every edit made through it, and whose selectedText() gives line
// feeds where Qt gives paragraph separators.
#include <vireo/py.hpp>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

const char* const kReason = "qt wild methods are restricted to avoid abusing";
const char* const kVersion = "1.0.0";

// A refused operation: binds its arguments like the method it stands for
// (the class gets a Python function with these parameters, so the
// interpreter itself raises the TypeError of a wrong call), then raises
// `error` without a message.
template <class... P, class... Extra>
py::object refuser(const char* name, PyObject* error, const Extra&... extra) {
    return vireo::function(
        name,
        [error](py::object, P...) {
            PyErr_SetNone(error);
            throw py::error_already_set();
        },
        py::arg("self"), extra...);
}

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
    using O = py::object;
    using Args = py::args;
    const py::object none = py::none();
    const std::vector<std::pair<const char*, py::object>> refused = {
        {"createList", refuser<Args>("createList", nimpl)},
        {"insertText", refuser<O, O>("insertText", perm, py::arg("p_str"),
                                     py::arg("QTextCharFormat") = none)},
        {"insertTable", refuser<O, O, O>("insertTable", nimpl, py::arg("p_int"),
                                         py::arg("p_int_1"), py::arg("QTextTableFormat") = none)},
        {"insertImage", refuser<Args>("insertImage", nimpl)},
        {"insertHtml", refuser<O>("insertHtml", nimpl, py::arg("p_str"))},
        {"insertList", refuser<Args>("insertList", nimpl)},
        {"insertFragment", refuser<O>("insertFragment", nimpl, py::arg("QTextDocumentFragment"))},
        {"insertFrame", refuser<O>("insertFrame", nimpl, py::arg("QTextFrameFormat"))},
        {"insertBlock", refuser<O, O>("insertBlock", nimpl, py::arg("QTextBlockFormat") = none,
                                      py::arg("QTextCharFormat") = none)},
        {"removeSelectedText", refuser<>("removeSelectedText", perm)},
        {"deleteChar", refuser<>("deleteChar", perm)},
        {"deletePreviousChar", refuser<>("deletePreviousChar", perm)},
    };
    // The decorator warns first and then calls the refuser, which binds the
    // arguments (a TypeError for a wrong call) and refuses.
    py::object decorate = deprecated(py::arg("version") = kVersion, py::arg("reason") = kReason);
    for (const auto& r : refused) b.attr(r.first, decorate(b.instance_method(r.first, r.second)));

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
