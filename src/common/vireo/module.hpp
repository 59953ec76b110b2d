// Module initialisation: VIREO_MODULE(name, doc, body) defines PyInit_<name>
// for multi-phase initialisation (a Py_mod_exec slot, no module state).  `doc`,
// a string literal, is the module's docstring: its first line, what help()
// shows beside the name, says what the module offers.  The body runs again on
// every fresh import (after `del sys.modules[name]`).
//
// pybind11 2.x keeps one set of internals per process: a sub-interpreter
// either hangs in it on a first import or is handed the main interpreter's
// type objects.  The modules therefore refuse to load outside the main
// interpreter, before any pybind11 code runs.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <string>

namespace vireo {
namespace py = pybind11;

inline bool in_main_interpreter() {
    return PyInterpreterState_Get() == PyInterpreterState_Main();
}

// Runs a module body; any C++ or Python failure becomes the import's error.
inline int run_exec(PyObject* m, void (*body)(py::module_)) {
    if (!in_main_interpreter()) {
        const char* name = PyModule_GetName(m);
        if (!name) return -1;
        PyErr_Format(PyExc_ImportError,
                     "%s cannot be imported in a sub-interpreter: the vireo modules "
                     "run only in the main interpreter",
                     name);
        return -1;
    }
    try {
        body(py::reinterpret_borrow<py::module_>(m));
        return 0;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "unknown C++ error while initialising module");
    }
    return -1;
}

}  // namespace vireo

#define VIREO_MODULE(name, doc, body)                                                   \
    static int vireo_exec_##name(PyObject* m) { return ::vireo::run_exec(m, body); }   \
    static PyModuleDef_Slot vireo_slots_##name[] = {                                    \
        {Py_mod_exec, reinterpret_cast<void*>(vireo_exec_##name)}, {0, nullptr}};       \
    static PyModuleDef vireo_def_##name = {PyModuleDef_HEAD_INIT, #name, "" doc, 0,     \
                                           nullptr, vireo_slots_##name, nullptr,        \
                                           nullptr, nullptr};                           \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                              \
        return PyModuleDef_Init(&vireo_def_##name);                                     \
    }
