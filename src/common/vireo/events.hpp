// Reading Qt events the same way on every binding.
#pragma once

#include <pybind11/pybind11.h>

namespace vireo {
namespace py = pybind11;

// The integer position of a mouse or wheel event: Qt 6 events have
// position() (a QPointF), Qt 5 events pos() (a QPoint).
inline py::object event_pos(py::handle e) {
    PyObject* position = PyObject_GetAttrString(e.ptr(), "position");
    if (position) {
        py::object f = py::reinterpret_steal<py::object>(position);
        return f().attr("toPoint")();
    }
    PyErr_Clear();
    return e.attr("pos")();
}

}  // namespace vireo
