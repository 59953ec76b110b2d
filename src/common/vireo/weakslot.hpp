// Slots bound weakly to a Qt object.
//
// A bound method of a C++-made method cannot be connected on PySide2 (it reads
// the function's code object and crashes), and a closure capturing `self`
// would keep the object alive forever.  weak_slot() gives a guarded callable
// that holds only a weak reference to `self` and calls `f(self, args)` while
// `self` lives.  Connect it to signals of `self` or of its children, so that
// the connection ends with the object.
#pragma once

#include <vireo/py.hpp>

namespace vireo {

template <class F>
py::object weak_slot(py::handle self, const char* name, F&& f) {
    py::object ref = py::module_::import("weakref").attr("ref")(self);
    std::function<void(py::object, py::args)> body = std::forward<F>(f);
    return slot<py::args>(name, [ref, body](py::args args) {
        py::object obj = ref();
        if (obj.is_none()) return;
        body(obj, args);
    });
}

}  // namespace vireo
