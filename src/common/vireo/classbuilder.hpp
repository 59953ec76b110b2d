// ClassBuilder: a Python class made by calling the base's metaclass (so a Qt
// base gives a real Qt class on every binding) with a namespace of C++
// methods, signals, Qt properties, constants and enums.
//
// Methods are declared with their Python parameter list, written once:
//
//     b.def("setCursorPos", "byte: int, nibble: int, keepAnchor=False",
//           set_cursor_pos, "Moves the cursor to `byte`'s `nibble`; ...");
//     b.def_handler("paintEvent", "event: QPaintEvent", paint_event);
//
// Each becomes a small generated Python function with exactly that signature
// (inspect.signature and help() show it) which checks its arguments, then
// calls the C++ function with self and every named parameter in order
// (keyword-only ones too), then *args and **kwargs:
//   * self must be an instance of the class (a method called through the
//     class with a foreign self raises TypeError, as CPython's do);
//   * `int`, `str`, `bytes`, `bytearray`, `tuple`, `list` annotations are
//     exact-type tests (a bool is no int), `T | None` lets None through too;
//   * `float` converts any real number, as float() does;
//   * any other annotation is an isinstance() test; `object` tests nothing.
// A default written `name=?default` is shown as `default` by the signature,
// but a call that leaves the argument out passes unset() (and checks
// nothing), so the C++ function tells it from `default` passed on purpose.
// Annotations and defaults are evaluated in the package's Qt namespace
// (vireo.qt) plus names given with `names()`.  A TypeError names the argument
// in CPython's wording.  Generated functions are ordinary Python methods,
// which every binding can connect to a signal (PySide2 crashes connecting a
// bound builtin), trimmed to their parameters as for any Python slot.
//
// Each generated function is compiled under a file name that says where it
// was declared, `<vireo src/vireo/codeeditor/bytepane.cpp:1334 QBytePane.setCursorPos>`
// (the C++ file and line of the b.def(...) call, then the method), and its
// source is put in linecache, so a traceback through it names the declaration
// and shows the line.  A parameter list that the C++ function cannot take
// (another count of parameters, *args or **kwargs it has no py::args or
// py::kwargs for) raises TypeError when the method is declared, so the module
// fails to import.
//
// The __init__ of a class with a QWidget base first checks that a QApplication
// exists (RuntimeError otherwise, see application.hpp): Qt aborts the process
// when a widget is made without one.
//
// def_handler() is for what Qt calls (paint, events, eventFilter, timers):
// the argument checks still raise to a Python caller, but once the C++ body
// runs, an error in it is reported through sys.excepthook and a fallback
// returned, since PyQt aborts the process when an exception reaches Qt.
#pragma once

#include <vireo/application.hpp>
#include <vireo/args.hpp>
#include <vireo/guard.hpp>
#include <vireo/params.hpp>

#include <pybind11/pybind11.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vireo {
namespace py = pybind11;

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
    // True when `obj` is an instance of the class (or a subclass).
    bool instance(py::handle obj) const {
        py::object cls = get();
        return !cls.is_none() && is_instance(obj, cls);
    }

   private:
    std::shared_ptr<py::object> ref_ = std::make_shared<py::object>();
};

// Where a method is declared: the file (relative to the source tree) and line
// of the builder call, taken at the call site when the build asks for it
// (VIREO_SOURCE_LOCATION, set where the compiler can map the tree's own path
// away); otherwise no location.
struct Where {
#if defined(VIREO_SOURCE_LOCATION)
    explicit Where(const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : file(file), line(line) {}
#else
    explicit Where(const char* file = nullptr, int line = 0) : file(file), line(line) {}
#endif
    const char* file;
    int line;
};

// What a generated method passes for a parameter declared `name=?default`
// that the call leaves out.  Kept for the life of the process (the generated
// functions' defaults hold it).
inline py::handle unset() {
    static PyObject* const value = [] {
        PyObject* o = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
        if (!o) throw py::error_already_set();
        return o;
    }();
    return value;
}

// CPython's error for a method called with a foreign self.
[[noreturn]] inline void not_self(py::handle self, const std::string& cls,
                                  const std::string& attr) {
    raise(PyExc_TypeError, "descriptor '" + attr + "' for '" + cls +
                               "' objects doesn't apply to a '" + type_name(self) + "' object");
}
std::string param_checks(const std::vector<Param>& params, const std::string& indent);

class ClassBuilder {
   public:
    // `bases` empty: a plain class deriving from object.
    ClassBuilder(py::module_ module, std::string name, py::tuple bases = py::tuple(),
                 py::object doc = py::none(), std::string qualname = std::string());

