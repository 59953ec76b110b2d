// Values kept in an instance's own dictionary behind a class-level property
// of the same name (a data descriptor wins over the instance dict, so the
// property's setter checks what is set and these read and write the value).
#pragma once

#include <pybind11/pybind11.h>

namespace vireo {
namespace py = pybind11;

inline py::object instance_dict(py::handle self) {
    PyObject* d = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!d) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(d);
}

// The stored value; AttributeError (as Python words it) when none is stored.
inline py::object field_get(py::handle self, const char* name) {
    py::object dict = instance_dict(self);
    PyObject* v = PyDict_GetItemString(dict.ptr(), name);  // borrowed
    if (!v) {
        PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%s'",
                     Py_TYPE(self.ptr())->tp_name, name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

inline bool field_has(py::handle self, const char* name) {
    py::object dict = instance_dict(self);
    return PyDict_GetItemString(dict.ptr(), name) != nullptr;
}

inline void field_set(py::handle self, const char* name, py::handle value) {
    py::object dict = instance_dict(self);
    if (PyDict_SetItemString(dict.ptr(), name, value.ptr()) < 0) throw py::error_already_set();
}

}  // namespace vireo
