// Imports relative to the importing module, with errors that name both sides.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace vireo {
namespace py = pybind11;

// Imports `name` ("qtpy.QtCore", ".qt", "..scheme") relative to module `self`.
inline py::module_ import_module(const py::module_& self, const std::string& name) {
    if (!name.empty() && name[0] == '.') {
        py::object pkg = py::getattr(self, "__package__", py::none());
        return py::reinterpret_borrow<py::module_>(
            py::module_::import("importlib").attr("import_module")(name, pkg));
    }
    return py::module_::import(name.c_str());
}

// `from <module> import <name>`: an ImportError naming both when it is missing.
inline py::object import_from(const py::module_& self, const std::string& module,
                              const std::string& name) {
    py::module_ mod = import_module(self, module);
    PyObject* value = PyObject_GetAttrString(mod.ptr(), name.c_str());
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        std::string modname = py::str(py::getattr(mod, "__name__", py::str(module)));
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name.c_str(),
                     modname.c_str());
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(value);
}

}  // namespace vireo
