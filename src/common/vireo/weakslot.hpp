// Slots bound weakly to a Qt object, and the test for a dead wrapper.
//
// A closure capturing `self` would keep the object alive for ever, and a bound
// method of a C++-made method cannot be connected on PySide2.  The slots here
// are guarded callables made by slot() (each with a hash no other callable
// has: PySide2 tells receivers apart by hash) that hold only a weak reference
// to `self` and act while `self` lives, both as a Python object and as a C++
// object (a wrapper can outlive its Qt object).  Connect them to signals of
// `self` or of its children, so that the connection ends with the object.
#pragma once

#include <vireo/guard.hpp>

#include <functional>
#include <string>

namespace vireo {
namespace py = pybind11;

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

// A guarded slot that calls `f(self, args)` while `self` lives.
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

// A guarded slot that calls `self.<method>(*args)` through attribute lookup
// (overrides apply) while `self` lives; with `pass_args` false the signal's
// arguments are dropped.
inline py::object method_slot(py::handle self, const char* method, bool pass_args = true) {
    std::string m = method;
    return weak_slot(self, method, [m, pass_args](py::object obj, py::args args) {
        if (pass_args)
            obj.attr(m.c_str())(*args);
        else
            obj.attr(m.c_str())();
    });
}

}  // namespace vireo