    const std::string& qualname() const { return qualname_; }
    ClassRef cls() const { return ref_; }

    // Any namespace entry: Signal(...), constants, defaults.
    ClassBuilder& attr(const char* name, py::object value) {
        ns_[name] = std::move(value);
        return *this;
    }
    // Extra names for annotations and defaults (a class of another module, ...).
    ClassBuilder& names(const py::dict& extra) {
        globals_.attr("update")(extra);
        return *this;
    }

    // An instance method; `f` takes self and one value per parameter.
    template <class F>
    ClassBuilder& def(const char* name, const char* params, F&& f, const char* doc = nullptr,
                      Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        py::cpp_function fn(std::forward<F>(f), py::name(impl_name(name).c_str()));
        return add_forwarder(name, params, fn, doc, Method, arity, where);
    }
    // An instance method that Qt calls; see the header comment.
    template <class F>
    ClassBuilder& def_handler(const char* name, const char* params, F&& f,
                              const char* doc = nullptr, Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        py::cpp_function fn = guarded_function(impl_name(name), std::forward<F>(f));
        return add_forwarder(name, params, fn, doc, Method, arity, where);
    }
    template <class F, class R>
    ClassBuilder& def_handler(const char* name, const char* params, F&& f, const char* doc,
                              R fallback, Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        py::cpp_function fn =
            guarded_function(impl_name(name), std::forward<F>(f), std::move(fallback));
        return add_forwarder(name, params, fn, doc, Method, arity, where);
    }
    // A handler taking an `event` parameter that acts on a few event types
    // only (`types`, an iterable of the binding's QEvent.Type members): for
    // any other type the generated function answers `fallback` at once.  An
    // event filter sees every event of what it watches, nearly all of them
    // none of its business, and each call on into C++ costs.
    template <class F, class R>
    ClassBuilder& def_event_handler(const char* name, const char* params, py::handle types,
                                    F&& f, const char* doc, R fallback, Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        const std::string key = impl_name(name);
        globals_[py::str(key + "_types")] = py::module_::import("builtins").attr("frozenset")(types);
        globals_[py::str(key + "_fallback")] = py::cast(fallback);
        const std::string gate = "    try:\n        __t = event.type()\n"
                                 "    except Exception:\n        __t = None\n"
                                 "    if __t not in " + key + "_types: return " + key +
                                 "_fallback\n";
        py::cpp_function fn = guarded_function(key, std::forward<F>(f), std::move(fallback));
        return add_forwarder(name, params, fn, doc, Method, arity, where, gate);
    }
    template <class F>
    ClassBuilder& def_static(const char* name, const char* params, F&& f,
                             const char* doc = nullptr, Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        py::cpp_function fn(std::forward<F>(f), py::name(impl_name(name).c_str()));
        return add_forwarder(name, params, fn, doc, Static, arity, where);
    }
    // A class method; `f` takes the class first.
    template <class F>
    ClassBuilder& def_class(const char* name, const char* params, F&& f,
                            const char* doc = nullptr, Where where = Where()) {
        constexpr Arity arity = fn_traits<std::decay_t<F>>::arity;
        py::cpp_function fn(std::forward<F>(f), py::name(impl_name(name).c_str()));
        return add_forwarder(name, params, fn, doc, Class, arity, where);
    }

