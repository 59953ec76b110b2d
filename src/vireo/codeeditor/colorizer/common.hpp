// The colorizer's parts share these: the module's imported names, the
// format kinds, and calls into Python by names interned once.
#pragma once

#include <vireo/py.hpp>
#include <vireo/tscapsules.hpp>
#include <vireo/utf16.hpp>

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace vireo::colorizer {

using vireo::ClassBuilder;
using vireo::to_i64;
using vireo::truthy;

struct Names {
    py::object QObject, QTimer, QTextCharFormat, QTextBlock, QColor, QFont, FormatRange;
    py::object QTextDocumentCursor, QTextCursor, End;
    py::object QApplication, QPoint, textViews;  // textViews: (QPlainTextEdit, QTextEdit)
    py::object Tree, python_parser;
    py::object QCodeScheme;  // its records are copied field by field (scheme())
    py::object stateType;  // the type of the `_p_native` holders
    py::object QColorizer, QTreeSitterColorizer;
    py::object treeRead;     // QTreeSitterColorizer.read as built here
    py::object pyHighlight;  // PythonColorizer.highlightBlock as built here
};

using NamesP = std::shared_ptr<Names>;

// A highlighter is attached to a document that reports its edits; anything
// else is named before the highlighter is half built (with a hint when the
// scheme and the document came the wrong way round).
inline void check_document(py::handle document, py::handle scheme) {
    if (!py::hasattr(document, "textEditChanged") || !py::hasattr(document, "destroyed"))
        vireo::raise(PyExc_TypeError,
                     "argument 'document' must be a QTextDocumentEx (a document that reports its edits "
                     "through textEditChanged), not " + vireo::type_name(document) +
                     (py::hasattr(scheme, "textEditChanged") ? " (the scheme comes first, then the document)"
                                                             : ""));
}

enum Kind { K_NONE = 0, K_IDENT, K_INTEGER, K_STRING_START, K_STRING_END, K_STRING_CONTENT, K_COMMENT };

enum Colour { C_DEFINITION = 0, C_KEYWORD, C_BUILTIN, C_NORMAL, C_NUMBER, C_STRING, C_COMMENT, C_COUNT };

const char* const kColourFields[C_COUNT] = {"definitionColor", "keywordColor", "builtinColor", "normalColor",
                                            "numberColor",     "stringColor",  "commentColor"};

// The Python highlighter colours from the seven fields above: a scheme that
// lacks one, or gives one that is no QColor, is refused where it enters
// (constructor, setScheme), naming the field, before anything changes.  Any
// record will do (a QCodeScheme is one); an error other than a missing
// attribute, raised while a field is read, propagates.
inline void check_colour_scheme(const Names& n, py::handle scheme) {
    for (const char* field : kColourFields) {
        std::string wrong;
        PyObject* v = PyObject_GetAttrString(scheme.ptr(), field);
        if (!v) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            wrong = vireo::type_name(scheme) + " has no " + field;
        } else {
            py::object colour = py::reinterpret_steal<py::object>(v);
            if (vireo::has_type(colour, n.QColor)) continue;
            wrong = std::string("its ") + field + " is " + vireo::type_name(colour);
        }
        std::string wanted;
        for (int c = 0; c < C_COUNT; ++c)
            wanted += std::string(c == 0 ? "" : c + 1 == C_COUNT ? " and " : ", ") + kColourFields[c];
        vireo::raise(PyExc_TypeError, "argument 'scheme' must be a record whose " + wanted +
                                          " are QColor values (a QCodeScheme is one): " + wrong);
    }
}

// Document positions [from, to).
struct Span {
    int64_t from, to;
};

// A run of equal, non-default entries of the recorded formats.
struct Run {
    int64_t start, length;
    uint32_t idx;
};

inline bool py_equal(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// A Python name interned once, at its first use; it lives for the process.
// A first use that fails (out of memory) raises, and the next one tries again.
inline PyObject* intern_once(PyObject*& slot, const char* name) {
    if (!slot) slot = PyUnicode_InternFromString(name);
    if (!slot) throw py::error_already_set();
    return slot;
}

#define interned(name)                      \
    [] {                                    \
        static PyObject* s = nullptr;       \
        return intern_once(s, name);        \
    }()

// Sets an attribute by a name interned once (no new name string per call).
inline void set_attr(py::handle obj, PyObject* name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name, value.ptr()) < 0) throw py::error_already_set();
}

// Calls a method without arguments the fast way (no bound method object);
// `name` is an interned string that lives for the process.
inline py::object call0n(py::handle obj, PyObject* name) {
    PyObject* args[1] = {obj.ptr()};
    PyObject* r = PyObject_VectorcallMethod(name, args, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

#define call0(obj, name) call0n(obj, interned(name))

// The same with arguments.
template <class... A>

py::object calln(py::handle obj, PyObject* name, const A&... args) {
    py::object hold[] = {py::reinterpret_borrow<py::object>(args)...};
    PyObject* argv[1 + sizeof...(A)] = {obj.ptr()};
    for (size_t i = 0; i < sizeof...(A); ++i) argv[1 + i] = hold[i].ptr();
    PyObject* r = PyObject_VectorcallMethod(name, argv, (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                            nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

#define call(obj, name, ...) calln(obj, interned(name), __VA_ARGS__)

// Reads an attribute by a name interned once.
inline py::object get_attr(py::handle obj, PyObject* name) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), name);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

#define attr0(obj, name) get_attr(obj, interned(name))

using Clock = std::chrono::steady_clock;

// The progress callback's payload: when the parse is to stop for this tick.
struct Deadline {
    Clock::time_point at;
};

}  // namespace vireo::colorizer
