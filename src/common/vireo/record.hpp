// Plain value records: fields given by position or keyword, defaults per
// field (a value, or a factory called for each record), equality by fields in
// order, a repr, copy and pickle support, and optional immutability.
#pragma once

#include <vireo/classbuilder.hpp>

#include <memory>
#include <string>
#include <vector>

namespace vireo {
namespace py = pybind11;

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
using RecordFields = std::shared_ptr<const std::vector<RecordField>>;

// The record's fields of `self`, in order.
inline py::tuple record_values(const RecordFields& fields, py::handle self) {
    py::tuple t(fields->size());
    for (size_t i = 0; i < fields->size(); ++i) t[i] = self.attr((*fields)[i].name.c_str());
    return t;
}

// __init__ is a Python function with one parameter per field, so the
// interpreter binds positional and keyword values with its own errors.  A
// field with a factory default gets a marker that is replaced by a fresh value.
// The default a signature shows for a field whose default is made afresh for
// each record: `QColor()` for a factory named QColor.
inline py::object factory_marker(py::module_ module, const py::object& factory) {
    ClassBuilder b(module, "_FactoryDefault", py::tuple(),
                   py::str("Stands for a default made afresh for each record."));
    std::string text = std::string(py::str(py::getattr(factory, "__name__", py::str("factory")))) + "()";
    b.def("__repr__", "", [text](py::object) { return text; });
    return b.build(false)();
}

inline py::object record_init(py::module_ module, const std::string& qualname,
                              const std::string& name, const RecordFields& fields) {
    std::vector<py::object> markers(fields->size());
    py::dict globals;
    globals["__builtins__"] = py::module_::import("builtins");
    std::string params = "self", call = "self";
    bool seen_default = false;
    for (size_t i = 0; i < fields->size(); ++i) {
        const RecordField& f = (*fields)[i];
        params += ", " + f.name;
        call += ", " + f.name;
        if (f.kind == RecordField::Required) {
            if (seen_default) raise(PyExc_ValueError, name + ": required field after a default");
            continue;
        }
        seen_default = true;
        // A plain value shows in the signature; a factory as its call, `QColor()`.
        const std::string d = "__vireo_d" + std::to_string(i);
        if (f.kind == RecordField::Factory) markers[i] = factory_marker(module, f.dflt);
        globals[py::str(d)] = f.kind == RecordField::Factory ? markers[i] : f.dflt;
        params += "=" + d;
    }
    globals["__vireo_impl"] = py::cpp_function(
        [fields, markers](py::args args) {
            py::handle self = args[0];
            for (size_t i = 0; i < fields->size(); ++i) {
                const RecordField& f = (*fields)[i];
                py::object v = args[i + 1];
                if (markers[i] && v.is(markers[i])) v = f.dflt();
                py::str key(f.name);
                if (PyObject_GenericSetAttr(self.ptr(), key.ptr(), v.ptr()) < 0)
                    throw py::error_already_set();
            }
        },
        py::name("__vireo_impl"));
    return ClassBuilder::compile_function(
        module.attr("__name__"), qualname + ".__init__", "__init__",
        "def __init__(" + params + "):\n    return __vireo_impl(" + call + ")\n", globals);
}

inline bool record_equal(const RecordFields& fields, py::handle a, py::handle b) {
    for (const auto& f : *fields) {
        py::object x = a.attr(f.name.c_str()), y = b.attr(f.name.c_str());
        int r = PyObject_RichCompareBool(x.ptr(), y.ptr(), Py_EQ);
        if (r < 0) throw py::error_already_set();
        if (!r) return false;
    }
    return true;
}

inline std::string record_repr(const RecordFields& fields, const std::string& name,
                               py::handle self) {
    std::string out = name + "(";
    for (size_t i = 0; i < fields->size(); ++i) {
        if (i) out += ", ";
        out += (*fields)[i].name + "=" +
               std::string(py::repr(self.attr((*fields)[i].name.c_str())));
    }
    return out + ")";
}

inline py::object make_record_type(py::module_ module, const std::string& name,
                                   std::vector<RecordField> fields_in, bool frozen,
                                   py::object doc = py::none()) {
    RecordFields fields = std::make_shared<const std::vector<RecordField>>(std::move(fields_in));
    ClassBuilder b(module, name, py::tuple(), doc);

    py::tuple slots(fields->size());
    for (size_t i = 0; i < fields->size(); ++i) slots[i] = py::str((*fields)[i].name);
    b.attr("__slots__", slots);
    b.attr("__match_args__", slots);
    b.attr("__init__", record_init(module, b.qualname(), name, fields));

    if (frozen) {
        b.def("__setattr__", "name, value", [name](py::object, py::object attr, py::object) {
            raise(PyExc_AttributeError,
                  "cannot assign to field '" + std::string(py::str(attr)) + "' of " + name);
        });
        b.def("__delattr__", "name", [name](py::object, py::object attr) {
            raise(PyExc_AttributeError,
                  "cannot delete field '" + std::string(py::str(attr)) + "' of " + name);
        });
    }
    b.def("__eq__", "other", [fields](py::object self, py::object other) -> py::object {
        if (Py_TYPE(other.ptr()) != Py_TYPE(self.ptr()))
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        return py::bool_(record_equal(fields, self, other));
    });
    b.attr("__hash__", py::none());
    b.def("__repr__", "", [fields, name](py::object self) {
        return record_repr(fields, name, self);
    });
    b.def("__reduce__", "", [fields](py::object self) {
        return py::make_tuple(py::type::of(self), record_values(fields, self));
    });
    b.def("__copy__", "", [fields](py::object self) {
        return py::type::of(self)(*record_values(fields, self));
    });
    return b.build();
}

}  // namespace vireo