    // A plain Python property (read-only when no setter is given); getter and
    // setter take self (and the value) and refuse a foreign self.
    template <class G>
    ClassBuilder& def_property(const char* name, G&& getter, const char* doc = nullptr) {
        ns_[name] = make_property(name, accessor(name, std::forward<G>(getter)), py::none(), doc);
        return *this;
    }
    template <class G, class S>
    ClassBuilder& def_property(const char* name, G&& getter, S&& setter,
                               const char* doc = nullptr) {
        ns_[name] = make_property(name, accessor(name, std::forward<G>(getter)),
                                  accessor(name, std::forward<S>(setter)), doc);
        return *this;
    }
    // A Qt property of Qt type `type` (the binding's Property): style sheets
    // (`qproperty-name`) and setProperty() reach it as well as assignment.
    template <class G, class S>
    ClassBuilder& def_qproperty(const char* name, py::object type, G&& getter, S&& setter,
                                const char* doc = nullptr) {
        py::object Property = qt_namespace()["Property"];
        py::object g = accessor(name, std::forward<G>(getter));
        py::object s = accessor(name, std::forward<S>(setter));
        if (doc)
            ns_[name] = Property(type, g, s, py::arg("doc") = doc);
        else
            ns_[name] = Property(type, g, s);
        return *this;
    }

    // A Qt property that never raises into Qt but refuses a wrong value from
    // Python.  On every binding a Python assignment hands the writer the value
    // as written, while setProperty() and style sheets hand it a value already
    // of the property's type (or skip the write when Qt cannot convert).  So
    // `check(value)` converts the value or raises TypeError, which only a
    // Python caller can meet; `set(self, value)` and `get(self)` then run
    // guarded (PyQt aborts when an error leaves an accessor Qt called), the
    // getter answering `fallback` after an error.  The getter's answer passes
    // `check` too, so Qt never receives a value of another type.  An
    // assignment from Python (`obj.name = value`, setattr) runs the setter
    // unguarded instead, so that its error reaches the caller (see
    // assign_unguarded).
    template <class C, class G, class S>
    ClassBuilder& def_qproperty_checked(const char* name, py::object type, C check, G get,
                                        S set, py::object fallback, const char* doc = nullptr) {
        std::function<py::object(py::handle)> conv = std::move(check);
        std::function<py::object(py::object)> getter = std::move(get);
        std::function<void(py::object, py::object)> setter = std::move(set);
        def_qproperty(
            name, std::move(type),
            [conv, getter, fallback](py::object self) {
                py::object out = fallback;
                run_guarded([&] { out = conv(getter(self)); });
                return out;
            },
            [conv, setter](py::object self, py::object value) {
                py::object v = conv(value);
                run_guarded([&] { setter(self, v); });
            },
            doc);
        return assign_unguarded(name, [conv, setter](py::object self, py::object value) {
            setter(self, conv(value));
        });
    }

    // A nested enumeration (`kind` is "Enum", "IntEnum", "IntFlag", ...).
    ClassBuilder& enumeration(const char* name,
                              const std::vector<std::pair<std::string, py::object>>& members,
                              const char* kind = "Enum");

    // Creates the class with the metaclass of the first base and stores it in
    // the module (unless `store` is false).
    py::object build(bool store = true);

    // Function `name` defined by `source` (`def name(...): ...`), compiled in
    // `globals` (which holds the names the source uses) under a file name
    // naming `where` and `qualname`, its source registered with linecache.
    static py::object compile_function(py::handle module, const std::string& qualname,
                                       const std::string& name, const std::string& source,
                                       py::dict globals, Where where = Where());


   private:
    enum Kind { Method, Static, Class };

    std::string impl_name(const char* name) const { return std::string("__vireo_") + name; }
    // `gate`: lines run after the argument checks, before the call.
    ClassBuilder& add_forwarder(const char* name, const char* params, const py::object& fn,
                                const char* doc, Kind kind, Arity arity, const Where& where,
                                const std::string& gate = "");
    // Gives `f` the signature its declaration shows: the `shown` defaults
    // (evaluated in `globals`) in place of unset().
    static void show_defaults(py::object f, const std::vector<Param>& params, py::dict globals);
    // Raises TypeError when `fn`, of `arity`, cannot take what the generated
    // function passes it for `params`.
    void check_arity(const char* name, const char* spec, const std::vector<Param>& params,
                     Kind kind, Arity arity) const;
    py::dict qt_namespace();
    // True when a base of the class is a QWidget.
    bool widget_class();

