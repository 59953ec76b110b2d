// Slots bound weakly to a Qt object, and the test for a dead wrapper.
//
// A bound method of a C++-made method could not be connected on PySide2 in the
// past, and a closure capturing `self` would keep the object alive forever.
// weak_slot() gives a guarded callable that holds only a weak reference to
// `self` and calls `f(self, args)` while `self` lives, both as a Python object
// and as a C++ object (a wrapper can outlive its Qt object).  Connect it to
// signals of `self` or of its children, so that the connection ends with the
// object.
#pragma once

#include <vireo/py.hpp>

#include <string>

namespace vireo {

// The binding's test `isdeleted(obj)`: true for a wrapper whose C++ object is
// gone (sip.isdeleted on PyQt, not shiboken.isValid on PySide).
inline py::object deleted_test() {
    std::string api = py::str(py::module_::import("qtpy").attr("API_NAME"));
    if (api == "PySide2" || api == "PySide6") {
        py::object isValid =
            py::module_::import(api == "PySide2" ? "shiboken2" : "shiboken6").attr("isValid");
        return py::cpp_function([isValid](py::object o) { return !isValid(o).cast<bool>(); },
                                py::name("isdeleted"));
    }
    return py::module_::import((api + ".sip").c_str()).attr("isdeleted");
}

// False for None and for a wrapper whose C++ object is destroyed.
inline bool alive(const py::object& isdeleted, py::handle obj) {
    return !obj.is_none() && !isdeleted(obj).cast<bool>();
}

template <class F>
py::object weak_slot(py::handle self, const char* name, F&& f) {
    py::object ref = py::module_::import("weakref").attr("ref")(self);
    py::object isdeleted = deleted_test();
    std::function<void(py::object, py::args)> body = std::forward<F>(f);
    return slot<py::args>(name, [ref, isdeleted, body](py::args args) {
        py::object obj = ref();
        if (!alive(isdeleted, obj)) return;
        body(obj, args);
    });
}

}  // namespace vireo
