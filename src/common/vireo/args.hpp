// Errors, assertions and argument checks in CPython's wording, and the
// saturating conversions every module uses.
//
// Exact type tests: a bool is no int, a bytearray no bytes, a subclass of str
// no str.  Real numbers are converted, as float() would.  Integers of any size
// are saturated, never wrapped.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vireo {
namespace py = pybind11;

[[noreturn]] inline void raise(PyObject* type, const std::string& msg) {
    PyErr_SetString(type, msg.c_str());
    throw py::error_already_set();
}

inline std::string type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

// Range and format checks raise AssertionError; they are skipped under `python -O`.
inline bool assertions_enabled() {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return Py_OptimizeFlag == 0;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

inline void check(bool cond, const std::string& msg = std::string()) {
    if (!cond && assertions_enabled()) {
        if (msg.empty()) {
            PyErr_SetNone(PyExc_AssertionError);
            throw py::error_already_set();
        }
        raise(PyExc_AssertionError, msg);
    }
}

[[noreturn]] inline void type_error(py::handle obj, const char* arg, const char* expected) {
    raise(PyExc_TypeError, std::string("argument '") + arg + "' must be " + expected +
                               ", not " + type_name(obj));
}

inline py::int_ arg_int(py::handle o, const char* arg) {
    if (!PyLong_CheckExact(o.ptr())) type_error(o, arg, "int");
    return py::reinterpret_borrow<py::int_>(o);
}
inline py::str arg_str(py::handle o, const char* arg) {
    if (!PyUnicode_CheckExact(o.ptr())) type_error(o, arg, "str");
    return py::reinterpret_borrow<py::str>(o);
}
inline py::bytes arg_bytes(py::handle o, const char* arg) {
    if (!PyBytes_CheckExact(o.ptr())) type_error(o, arg, "bytes");
    return py::reinterpret_borrow<py::bytes>(o);
}
inline py::bytearray arg_bytearray(py::handle o, const char* arg) {
    if (!PyByteArray_CheckExact(o.ptr())) type_error(o, arg, "bytearray");
    return py::reinterpret_borrow<py::bytearray>(o);
}
inline py::tuple arg_tuple(py::handle o, const char* arg) {
    if (!PyTuple_CheckExact(o.ptr())) type_error(o, arg, "tuple");
    return py::reinterpret_borrow<py::tuple>(o);
}
inline py::list arg_list(py::handle o, const char* arg) {
    if (!PyList_CheckExact(o.ptr())) type_error(o, arg, "list");
    return py::reinterpret_borrow<py::list>(o);
}
// A new list of the items of any iterable, to walk while the original may
// change (py::list(x) of a list is that very list).
inline py::list list_copy(py::handle o) {
    PyObject* copy = PySequence_List(o.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(copy);
}
inline double arg_float(py::handle o, const char* arg) {
    double v = PyFloat_AsDouble(o.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        type_error(o, arg, "a real number");
    }
    return v;
}

// An int (exact or subclass, bools included) as a 64-bit value saturated to
// [lo, hi]: arbitrary-size Python integers never wrap.
inline int64_t clamp_int(py::handle o, int64_t lo = std::numeric_limits<int64_t>::min(),
                         int64_t hi = std::numeric_limits<int64_t>::max()) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow > 0) return hi;
    if (overflow < 0) return lo;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int64_t>(v);
}
// Same for an exact int argument, with the type check.
inline int64_t arg_int64(py::handle o, const char* arg,
                         int64_t lo = std::numeric_limits<int64_t>::min(),
                         int64_t hi = std::numeric_limits<int64_t>::max()) {
    arg_int(o, arg);
    return clamp_int(o, lo, hi);
}
// Saturating double -> int conversion (NaN gives 0).
inline int64_t clamp_double(double v, int64_t lo, int64_t hi) {
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}
// Saturating sum: never wraps.
inline int64_t add_sat(int64_t a, int64_t b) {
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    if (b > 0 && a > hi - b) return hi;
    if (b < 0 && a < lo - b) return lo;
    return a + b;
}

// Anything with __index__ (a Qt answer, an int subclass) as a saturated 64-bit value.
inline int64_t to_i64(py::handle o) {
    if (PyLong_Check(o.ptr())) return clamp_int(o);
    PyObject* i = PyNumber_Index(o.ptr());
    if (!i) throw py::error_already_set();
    return clamp_int(py::reinterpret_steal<py::object>(i));
}

// An enum or flag value of any of the three bindings (a plain int on PyQt5,
// an enum with `.value` on PyQt6, an int-convertible on PySide2) as an integer.
inline int64_t enum_int(py::handle o) {
    if (PyLong_Check(o.ptr())) return clamp_int(o);
    PyObject* v = PyObject_GetAttrString(o.ptr(), "value");
    if (v) {
        py::object value = py::reinterpret_steal<py::object>(v);
        if (PyLong_Check(value.ptr())) return clamp_int(value);
    } else {
        PyErr_Clear();
    }
    PyObject* i = PyNumber_Long(o.ptr());
    if (!i) throw py::error_already_set();
    return clamp_int(py::reinterpret_steal<py::object>(i));
}

// A 64-bit value saturated to Qt's int range (sizes, coordinates, indexes).
inline int to_qt_int(int64_t v) {
    constexpr int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

// isinstance(obj, cls); an error raised by the test propagates.
inline bool is_instance(py::handle obj, py::handle cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// True when `obj`'s type is `cls` or derives from it (false when `cls` is no
// type).  The type's own test runs no Python code and cannot fail: for what a
// paint, a timer or a formatting loop reads, where an error must not arise.
inline bool has_type(py::handle obj, py::handle cls) {
    return PyType_Check(cls.ptr()) && PyObject_TypeCheck(obj.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

// The length of `o`, argument `arg`, which must be readable by position and
// is kept to be read later (in a handler, say): a sequence with a length
// (list, tuple, range, str, bytes, any class with __getitem__ and __len__).
// A mapping (a dict or any collections.abc.Mapping: its __getitem__ takes
// keys), a set, a generator or another iterator, and a value without a
// length raise TypeError naming `arg`, `expected` and the type passed.  An
// error raised by the value's own __len__, or by the Mapping test, propagates.
inline Py_ssize_t arg_sequence(py::handle o, const char* arg, const char* expected) {
    PyObject* p = o.ptr();
    PyTypeObject* t = Py_TYPE(p);
    const bool sized = (t->tp_as_sequence && t->tp_as_sequence->sq_length) ||
                       (t->tp_as_mapping && t->tp_as_mapping->mp_length);
    if (PyDict_Check(p) || !PySequence_Check(p) || !sized) type_error(o, arg, expected);
    if (!PyList_CheckExact(p) && !PyTuple_CheckExact(p) && !PyRange_Check(p) &&
        !PyUnicode_CheckExact(p) &&
        is_instance(o, py::object(py::module_::import("collections.abc").attr("Mapping"))))
        type_error(o, arg, expected);
    const Py_ssize_t n = PyObject_Length(p);
    if (n < 0) throw py::error_already_set();
    return n;
}

// Python truth value; an error raised by __bool__ propagates.
inline bool truthy(py::handle o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

}  // namespace vireo