    // `obj.name = value` from Python calls `write(obj, value)` while `name` is
    // still the Qt property made here: a `__setattr__` in the class takes the
    // assignments of such names and hands any other to the base class.  (A
    // descriptor cannot tell an assignment from Qt's own write: PySide2's
    // QObject hands both straight to the property's writer.)
    ClassBuilder& assign_unguarded(const char* name,
                                   std::function<void(py::object, py::object)> write) {
        const char* key = "__vireo_assign";
        if (!globals_.contains(key)) {
            py::dict writers;
            globals_[key] = writers;
            py::object base = bases_.empty() ? py::reinterpret_borrow<py::object>(
                                                   (PyObject*)&PyBaseObject_Type)
                                             : py::object(bases_[0]);
            py::cpp_function setattr(
                [writers, base](py::object self, py::object attr, py::object value) {
                    PyObject* entry = PyDict_GetItemWithError(writers.ptr(), attr.ptr());
                    if (!entry && PyErr_Occurred()) throw py::error_already_set();
                    if (entry && _PyType_Lookup(Py_TYPE(self.ptr()), attr.ptr()) ==
                                     PyTuple_GET_ITEM(entry, 0)) {
                        py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(entry, 1))(self,
                                                                                       value);
                        return;
                    }
                    setattrofunc next = reinterpret_cast<PyTypeObject*>(base.ptr())->tp_setattro;
                    if ((next ? next(self.ptr(), attr.ptr(), value.ptr())
                              : PyObject_GenericSetAttr(self.ptr(), attr.ptr(), value.ptr())) < 0)
                        throw py::error_already_set();
                },
                py::name("__setattr__"));
            PyObject* method = PyInstanceMethod_New(setattr.ptr());
            if (!method) throw py::error_already_set();
            ns_["__setattr__"] = py::reinterpret_steal<py::object>(method);
        }
        py::dict writers = globals_[key];
        writers[name] = py::make_tuple(ns_[name], py::cpp_function(std::move(write)));
        return *this;
    }

    // A property accessor: checks self, then calls `f`.
    template <class F>
    py::object accessor(const char* name, F&& f) {
        typename fn_traits<F>::function fn = std::forward<F>(f);
        using R = typename fn_traits<F>::ret;
        ClassRef ref = ref_;
        std::string qual = qualname_, attr = name;
        if constexpr (std::is_void_v<R>) {
            return py::cpp_function(
                [fn, ref, qual, attr](py::object self, py::object value) {
                    require_self(ref, self, qual, attr);
                    fn(self, value);
                },
                py::name(name));
        } else {
            return py::cpp_function(
                [fn, ref, qual, attr](py::object self) -> R {
                    require_self(ref, self, qual, attr);
                    return fn(self);
                },
                py::name(name));
        }
    }
    static void require_self(const ClassRef& ref, py::handle self, const std::string& cls,
                             const std::string& attr);
    static py::object make_property(const char* name, py::object g, py::object s,
                                    const char* doc);

    py::module_ module_;
    std::string name_;
    std::string qualname_;
    py::tuple bases_;
    py::dict ns_;
    py::dict globals_;  // the generated functions' globals, shared by the class
    bool qt_loaded_ = false;
    ClassRef ref_;
};

// ---------------------------------------------------------------------------
// Implementation
// ---------------------------------------------------------------------------

inline ClassBuilder::ClassBuilder(py::module_ module, std::string name, py::tuple bases,
                                  py::object doc, std::string qualname)
    : module_(std::move(module)),
      name_(std::move(name)),
      qualname_(qualname.empty() ? name_ : std::move(qualname)),
      bases_(std::move(bases)) {
    ns_["__module__"] = module_.attr("__name__");
    ns_["__qualname__"] = py::str(qualname_);
    ns_["__doc__"] = doc;
    globals_["__builtins__"] = py::module_::import("builtins");
    globals_["__name__"] = module_.attr("__name__");
    globals_["__vireo_cls"] = py::none();
    globals_[kUnsetGlobal] = unset();
    globals_["__vireo_type_error"] = py::cpp_function(
        [](py::object value, const char* arg, const char* expected) {
            type_error(value, arg, expected);
        },
        py::name("__vireo_type_error"));
    globals_["__vireo_not_self"] = py::cpp_function(
        [](py::object self, const std::string& cls, const std::string& attr) {
            not_self(self, cls, attr);
        },
        py::name("__vireo_not_self"));
    globals_["__vireo_float"] = py::cpp_function(
        [](py::object value, const char* arg) { return arg_float(value, arg); },
        py::name("__vireo_float"));
    globals_["__vireo_require_app"] = py::cpp_function(
        [](py::object self) { require_application_for(self, AppNeeds::Widgets); },
        py::name("__vireo_require_app"));
}

