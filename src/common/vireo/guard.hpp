// Everything Qt calls back into (paint, events, slots, timers) goes through
// guard(): PyQt aborts the process when an exception leaves a virtual
// override or a slot, so an error there is reported through sys.excepthook
// (pytest-qt and applications see it) and a fallback value is returned.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace vireo {
namespace py = pybind11;

// Reports the pending Python error through sys.excepthook without raising it.
inline void report_error(py::error_already_set& e) {
    e.restore();
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    PyObject* hook = PySys_GetObject("excepthook");  // borrowed
    bool reported = false;
    if (hook && hook != Py_None && type) {
        PyObject* r = PyObject_CallFunctionObjArgs(hook, type, value ? value : Py_None,
                                                   tb ? tb : Py_None, nullptr);
        if (r) {
            reported = true;
            Py_DECREF(r);
        } else {
            PyErr_Clear();
        }
    }
    if (!reported && type) {
        PyErr_Restore(type, value, tb);
        PyErr_WriteUnraisable(nullptr);
        return;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
}

// Runs `body`; any error (Python or C++) is reported instead of propagating.
// Returns false when the body failed.
template <class F>
bool run_guarded(F&& body) noexcept {
    try {
        body();
        return true;
    } catch (py::error_already_set& e) {
        report_error(e);
    } catch (py::builtin_exception& e) {
        e.set_error();
        py::error_already_set err;
        report_error(err);
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        py::error_already_set err;
        report_error(err);
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ error");
        py::error_already_set err;
        report_error(err);
    }
    return false;
}

// The value a guarded callable returns after an error: None for Python
// objects (never a null handle), a value-initialised R otherwise.
template <class R>
R fallback_value() {
    if constexpr (std::is_base_of_v<py::handle, R>)
        return py::reinterpret_borrow<R>(py::none());
    else
        return R();
}

// Wraps a callable so that no exception leaves it; `fallback` is returned then.
template <class R, class... A>
std::function<R(A...)> guard(std::function<R(A...)> f, R fallback) {
    return [f = std::move(f), fallback](A... a) -> R {
        R out = fallback;
        run_guarded([&] { out = f(std::forward<A>(a)...); });
        return out;
    };
}
template <class... A>
std::function<void(A...)> guard_void(std::function<void(A...)> f) {
    return [f = std::move(f)](A... a) { run_guarded([&] { f(std::forward<A>(a)...); }); };
}

// A slot for Qt's signals: a guarded function (errors are reported, never
// raised into Qt).
template <class... A, class F>
py::object slot(const char* name, F&& f) {
    std::function<void(A...)> fn = std::forward<F>(f);
    return py::cpp_function(guard_void<A...>(std::move(fn)), py::name(name));
}

// Runs `body`, then `obj.<method>()` whatever happens (a painter's end(), a
// cursor's endEditBlock(), ...).  When `body` fails, an error from the closing
// call is dropped so the body's own error is the one that propagates.
template <class F>
void closing(py::handle obj, const char* method, F&& body) {
    try {
        body();
    } catch (...) {
        try {
            obj.attr(method)();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    obj.attr(method)();
}

// Calls method `name` through Python attribute lookup, so overrides apply.
template <class... A>
py::object call(py::handle self, const char* name, A&&... args) {
    return self.attr(name)(std::forward<A>(args)...);
}

// The signature of a lambda, function pointer or function object.
template <class F>
struct fn_traits : fn_traits<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const> {
    using ret = R;
    using function = std::function<R(A...)>;
};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...)> : fn_traits<R (C::*)(A...) const> {};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using function = std::function<R(A...)>;
};
template <class R, class... A>
struct fn_traits<R (&)(A...)> : fn_traits<R (*)(A...)> {};
template <class R, class... A>
struct fn_traits<R(A...)> : fn_traits<R (*)(A...)> {};

// `fn(ctx, args...)` as a callable of `args...`: a named function that needs a
// module's context (its imported names) can be listed by the builder directly.
// `ctx` is a shared_ptr (or any pointer) to the context.
template <class P, class C, class R, class... A>
auto with(P ctx, R (*fn)(const C&, A...)) {
    return [ctx = std::move(ctx), fn](A... a) -> R { return fn(*ctx, std::forward<A>(a)...); };
}

// `f` wrapped by guard(): errors are reported, `fallback` returned.
template <class F, class R = typename fn_traits<F>::ret>
py::cpp_function guarded_function(const std::string& name, F&& f, R fallback) {
    typename fn_traits<F>::function fn = std::forward<F>(f);
    return py::cpp_function(guard(std::move(fn), std::move(fallback)), py::name(name.c_str()));
}
template <class F>
py::cpp_function guarded_function(const std::string& name, F&& f) {
    typename fn_traits<F>::function fn = std::forward<F>(f);
    using R = typename fn_traits<F>::ret;
    if constexpr (std::is_void_v<R>)
        return py::cpp_function(guard_void(std::move(fn)), py::name(name.c_str()));
    else
        return py::cpp_function(guard(std::move(fn), fallback_value<R>()), py::name(name.c_str()));
}

}  // namespace vireo
