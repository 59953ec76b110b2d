// Everything Qt calls back into (paint, events, slots, timers) goes through
// guard(): PyQt aborts the process when an exception leaves a virtual
// override or a slot, so an error there is reported through sys.excepthook
// (pytest-qt and applications see it) and a fallback value is returned.
#pragma once

#include <pybind11/pybind11.h>
#include <structmember.h>

#include <cstring>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace vireo {
namespace py = pybind11;

// The Python functions the package generates (declared methods and the
// like) are compiled under file names starting with this (see
// ClassBuilder::compile_function).
constexpr const char kGeneratedFilePrefix[] = "<vireo ";

// The running Python frame when it is a generated function's, else null
// (borrowed).  Called with no error pending.
inline PyFrameObject* generated_frame() {
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    if (!frame) return nullptr;
    PyCodeObject* code = PyFrame_GetCode(frame);  // new reference
    PyObject* file = PyObject_GetAttrString(reinterpret_cast<PyObject*>(code), "co_filename");
    Py_DECREF(code);
    bool generated = false;
    if (file && PyUnicode_Check(file)) {
        const char* s = PyUnicode_AsUTF8(file);
        generated =
            s && std::strncmp(s, kGeneratedFilePrefix, sizeof kGeneratedFilePrefix - 1) == 0;
    }
    Py_XDECREF(file);
    PyErr_Clear();
    return generated ? frame : nullptr;
}