// The package's Qt names, loaded into the shared globals the first time an
// annotation or a Qt property needs them.
inline py::dict ClassBuilder::qt_namespace() {
    if (!qt_loaded_) {
        py::dict qt = py::module_::import("vireo.qt").attr("__dict__");
        for (auto item : qt)
            if (!globals_.contains(item.first)) globals_[item.first] = item.second;
        qt_loaded_ = true;
    }
    return globals_;
}

inline bool ClassBuilder::widget_class() {
    if (bases_.empty()) return false;  // a plain class: the Qt names are not loaded for it
    py::object QWidget = qt_namespace()["QWidget"];
    for (py::handle base : bases_) {
        const int r = PyObject_IsSubclass(base.ptr(), QWidget.ptr());
        if (r < 0) throw py::error_already_set();
        if (r) return true;
    }
    return false;
}

inline void ClassBuilder::require_self(const ClassRef& ref, py::handle self,
                                       const std::string& cls, const std::string& attr) {
    if (!ref.instance(self)) not_self(self, cls, attr);
}

inline py::object ClassBuilder::make_property(const char* name, py::object g, py::object s,
                                              const char* doc) {
    py::object property = py::module_::import("builtins").attr("property");
    return property(g, s, py::none(), doc ? py::object(py::str(doc)) : py::object(py::none()));
}

inline void ClassBuilder::check_arity(const char* name, const char* spec,
                                      const std::vector<Param>& params, Kind kind,
                                      Arity arity) const {
    int passed = kind == Static ? 0 : 1;
    const Param* varargs = nullptr;
    const Param* varkeywords = nullptr;
    for (const Param& p : params) {
        if (p.kind == Param::Plain) ++passed;
        if (p.kind == Param::VarArgs) varargs = &p;
        if (p.kind == Param::VarKeywords) varkeywords = &p;
    }
    std::string declared = kind == Method ? "self" : kind == Class ? "cls" : "";
    if (spec && *spec) declared += (declared.empty() ? "" : ", ") + std::string(spec);
    const std::string head = qualname_ + "." + name + "(" + declared + "): ";
    auto count = [](int n) { return std::to_string(n) + (n == 1 ? " parameter" : " parameters"); };
    if (varargs && !arity.args)
        raise(PyExc_TypeError,
              head + "declares " + varargs->text + " but its C++ function takes no py::args");
    if (varkeywords && !arity.kwargs)
        raise(PyExc_TypeError, head + "declares " + varkeywords->text +
                                   " but its C++ function takes no py::kwargs");
    // A C++ function with py::args takes any positional arguments beyond its own.
    if (arity.args ? arity.positional > passed : arity.positional != passed)
        raise(PyExc_TypeError, head + count(passed) + " declared, but its C++ function takes " +
                                   (arity.args ? "at least " : "") + count(arity.positional));
}

inline void ClassBuilder::show_defaults(py::object f, const std::vector<Param>& params,
                                        py::dict globals) {
    py::dict shown;
    py::object eval = py::module_::import("builtins").attr("eval");
    for (const Param& p : params)
        if (!p.shown.empty()) shown[py::str(p.name)] = eval(py::str(p.shown), globals);
    if (shown.empty()) return;
    py::object sig = py::module_::import("inspect").attr("signature")(f);
    py::list parameters;
    for (py::handle param : sig.attr("parameters").attr("values")()) {
        py::object name = param.attr("name");
        parameters.append(shown.contains(name)
                              ? param.attr("replace")(py::arg("default") = shown[name])
                              : py::reinterpret_borrow<py::object>(param));
    }
    f.attr("__signature__") = sig.attr("replace")(py::arg("parameters") = parameters);
}

