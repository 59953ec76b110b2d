// Shared Python/Qt glue compiled into every vireo extension module.
//
// Nothing here links one module to another: every module includes this header
// and gets its own copy.  It offers
//   * VIREO_MODULE: multi-phase module initialisation (no module state),
//   * relative imports that name the module that failed,
//   * exact argument type checks in CPython's wording,
//   * assertions that vanish under `python -O`,
//   * ClassBuilder: a class made by calling the base's metaclass with a
//     namespace of C++ methods, signals, properties, constants and enums,
//   * RecordSpec: plain value records (positional/keyword construction,
//     equality by fields, optional immutability),
//   * guard(): the wrapper for everything Qt calls back into (paint, events,
//     slots, timers), which reports an error instead of letting it escape.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vireo {
namespace py = pybind11;

// ---------------------------------------------------------------------------
// Module initialisation
// ---------------------------------------------------------------------------

// Runs a module body; any C++ or Python failure becomes the import's error.
inline int run_exec(PyObject* m, void (*body)(py::module_)) {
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

// Defines PyInit_<name> for multi-phase initialisation; `body` fills the module.
#define VIREO_MODULE(name, body)                                                        \
    static int vireo_exec_##name(PyObject* m) { return ::vireo::run_exec(m, body); }   \
    static PyModuleDef_Slot vireo_slots_##name[] = {                                    \
        {Py_mod_exec, reinterpret_cast<void*>(vireo_exec_##name)}, {0, nullptr}};       \
    static PyModuleDef vireo_def_##name = {PyModuleDef_HEAD_INIT, #name, nullptr, 0,    \
                                           nullptr, vireo_slots_##name, nullptr,        \
                                           nullptr, nullptr};                           \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                              \
        return PyModuleDef_Init(&vireo_def_##name);                                     \
    }

namespace vireo {

// ---------------------------------------------------------------------------
// Imports
// ---------------------------------------------------------------------------

// Imports `name` ("qtpy.QtCore", ".qt", "..scheme") relative to module `self`.
inline py::module_ import_module(const py::module_& self, const std::string& name) {
    if (!name.empty() && name[0] == '.') {
        py::object pkg = py::getattr(self, "__package__", py::none());
        return py::reinterpret_borrow<py::module_>(
            py::module_::import("importlib").attr("import_module")(name, pkg));
    }
    return py::module_::import(name.c_str());
}

// `from <module> import <name>`: an ImportError naming both when it is missing.
inline py::object import_from(const py::module_& self, const std::string& module,
                              const std::string& name) {
    py::module_ mod = import_module(self, module);
    PyObject* value = PyObject_GetAttrString(mod.ptr(), name.c_str());
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        std::string modname = py::str(py::getattr(mod, "__name__", py::str(module)));
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name.c_str(),
                     modname.c_str());
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(value);
}

// ---------------------------------------------------------------------------
// Errors and argument checks
// ---------------------------------------------------------------------------

[[noreturn]] inline void raise(PyObject* type, const std::string& msg) {
    PyErr_SetString(type, msg.c_str());
    throw py::error_already_set();
}

inline std::string type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

// Assertion for range and format checks; skipped under `python -O`.
inline bool assertions_enabled() {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return Py_OptimizeFlag == 0;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

inline void check(bool cond, const std::string& msg = std::string()) {
    if (!cond && assertions_enabled()) {
        if (msg.empty()) {
            PyErr_SetNone(PyExc_AssertionError);
            throw py::error_already_set();
        }
        raise(PyExc_AssertionError, msg);
    }
}

[[noreturn]] inline void type_error(py::handle obj, const char* arg, const char* expected) {
    raise(PyExc_TypeError, std::string("argument '") + arg + "' must be " + expected +
                               ", not " + type_name(obj));
}

// Exact type tests: a bool is no int, a bytearray no bytes, a subclass of str no str.
inline py::int_ arg_int(py::handle o, const char* arg) {
    if (!PyLong_CheckExact(o.ptr())) type_error(o, arg, "int");
    return py::reinterpret_borrow<py::int_>(o);
}
inline py::str arg_str(py::handle o, const char* arg) {
    if (!PyUnicode_CheckExact(o.ptr())) type_error(o, arg, "str");
    return py::reinterpret_borrow<py::str>(o);
}
inline py::bytes arg_bytes(py::handle o, const char* arg) {
    if (!PyBytes_CheckExact(o.ptr())) type_error(o, arg, "bytes");
    return py::reinterpret_borrow<py::bytes>(o);
}
inline py::bytearray arg_bytearray(py::handle o, const char* arg) {
    if (!PyByteArray_CheckExact(o.ptr())) type_error(o, arg, "bytearray");
    return py::reinterpret_borrow<py::bytearray>(o);
}
inline py::tuple arg_tuple(py::handle o, const char* arg) {
    if (!PyTuple_CheckExact(o.ptr())) type_error(o, arg, "tuple");
    return py::reinterpret_borrow<py::tuple>(o);
}
inline py::list arg_list(py::handle o, const char* arg) {
    if (!PyList_CheckExact(o.ptr())) type_error(o, arg, "list");
    return py::reinterpret_borrow<py::list>(o);
}
// Real numbers are converted, as float() would.
inline double arg_float(py::handle o, const char* arg) {
    double v = PyFloat_AsDouble(o.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        type_error(o, arg, "a real number");
    }
    return v;
}

// An exact int as a 64-bit value saturated to [lo, hi]: arbitrary-size Python
// integers never wrap.
inline int64_t clamp_int(py::handle o, int64_t lo = std::numeric_limits<int64_t>::min(),
                         int64_t hi = std::numeric_limits<int64_t>::max()) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow > 0) return hi;
    if (overflow < 0) return lo;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int64_t>(v);
}
// Same for an exact int argument, with the type check.
inline int64_t arg_int64(py::handle o, const char* arg,
                         int64_t lo = std::numeric_limits<int64_t>::min(),
                         int64_t hi = std::numeric_limits<int64_t>::max()) {
    arg_int(o, arg);
    return clamp_int(o, lo, hi);
}
// Saturating double -> int conversion (NaN gives 0).
inline int64_t clamp_double(double v, int64_t lo, int64_t hi) {
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

// ---------------------------------------------------------------------------
// Callbacks invoked by Qt
// ---------------------------------------------------------------------------

// Reports the pending Python error through sys.excepthook (pytest-qt and
// applications see it) without letting it reach Qt: PyQt aborts the process
// when an exception leaves a virtual override or a slot.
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

// Wraps a callable so that no exception leaves it; `fallback` is returned then.
template <class R, class... A>
std::function<R(A...)> guard(std::function<R(A...)> f, R fallback = R()) {
    return [f = std::move(f), fallback](A... a) -> R {
        try {
            return f(std::forward<A>(a)...);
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
        }
        return fallback;
    };
}
template <class... A>
std::function<void(A...)> guard_void(std::function<void(A...)> f) {
    return [f = std::move(f)](A... a) {
        try {
            f(std::forward<A>(a)...);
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
        }
    };
}

// A Python callable made from a C++ function; plain (no self binding).
// pybind11 takes any function named __init__ or __setstate__ for a
// constructor of one of its own classes and then refuses other `self`s, so
// such a function is made under another name and renamed afterwards.
template <class F, class... Extra>
py::object function(const char* name, F&& f, const Extra&... extra) {
    const bool reserved =
        std::strcmp(name, "__init__") == 0 || std::strcmp(name, "__setstate__") == 0;
    py::object fn =
        py::cpp_function(std::forward<F>(f), py::name(reserved ? "_vireo_init" : name), extra...);
    if (reserved && PyCFunction_Check(fn.ptr())) {
        reinterpret_cast<PyCFunctionObject*>(fn.ptr())->m_ml->ml_name =
            std::strcmp(name, "__init__") == 0 ? "__init__" : "__setstate__";
    }
    return fn;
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

// ---------------------------------------------------------------------------
// Class building
// ---------------------------------------------------------------------------

// A weak slot holding the class once it is built, for methods that need it
// (super() calls, isinstance tests).  It does not keep the class alive.
class ClassRef {
   public:
    py::object get() const {
        if (!*ref_) return py::none();
        PyObject* cls = PyWeakref_GetObject(ref_->ptr());  // borrowed
        return py::reinterpret_borrow<py::object>(cls);
    }
    void set(const py::object& cls) {
        *ref_ = py::reinterpret_steal<py::object>(PyWeakref_NewRef(cls.ptr(), nullptr));
        if (!*ref_) throw py::error_already_set();
    }

   private:
    std::shared_ptr<py::object> ref_ = std::make_shared<py::object>();
};

class ClassBuilder {
   public:
    // `bases` empty: a plain class deriving from object.
    ClassBuilder(py::module_ module, std::string name, py::tuple bases = py::tuple(),
                 py::object doc = py::none(), std::string qualname = std::string())
        : module_(std::move(module)),
          name_(std::move(name)),
          qualname_(qualname.empty() ? name_ : std::move(qualname)),
          bases_(std::move(bases)) {
        ns_["__module__"] = module_.attr("__name__");
        ns_["__qualname__"] = py::str(qualname_);
        ns_["__doc__"] = doc;
    }

    const std::string& qualname() const { return qualname_; }
    ClassRef cls() const { return ref_; }

    // Any namespace entry: Signal(...), Property(...), constants, defaults.
    ClassBuilder& attr(const char* name, py::object value) {
        ns_[name] = std::move(value);
        return *this;
    }

    // An instance method; `f` takes `self` first.
    template <class F, class... Extra>
    ClassBuilder& method(const char* name, F&& f, const Extra&... extra) {
        ns_[name] = instance_method(name, function(name, std::forward<F>(f), extra...));
        return *this;
    }

    // An instance method that Qt calls (paint, events, eventFilter): errors are
    // reported through sys.excepthook and `fallback` is returned instead.
    template <class R, class... A, class F>
    ClassBuilder& handler(const char* name, F&& f, R fallback) {
        std::function<R(py::object, A...)> fn = std::forward<F>(f);
        py::object c = py::cpp_function(guard<R, py::object, A...>(std::move(fn), fallback),
                                        py::name(name));
        ns_[name] = instance_method(name, c);
        return *this;
    }
    template <class... A, class F>
    ClassBuilder& handler(const char* name, F&& f) {
        std::function<void(py::object, A...)> fn = std::forward<F>(f);
        py::object c = py::cpp_function(guard_void<py::object, A...>(std::move(fn)), py::name(name));
        ns_[name] = instance_method(name, c);
        return *this;
    }

    template <class F, class... Extra>
    ClassBuilder& staticmethod(const char* name, F&& f, const Extra&... extra) {
        py::object fn = py::cpp_function(std::forward<F>(f), py::name(name), extra...);
        ns_[name] = py::module_::import("builtins").attr("staticmethod")(fn);
        return *this;
    }
    template <class F, class... Extra>
    ClassBuilder& classmethod(const char* name, F&& f, const Extra&... extra) {
        py::object fn = function(name, std::forward<F>(f), extra...);
        ns_[name] = py::module_::import("builtins").attr("classmethod")(
            forwarding_function(module_.attr("__name__"), qualname_ + "." + name, name, fn));
        return *this;
    }

    // A Qt property: `Property` is the binding's property class from vireo.qt.
    template <class G, class S>
    ClassBuilder& qproperty(const py::object& Property, const char* name, py::object type,
                            G&& getter, S&& setter) {
        py::object g = py::cpp_function(std::forward<G>(getter), py::name(name));
        py::object s = py::cpp_function(std::forward<S>(setter), py::name(name));
        ns_[name] = Property(type, g, s);
        return *this;
    }

    // A plain Python property (read-only when no setter is given).
    template <class G>
    ClassBuilder& property(const char* name, G&& getter) {
        py::object g = py::cpp_function(std::forward<G>(getter), py::name(name));
        ns_[name] = py::module_::import("builtins").attr("property")(g);
        return *this;
    }
    template <class G, class S>
    ClassBuilder& property(const char* name, G&& getter, S&& setter) {
        py::object g = py::cpp_function(std::forward<G>(getter), py::name(name));
        py::object s = py::cpp_function(std::forward<S>(setter), py::name(name));
        ns_[name] = py::module_::import("builtins").attr("property")(g, s);
        return *this;
    }

    // A nested enumeration (`kind` is "Enum", "IntEnum", "IntFlag", ...).
    ClassBuilder& enumeration(const char* name,
                              const std::vector<std::pair<std::string, py::object>>& members,
                              const char* kind = "Enum") {
        py::list items;
        for (const auto& m : members) items.append(py::make_tuple(m.first, m.second));
        py::object Enum = py::module_::import("enum").attr(kind);
        py::object e = Enum(name, items, py::arg("module") = module_.attr("__name__"),
                            py::arg("qualname") = qualname_ + "." + name);
        ns_[name] = e;
        return *this;
    }

    // Creates the class with the metaclass of the first base and stores it in
    // the module (unless `store` is false).
    py::object build(bool store = true) {
        py::object meta = bases_.empty()
                              ? py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)
                              : py::reinterpret_borrow<py::object>(
                                    (PyObject*)Py_TYPE(bases_[0].ptr()));
        py::tuple bases = bases_.empty() ? py::make_tuple(py::reinterpret_borrow<py::object>(
                                               (PyObject*)&PyBaseObject_Type))
                                         : bases_;
        py::object cls = meta(py::str(name_), bases, ns_);
        ref_.set(cls);
        if (store) module_.attr(name_.c_str()) = cls;
        return cls;
    }

    // A method for the class namespace.  The C++ function is wrapped in a
    // one-line Python function with the same parameters: bound to an
    // instance it is an ordinary Python method, which every binding can
    // connect to a signal (PySide2 reads the code object of a bound method's
    // function and crashes on a builtin), and a signal with more arguments
    // than the method takes is trimmed to its parameters as for any Python
    // slot.
    py::object instance_method(const char* name, const py::object& fn) const {
        return forwarding_function(module_.attr("__name__"), qualname_ + "." + name, name, fn);
    }

    static py::object forwarding_function(py::handle module, const std::string& qualname,
                                          const char* name, const py::object& fn) {
        const py::detail::function_record* rec = record_of(fn);
        if (!rec) {
            PyObject* m = PyInstanceMethod_New(fn.ptr());
            if (!m) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(m);
        }
        py::dict globals;
        globals["__vireo_impl"] = fn;
        std::string params, call;
        auto add = [](std::string& list, const std::string& item) {
            if (!list.empty()) list += ", ";
            list += item;
        };
        const size_t nargs = rec->nargs;
        const size_t npos = rec->has_args || rec->has_kwargs || rec->nargs_pos ? rec->nargs_pos
                                                                                 : nargs;
        const size_t nkwonly_end = nargs - (rec->has_kwargs ? 1 : 0);
        auto pname = [&](size_t i) {
            if (i < rec->args.size() && rec->args[i].name && rec->args[i].name[0])
                return std::string(rec->args[i].name);
            return i == 0 ? std::string("self") : "arg" + std::to_string(i);
        };
        auto with_default = [&](size_t i, std::string p) {
            if (i < rec->args.size() && rec->args[i].value) {
                std::string d = "__vireo_d" + std::to_string(i);
                globals[py::str(d)] = rec->args[i].value;
                p += "=" + d;
            }
            return p;
        };
        for (size_t i = 0; i < npos && i < nargs; ++i) {
            add(params, with_default(i, pname(i)));
            add(call, pname(i));
        }
        size_t next = npos;
        if (rec->has_args) {
            add(params, "*args");
            add(call, "*args");
            ++next;
        } else if (next < nkwonly_end) {
            add(params, "*");
        }
        for (size_t i = next; i < nkwonly_end; ++i) {
            add(params, with_default(i, pname(i)));
            add(call, pname(i) + "=" + pname(i));
        }
        if (rec->has_kwargs) {
            add(params, "**kwargs");
            add(call, "**kwargs");
        }
        py::object f = compile_forwarder(module, qualname, name, params, call, globals);
        if (rec->doc && rec->doc[0]) f.attr("__doc__") = py::str(rec->doc);
        return f;
    }

    // `def name(params): return __vireo_impl(call)`, compiled in `globals`
    // (which holds __vireo_impl and any defaults the parameters name).
    static py::object compile_forwarder(py::handle module, const std::string& qualname,
                                        const std::string& name, const std::string& params,
                                        const std::string& call, py::dict globals) {
        globals["__builtins__"] = py::module_::import("builtins");
        globals["__name__"] = module;
        const std::string source = "def " + name + "(" + params +
                                   "):\n    return __vireo_impl(" + call + ")\n";
        py::object builtins = py::module_::import("builtins");
        builtins.attr("exec")(builtins.attr("compile")(source, "<vireo>", "exec"), globals);
        py::object f = globals[py::str(name)];
        f.attr("__qualname__") = py::str(qualname);
        f.attr("__module__") = module;
        return f;
    }

    static const py::detail::function_record* record_of(const py::object& fn) {
        if (!PyCFunction_Check(fn.ptr())) return nullptr;
        PyObject* self = PyCFunction_GET_SELF(fn.ptr());
        if (!self || !PyCapsule_CheckExact(self)) return nullptr;
        const char* cname = PyCapsule_GetName(self);
        if (cname != py::detail::get_function_record_capsule_name()) return nullptr;
        auto* rec = static_cast<py::detail::function_record*>(PyCapsule_GetPointer(self, cname));
        if (!rec) PyErr_Clear();
        return rec;
    }

   private:
    py::module_ module_;
    std::string name_;
    std::string qualname_;
    py::tuple bases_;
    py::dict ns_;
    ClassRef ref_;
};

// ---------------------------------------------------------------------------
// Value records
// ---------------------------------------------------------------------------

// A plain record type: fields given by position or keyword, defaults per
// field (a value, or a factory called for each record), equality by fields in
// order, copy and pickle support, and optional immutability.
struct RecordField {
    std::string name;
    enum Kind { Required, Value, Factory } kind = Required;
    py::object dflt;

    static RecordField required(std::string n) { return {std::move(n), Required, py::none()}; }
    static RecordField value(std::string n, py::object v) {
        return {std::move(n), Value, std::move(v)};
    }
    static RecordField factory(std::string n, py::object f) {
        return {std::move(n), Factory, std::move(f)};
    }
};

inline py::object make_record_type(py::module_ module, const std::string& name,
                                   std::vector<RecordField> fields, bool frozen,
                                   py::object doc = py::none()) {
    auto fields_of = std::make_shared<std::vector<RecordField>>(std::move(fields));
    ClassBuilder b(module, name, py::tuple(), doc);
    ClassRef ref = b.cls();

    py::tuple slots(fields_of->size());
    py::tuple match(fields_of->size());
    for (size_t i = 0; i < fields_of->size(); ++i) {
        slots[i] = py::str((*fields_of)[i].name);
        match[i] = py::str((*fields_of)[i].name);
    }
    b.attr("__slots__", slots);
    b.attr("__match_args__", match);

    auto set_field = [](py::handle self, const std::string& n, py::handle v) {
        py::str key(n);
        if (PyObject_GenericSetAttr(self.ptr(), key.ptr(), v.ptr()) < 0)
            throw py::error_already_set();
    };

    // __init__ is a Python function with one parameter per field, so the
    // interpreter binds positional and keyword values with its own errors.
    // Fields with a factory default get a marker that the C++ side replaces.
    py::object missing = py::module_::import("builtins").attr("object")();
    py::dict globals;
    std::string params = "self", call = "self";
    bool seen_default = false;
    for (size_t i = 0; i < fields_of->size(); ++i) {
        const RecordField& f = (*fields_of)[i];
        params += ", " + f.name;
        call += ", " + f.name;
        if (f.kind == RecordField::Required) {
            if (seen_default) raise(PyExc_ValueError, name + ": required field after a default");
            continue;
        }
        seen_default = true;
        const std::string d = "__vireo_d" + std::to_string(i);
        globals[py::str(d)] = f.kind == RecordField::Factory ? missing : f.dflt;
        params += "=" + d;
    }
    globals["__vireo_impl"] = function("__init__", [fields_of, missing, set_field](py::args args) {
        py::handle self = args[0];
        for (size_t i = 0; i < fields_of->size(); ++i) {
            const RecordField& f = (*fields_of)[i];
            py::object v = args[i + 1];
            if (v.is(missing)) v = f.dflt();
            set_field(self, f.name, v);
        }
    });
    b.attr("__init__", ClassBuilder::compile_forwarder(module.attr("__name__"),
                                                       b.qualname() + ".__init__", "__init__",
                                                       params, call, globals));

    if (frozen) {
        b.method("__setattr__", [name](py::object, py::object attr, py::object) {
            raise(PyExc_AttributeError,
                  "cannot assign to field '" + std::string(py::str(attr)) + "' of " + name);
        });
        b.method("__delattr__", [name](py::object, py::object attr) {
            raise(PyExc_AttributeError,
                  "cannot delete field '" + std::string(py::str(attr)) + "' of " + name);
        });
    }

    auto values_of = [fields_of](py::handle self) {
        py::tuple t(fields_of->size());
        for (size_t i = 0; i < fields_of->size(); ++i) t[i] = self.attr((*fields_of)[i].name.c_str());
        return t;
    };

    b.method("__eq__", [fields_of, ref](py::object self, py::object other) -> py::object {
        if (Py_TYPE(other.ptr()) != Py_TYPE(self.ptr()))
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        for (const auto& f : *fields_of) {
            py::object a = self.attr(f.name.c_str());
            py::object c = other.attr(f.name.c_str());
            int r = PyObject_RichCompareBool(a.ptr(), c.ptr(), Py_EQ);
            if (r < 0) throw py::error_already_set();
            if (!r) return py::bool_(false);
        }
        return py::bool_(true);
    });
    b.attr("__hash__", py::none());

    b.method("__repr__", [fields_of, name](py::object self) {
        std::string out = name + "(";
        for (size_t i = 0; i < fields_of->size(); ++i) {
            if (i) out += ", ";
            out += (*fields_of)[i].name + "=" +
                   std::string(py::repr(self.attr((*fields_of)[i].name.c_str())));
        }
        return out + ")";
    });
    b.method("__reduce__", [values_of](py::object self) {
        return py::make_tuple(py::type::of(self), values_of(self));
    });
    b.method("__copy__", [values_of](py::object self) {
        return py::type::of(self)(*values_of(self));
    });
    return b.build();
}

}  // namespace vireo