// Reports the pending Python error through sys.excepthook without raising it.
// Reported from inside a generated method (its C++ function caught the
// error), the traceback starts at that method's frame, as it would had the
// error left the method, and not at the frames below it.
inline void report_error(py::error_already_set& e) {
    PyFrameObject* method = generated_frame();
    e.restore();
    if (method) PyTraceBack_Here(method);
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

// The object a slot connects: calls the function it wraps and hashes to a
// serial number of its own.
//
// PySide2 files the receiver of a connection to a plain callable under the
// callable's hash alone, and a later connection to any callable of equal hash
// reuses that receiver, so the signal calls the first callable.  A builtin
// function's hash mixes the address of its `__self__` with that of its C
// function; a pybind11 function's C function is its own module's dispatcher,
// so two slots made in two modules of the package can hash alike, and then
// one object's signal runs another object's slot.  The serial numbers come
// from one counter all the modules share (pybind11's shared data), and lie
// where no address-derived hash can reach (bits 44 to 59 of those are zero,
// for user-space addresses), so a slot's hash is never another callable's.
namespace detail {

struct SlotObject {
    PyObject_HEAD
    PyObject* fn;  // owned: taken from a py::object, given back to one on dealloc
    Py_hash_t serial;
    vectorcallfunc vectorcall;
};

struct SlotRegistry {
    PyObject* type = nullptr;  // made once, shared by every module, never released
    unsigned long long next = 0;
};

inline SlotObject* as_slot(PyObject* self) { return reinterpret_cast<SlotObject*>(self); }

inline PyObject* slot_object_call(PyObject* self, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    return PyObject_Vectorcall(as_slot(self)->fn, args, nargsf, kwnames);
}

inline Py_hash_t slot_object_hash(PyObject* self) { return as_slot(self)->serial; }

inline void slot_object_dealloc(PyObject* self) {
    // The instance's references to its function and to its (heap) type.
    py::object fn = py::reinterpret_steal<py::object>(as_slot(self)->fn);
    py::object type = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    as_slot(self)->fn = nullptr;
    Py_TYPE(self)->tp_free(self);
}

inline PyObject* slot_object_name(PyObject* self, void*) {
    try {
        py::object name = py::handle(as_slot(self)->fn).attr("__name__");
        return name.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

inline PyObject* slot_object_repr(PyObject* self) {
    py::object name = py::reinterpret_steal<py::object>(slot_object_name(self, nullptr));
    return name ? PyUnicode_FromFormat("<vireo slot %S>", name.ptr()) : nullptr;
}

inline PyTypeObject* slot_object_type(SlotRegistry& reg) {
    if (!reg.type) {
        static PyMemberDef members[] = {
            {"__vectorcalloffset__", T_PYSSIZET, offsetof(SlotObject, vectorcall), READONLY,
             nullptr},
            {nullptr, 0, 0, 0, nullptr}};
        static PyGetSetDef getset[] = {
            {"__name__", slot_object_name, nullptr, nullptr, nullptr},
            {nullptr, nullptr, nullptr, nullptr, nullptr}};
        static PyType_Slot slots[] = {
            {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
            {Py_tp_hash, reinterpret_cast<void*>(slot_object_hash)},
            {Py_tp_dealloc, reinterpret_cast<void*>(slot_object_dealloc)},
            {Py_tp_repr, reinterpret_cast<void*>(slot_object_repr)},
            {Py_tp_members, members},
            {Py_tp_getset, getset},
            {Py_tp_doc, const_cast<char*>("A slot of the vireo package (a guarded callable).")},
            {0, nullptr}};
        static PyType_Spec spec = {"vireo.slot", sizeof(SlotObject), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL |
                                       Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                   slots};
        py::object type = py::reinterpret_steal<py::object>(PyType_FromSpec(&spec));
        if (!type) throw py::error_already_set();
        reg.type = type.release().ptr();
    }
    return reinterpret_cast<PyTypeObject*>(reg.type);
}

// `fn` wrapped in a slot object with the next serial number.
inline py::object keyed_slot(py::object fn) {
    constexpr unsigned long long kSerialBase = 1ULL << 58;
    auto& reg = py::get_or_create_shared_data<SlotRegistry>("vireo.slot_registry");
    PyTypeObject* type = slot_object_type(reg);
    py::object obj = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
    if (!obj) throw py::error_already_set();
    SlotObject* so = as_slot(obj.ptr());
    so->fn = fn.release().ptr();
    so->serial = static_cast<Py_hash_t>(kSerialBase + (reg.next++ & ((1ULL << 44) - 1)));
    so->vectorcall = slot_object_call;
    return obj;
}

}  // namespace detail

// A slot for Qt's signals: a guarded function (errors are reported, never
// raised into Qt), wrapped so that no other callable shares its hash.
template <class... A, class F>
py::object slot(const char* name, F&& f) {
    std::function<void(A...)> fn = std::forward<F>(f);
    return detail::keyed_slot(py::cpp_function(guard_void<A...>(std::move(fn)), py::name(name)));
}

// Runs `body`, then `cleanup` whatever happens, and returns what `body`
// returned.  When `body` fails, `cleanup` still runs and any error of its own
// is dropped, so that the body's error is the one that propagates; after a
// body that succeeded, an error of `cleanup` propagates.
//
//     vireo::finally([&] { return dialog_exec(dialog); },
//                    [&] { dialog.attr("setWindowModality")(was); });
template <class Body, class Cleanup>
auto finally(Body&& body, Cleanup&& cleanup) -> decltype(body()) {
    using R = decltype(body());
    auto after_error = [&cleanup]() noexcept {
        try {
            cleanup();
        } catch (...) {  // the body's error is the one that propagates
        }
    };
    if constexpr (std::is_void_v<R>) {
        try {
            body();
        } catch (...) {
            after_error();
            throw;
        }
        cleanup();
    } else {
        R result = [&]() -> R {
            try {
                return body();
            } catch (...) {
                after_error();
                throw;
            }
        }();
        cleanup();
        return result;
    }
}

// Runs `body`, then `obj.<method>()` whatever happens (a painter's end(), a
// cursor's endEditBlock(), ...), as finally() does.
template <class F>
void closing(py::handle obj, const char* method, F&& body) {
    finally(std::forward<F>(body), [&] { obj.attr(method)(); });
}

// Calls method `name` through Python attribute lookup, so overrides apply.
template <class... A>
py::object call(py::handle self, const char* name, A&&... args) {
    return self.attr(name)(std::forward<A>(args)...);
}

// How a C++ function takes its arguments from Python: the count of its
// plain parameters, and whether it also takes py::args and py::kwargs (the
// rest of the positional and of the keyword arguments).
struct Arity {
    int positional;
    bool args;
    bool kwargs;
};
template <class... A>
constexpr Arity arity_of() {
    constexpr int args = (0 + ... + int(std::is_same_v<std::decay_t<A>, py::args>));
    constexpr int kwargs = (0 + ... + int(std::is_same_v<std::decay_t<A>, py::kwargs>));
    return Arity{int(sizeof...(A)) - args - kwargs, args > 0, kwargs > 0};
}

// The signature of a lambda, function pointer or function object.
template <class F>
struct fn_traits : fn_traits<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...) const> {
    using ret = R;
    using function = std::function<R(A...)>;
    static constexpr Arity arity = arity_of<A...>();
};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(A...)> : fn_traits<R (C::*)(A...) const> {};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using function = std::function<R(A...)>;
    static constexpr Arity arity = arity_of<A...>();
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
