// Argument binding in CPython's manner, for C++ functions that take
// (*args, **kwargs) but must behave like a `def` with named parameters:
// keyword use, defaults of None, and the interpreter's own TypeError texts
// ("missing 1 required positional argument: 'p_str'", "got an unexpected
// keyword argument 'x'", ...).
#pragma once

#include <vireo/py.hpp>

#include <string>
#include <vector>

namespace vireo {

struct Signature {
    std::string qualname;            // "QTextDocumentCursor.insertText"
    std::vector<std::string> names;  // the parameters after `self`
    size_t required = 0;             // how many leading names have no default
    bool varargs = false;            // `*args` only: any number of positionals, no keywords
};

namespace detail {
inline std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += (i + 1 == items.size()) ? (items.size() > 2 ? ", and " : " and ") : ", ";
        out += "'" + items[i] + "'";
    }
    return out;
}
inline std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
}  // namespace detail

// Binds `args` (the first `self_count` of which are the bound instance, which
// CPython counts in its messages) and `kwargs` to `sig`.  Returns one value per
// name, None for an optional parameter that was not given.  For a varargs
// signature the positionals after the instance are returned as they are.
inline std::vector<py::object> bind_arguments(const Signature& sig, const py::args& args,
                                              const py::kwargs& kwargs, size_t self_count = 1) {
    const std::string fn = sig.qualname + "()";
    const size_t given = args.size() > self_count ? args.size() - self_count : 0;
    std::vector<py::object> out;
    if (sig.varargs) {
        for (auto item : kwargs)
            raise(PyExc_TypeError, fn + " got an unexpected keyword argument '" +
                                       std::string(py::str(item.first)) + "'");
        for (size_t i = self_count; i < args.size(); ++i)
            out.push_back(py::reinterpret_borrow<py::object>(args[i]));
        return out;
    }
    const size_t n = sig.names.size();
    out.assign(n, py::object());
    for (size_t i = 0; i < given && i < n; ++i)
        out[i] = py::reinterpret_borrow<py::object>(args[i + self_count]);
    for (auto item : kwargs) {
        std::string key = py::str(item.first);
        size_t i = 0;
        while (i < n && sig.names[i] != key) ++i;
        if (i == n) raise(PyExc_TypeError, fn + " got an unexpected keyword argument '" + key + "'");
        if (out[i]) raise(PyExc_TypeError, fn + " got multiple values for argument '" + key + "'");
        out[i] = py::reinterpret_borrow<py::object>(item.second);
    }
    if (given > n) {
        const size_t lo = sig.required + self_count, hi = n + self_count;
        std::string takes = lo == hi ? detail::plural(hi, "positional argument")
                                     : "from " + std::to_string(lo) + " to " +
                                           std::to_string(hi) + " positional arguments";
        raise(PyExc_TypeError, fn + " takes " + takes + " but " +
                                   std::to_string(given + self_count) +
                                   (given + self_count == 1 ? " was" : " were") + " given");
    }
    std::vector<std::string> missing;
    for (size_t i = 0; i < sig.required; ++i)
        if (!out[i]) missing.push_back(sig.names[i]);
    if (!missing.empty())
        raise(PyExc_TypeError, fn + " missing " +
                                   detail::plural(missing.size(), "required positional argument") +
                                   ": " + detail::quoted_list(missing));
    for (auto& v : out)
        if (!v) v = py::none();
    return out;
}

}  // namespace vireo
