// Safe attribute readers: what a handler, a paint or a slot reads of an
// object's state.  Python code may have set any value there, or deleted it,
// and what Qt calls must not fail on it: each reader answers with a fallback
// instead of raising.  A value is looked for in the instance's own dict first,
// where the package keeps an instance's state (a property that checks a field
// stores it there under the field's own name), then by the usual attribute
// lookup (a class attribute, a value without a dict); an error of either is
// dropped.  The dict comes first because it is cheaper: the bindings' attribute
// lookup costs more than a dict look-up, and handlers read many fields.
#pragma once

#include <cstdint>
#include <limits>
#include <vireo/args.hpp>
#include <vireo/weakslot.hpp>

namespace vireo {
namespace py = pybind11;

namespace detail {
// The attribute, or a null object when it cannot be read.
inline py::object attr_or_null(py::handle obj, const char* name) {
    if (Py_TYPE(obj.ptr())->tp_dictoffset != 0) {  // instances of the type have a dict
        PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
        if (!dict) {
            PyErr_Clear();
        } else {
            PyObject* v = PyDict_GetItemString(dict, name);  // borrowed
            py::object own = v ? py::reinterpret_borrow<py::object>(v) : py::object();
            Py_DECREF(dict);
            if (own) return own;
        }
    }
    PyObject* v = PyObject_GetAttrString(obj.ptr(), name);
    if (!v) PyErr_Clear();
    return py::reinterpret_steal<py::object>(v);
}
}  // namespace detail

// The attribute, or None when it cannot be read.
inline py::object attr_or_none(py::handle obj, const char* name) {
    py::object v = detail::attr_or_null(obj, name);
    return v ? v : py::reinterpret_borrow<py::object>(py::none());
}

// An int attribute (bools included) saturated to [lo, hi]; `fallback` when it
// cannot be read or is no int.
inline int64_t int_attr(py::handle obj, const char* name, int64_t fallback,
                        int64_t lo = std::numeric_limits<int64_t>::min(),
                        int64_t hi = std::numeric_limits<int64_t>::max()) {
    py::object v = detail::attr_or_null(obj, name);
    return v && PyLong_Check(v.ptr()) ? clamp_int(v, lo, hi) : fallback;
}

// The truth value of an attribute: `fallback` when it cannot be read, false
// when its truth value cannot be taken.
inline bool bool_attr(py::handle obj, const char* name, bool fallback) {
    py::object v = detail::attr_or_null(obj, name);
    if (!v) return fallback;
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) {
        PyErr_Clear();
        return false;
    }
    return r != 0;
}

// A list attribute; one that cannot be read or is no list is replaced by a
// new empty list, which is returned.
inline py::list list_attr(py::handle obj, const char* name) {
    py::object v = detail::attr_or_null(obj, name);
    if (v && PyList_Check(v.ptr())) return py::reinterpret_borrow<py::list>(v);
    py::list fresh;
    obj.attr(name) = fresh;
    return fresh;
}

// A Qt object held in an attribute, or None when there is none, it is no
// instance of `cls` (when `cls` is given) or its C++ object is gone.
// `isdeleted` is the binding's test (deleted_test()).
inline py::object live_attr(const py::object& isdeleted, py::handle obj, const char* name,
                            py::handle cls = py::handle()) {
    py::object v = attr_or_none(obj, name);
    if (v.is_none() || (cls && !is_instance(v, cls)) || !alive(isdeleted, v)) return py::none();
    return v;
}

}  // namespace vireo
