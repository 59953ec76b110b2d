// Methods that are genuine Python functions forwarding to C++.
//
// ClassBuilder::method puts a builtin (a C++ function) into the class.  Bound
// to an instance, such a method works everywhere except as the receiver of a
// Qt signal under PySide2: when connecting a bound method PySide2 reads the
// code object of the method's function and crashes (segmentation fault) when
// the function is a builtin.  Methods that applications may connect to a
// signal (slots such as `clear`, setters, ...) are therefore made here as a
// one-line Python function with the method's own parameter list that calls the
// C++ implementation.  The binding then sees an ordinary Python method: it can
// be connected on every binding, and a signal with more arguments than the
// method takes is trimmed to the method's parameters as for any Python slot.
#pragma once

#include <vireo/py.hpp>

#include <string>
#include <utility>

namespace vireo {

// A Python function `name(params)` that returns `impl(<params>)`; `params` is
// a plain parameter list ("self, texts, userData", "self, parent=None"): names,
// optionally with a default written as a Python expression without commas.
inline py::object forwarding_function(const std::string& module, const std::string& qualname,
                                      const std::string& name, const std::string& params,
                                      py::object impl, py::object doc = py::none()) {
    std::string args;
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(',', start);
        if (end == std::string::npos) end = params.size();
        std::string param = params.substr(start, end - start);
        size_t eq = param.find('=');
        if (eq != std::string::npos) param.erase(eq);
        size_t b = param.find_first_not_of(" \t");
        size_t e = param.find_last_not_of(" \t");
        if (b != std::string::npos) {
            if (!args.empty()) args += ", ";
            args += param.substr(b, e - b + 1);
        }
        start = end + 1;
    }
    const std::string source = "def " + name + "(" + params + "):\n    return __vireo_impl(" +
                               args + ")\n";
    py::dict globals;
    globals["__builtins__"] = py::module_::import("builtins");
    globals["__name__"] = py::str(module);
    globals["__vireo_impl"] = std::move(impl);
    py::object builtins = py::module_::import("builtins");
    py::object code = builtins.attr("compile")(source, "<" + module + ">", "exec");
    builtins.attr("exec")(code, globals);
    py::object fn = globals[py::str(name)];
    fn.attr("__qualname__") = py::str(qualname);
    fn.attr("__module__") = py::str(module);
    if (!doc.is_none()) fn.attr("__doc__") = doc;
    return fn;
}

// Puts into the class being built a method `name(params)` implemented by `f`
// (a C++ callable taking the same arguments, `self` first).
template <class F>
void python_method(ClassBuilder& b, const py::module_& m, const char* name,
                   const std::string& params, F&& f, py::object doc = py::none()) {
    py::object impl = function(name, std::forward<F>(f));
    b.attr(name, forwarding_function(py::str(m.attr("__name__")), b.qualname() + "." + name,
                                     name, params, std::move(impl), std::move(doc)));
}

}  // namespace vireo
