// _classbuilder_probe: builds a class from a parameter list the test chooses,
// declared for a C++ function of a known shape, to show what the class
// builder accepts.  Built for the tests only (beside the package, never
// installed).
#include <vireo/py.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

// Context carries no data; one shared instance is bound through vireo::with to the context-taking
// shape.
struct Context {};

// Returns `a` unchanged, so a test can check which Python value reached the parameter that follows
// the context and self.
py::object method_with_context(const Context&, py::object self, py::object a) { return a; }

using Declare = std::function<void(vireo::ClassBuilder&, const char* params)>;

// Each shape declares `method` for a C++ function taking what its name says.
const std::map<std::string, Declare>& shapes() {
    // Built once, on the first call, as a function-local static; its keys are the shape names
    // exported as SHAPES and the only names that build accepts.
    static const std::map<std::string, Declare> table = {
        {"self, a",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def("method", params, [](py::object self, py::object a) { return a; });
         }},
        {"with(ctx, f(ctx, self, a))",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def("method", params,
                   vireo::with(std::make_shared<Context>(), method_with_context));
         }},
        {"self, *args",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def("method", params, [](py::object self, py::args args) { return args; });
         }},
        {"self, a, *args, **kwargs",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def("method", params,
                   [](py::object self, py::object a, py::args args, py::kwargs kwargs) {
                       // Packs all three so a test can see how the call's arguments were split
                       // among a, *args and **kwargs.
                       return py::make_tuple(a, args, kwargs);
                   });
         }},
        {"handler: self, a",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def_handler("method", params, [](py::object self, py::object a) {});
         }},
        {"handler: self, a -> fallback",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def_handler(
                 "method", params, [](py::object self, py::object a) { return false; }, nullptr,
                 false);
         }},
        {"event handler: self, watched, event",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def_event_handler(
                 "method", params, py::tuple(),
                 [](py::object self, py::object watched, py::object event) { return false; },
                 nullptr, false);
         }},
        {"static: a",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def_static("method", params, [](py::object a) { return a; });
         }},
        {"class: cls, a",
         [](vireo::ClassBuilder& b, const char* params) {
             b.def_class("method", params, [](py::object cls, py::object a) { return a; });
         }},
    };
    return table;
}

void exec(py::module_ m) {
    py::list names;
    // std::map iterates in sorted key order, so SHAPES lists the shape names alphabetically rather
    // than in the order the table is written.
    for (const auto& shape : shapes()) names.append(py::str(shape.first));
    m.attr("SHAPES") = names;
    m.attr("UNSET") = vireo::unset();  // what a method gets for an argument declared `=?`
    m.def(
        "build",
        [m](const std::string& shape, const std::string& params) {
            auto it = shapes().find(shape);
            // An unknown shape is reported as a KeyError naming that shape, before any builder is
            // created.
            if (it == shapes().end()) vireo::raise(PyExc_KeyError, shape);
            // Each call gets a new builder, so every class returned by build is named Probe and
            // holds only the one method its shape declares.
            vireo::ClassBuilder b(m, "Probe");
            // params.c_str() stays valid only while params lives, which covers this call that
            // declares `method`.
            it->second(b, params.c_str());
            // The built class object is what build returns to the test.
            return b.build(false);
        },
        "build(shape, params): class Probe with `method` declared with `params` for a C++ "
        "function of `shape`.");
}

}  // namespace

VIREO_MODULE(_classbuilder_probe, "Test-only module: classes that probe the class builder.", exec)