inline ClassBuilder& ClassBuilder::add_forwarder(const char* name, const char* spec,
                                                 const py::object& fn, const char* doc,
                                                 Kind kind, Arity arity, const Where& where,
                                                 const std::string& gate) {
    const std::vector<Param> params = parse_params(spec ? spec : "");
    check_arity(name, spec, params, kind, arity);
    bool annotated = false;
    std::string def, call;
    auto add = [](std::string& list, const std::string& item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    if (kind == Method) add(def, "self"), add(call, "self");
    if (kind == Class) add(def, "cls"), add(call, "cls");
    // The C++ function takes every named parameter positionally, in order,
    // then *args and **kwargs.
    std::string rest;
    for (const Param& p : params) {
        add(def, p.text);
        annotated = annotated || !p.annotation.empty() || p.text.find('=') != std::string::npos;
        switch (p.kind) {
            case Param::KeywordMarker: break;
            case Param::VarArgs: add(rest, "*" + p.name); break;
            case Param::VarKeywords: add(rest, "**" + p.name); break;
            case Param::Plain: add(call, p.name); break;
        }
    }
    if (!rest.empty()) add(call, rest);
    py::dict globals = annotated ? qt_namespace() : globals_;
    const std::string impl = impl_name(name);
    globals[py::str(impl)] = fn;
    std::string source = "def " + std::string(name) + "(" + def + "):\n";
    if (kind == Method)
        source += "    if not isinstance(self, __vireo_cls): __vireo_not_self(self, '" +
                  qualname_ + "', '" + name + "')\n";
    if (kind == Method && std::strcmp(name, "__init__") == 0 && widget_class())
        source += "    __vireo_require_app(self)\n";
    source += param_checks(params, "    ");
    source += gate;
    source += "    return " + impl + "(" + call + ")\n";
    py::object f = compile_function(module_.attr("__name__"), qualname_ + "." + name, name,
                                    source, globals, where);
    show_defaults(f, params, globals);
    if (doc) f.attr("__doc__") = py::str(doc);
    py::object builtins = py::module_::import("builtins");
    if (kind == Static) f = builtins.attr("staticmethod")(f);
    if (kind == Class) f = builtins.attr("classmethod")(f);
    ns_[name] = f;
    return *this;
}

inline py::object ClassBuilder::compile_function(py::handle module, const std::string& qualname,
                                                 const std::string& name,
                                                 const std::string& source, py::dict globals,
                                                 Where where) {
    std::string file = kGeneratedFilePrefix;
    if (where.file) file += std::string(where.file) + ":" + std::to_string(where.line) + " ";
    file += qualname + ">";
    py::str filename(file);
    // Entered as linecache enters a source a module loader gave it (no
    // mtime), which checkcache() keeps: tracebacks and inspect show the lines.
    py::str text(source);
    py::module_::import("linecache").attr("cache")[filename] =
        py::make_tuple(py::len(text), py::none(), text.attr("splitlines")(true), filename);
    py::object builtins = py::module_::import("builtins");
    builtins.attr("exec")(builtins.attr("compile")(text, filename, "exec"), globals);
    py::object f = globals[py::str(name)];
    PyDict_DelItemString(globals.ptr(), name.c_str());
    f.attr("__qualname__") = py::str(qualname);
    f.attr("__module__") = module;
    return f;
}

inline ClassBuilder& ClassBuilder::enumeration(
    const char* name, const std::vector<std::pair<std::string, py::object>>& members,
    const char* kind) {
    py::list items;
    for (const auto& m : members) items.append(py::make_tuple(m.first, m.second));
    py::object Enum = py::module_::import("enum").attr(kind);
    ns_[name] = Enum(name, items, py::arg("module") = module_.attr("__name__"),
                     py::arg("qualname") = qualname_ + "." + name);
    return *this;
}

inline py::object ClassBuilder::build(bool store) {
    py::object meta =
        bases_.empty() ? py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)
                       : py::reinterpret_borrow<py::object>((PyObject*)Py_TYPE(bases_[0].ptr()));
    py::tuple bases = bases_.empty() ? py::make_tuple(py::reinterpret_borrow<py::object>(
                                           (PyObject*)&PyBaseObject_Type))
                                     : bases_;
    py::object cls = meta(py::str(name_), bases, ns_);
    ref_.set(cls);
    // The generated methods test self against the class itself; a weak
    // reference would do, but the globals die with the class's functions.
    globals_["__vireo_cls"] = cls;
    if (store) module_.attr(name_.c_str()) = cls;
    return cls;
}

}  // namespace vireo
