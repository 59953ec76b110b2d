// vireo.codeeditor._treesitter: the package's small tree-sitter binding.
//
// Parser, Tree, Node and Language objects over the tree-sitter C runtime, with
// the Python grammar compiled in (`language()` / `python_parser()`).  Other
// modules of the package drive tree-sitter through its C API themselves: they
// unwrap these objects through their `_capsule` attribute and wrap trees they
// produce with `Tree._from_capsule` (the tree is copied, which is cheap).
#include <vireo/py.hpp>

#include <tree_sitter/api.h>

#include <string>
#include <typeindex>

extern "C" const TSLanguage* tree_sitter_python(void);

namespace py = pybind11;

namespace {

constexpr const char* kLanguageCapsule = "vireo.treesitter.TSLanguage";
constexpr const char* kParserCapsule = "vireo.treesitter.TSParser";
constexpr const char* kTreeCapsule = "vireo.treesitter.TSTree";

struct Language {
    const TSLanguage* lang = nullptr;
};

struct Parser {
    TSParser* parser = nullptr;
    py::object language = py::none();
    Parser() : parser(ts_parser_new()) {}
    ~Parser() {
        if (parser) ts_parser_delete(parser);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

struct Tree {
    TSTree* tree = nullptr;
    explicit Tree(TSTree* t) : tree(t) {}
    ~Tree() {
        if (tree) ts_tree_delete(tree);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

struct Node {
    TSNode node;
    py::object tree;  // keeps the tree alive
};

py::tuple point_tuple(TSPoint p) { return py::make_tuple(p.row, p.column); }

TSPoint point_arg(py::handle o, const char* name) {
    py::tuple t = vireo::arg_tuple(o, name);
    if (t.size() != 2) vireo::raise(PyExc_ValueError, std::string(name) + " must be a (row, column) pair");
    return TSPoint{static_cast<uint32_t>(vireo::arg_int64(t[0], name, 0, UINT32_MAX)),
                   static_cast<uint32_t>(vireo::arg_int64(t[1], name, 0, UINT32_MAX))};
}

uint32_t u32_arg(py::handle o, const char* name) {
    return static_cast<uint32_t>(vireo::arg_int64(o, name, 0, UINT32_MAX));
}

py::object make_node(TSNode n, const py::object& tree) {
    if (ts_node_is_null(n)) return py::none();
    return py::cast(Node{n, tree});
}

// State of one parse with a Python read callback.
struct ReadPayload {
    py::object callback;
    py::object last;  // the bytes handed to tree-sitter, alive until the next read
    bool failed = false;
    std::unique_ptr<py::error_already_set> error;
    bool utf16 = false;
};

const char* read_callback(void* payload, uint32_t byte_index, TSPoint position, uint32_t* bytes_read) {
    auto* p = static_cast<ReadPayload*>(payload);
    *bytes_read = 0;
    if (p->failed) return "";
    try {
        py::object r = p->callback(py::int_(byte_index), point_tuple(position));
        if (r.is_none()) return "";
        if (!PyBytes_Check(r.ptr()))
            vireo::raise(PyExc_TypeError, std::string("read callback must return bytes or None, not ") +
                                              vireo::type_name(r));
        p->last = r;
        Py_ssize_t n = PyBytes_GET_SIZE(r.ptr());
        if (p->utf16) n &= ~static_cast<Py_ssize_t>(1);
        *bytes_read = static_cast<uint32_t>(n);
        return PyBytes_AS_STRING(r.ptr());
    } catch (py::error_already_set& e) {
        p->failed = true;
        p->error = std::make_unique<py::error_already_set>(std::move(e));
    }
    return "";
}

template <class T>
bool reuse_type(py::module_& m, const char* name) {
    if (auto* ti = py::detail::get_type_info(std::type_index(typeid(T)))) {
        m.attr(name) = py::handle(reinterpret_cast<PyObject*>(ti->type));
        return true;
    }
    return false;
}

const TSLanguage* python_language() {
    static const TSLanguage* lang = tree_sitter_python();
    return lang;
}

void exec(py::module_ m) {
    m.attr("__doc__") = "Small tree-sitter binding of the package, with the Python grammar.";
    m.attr("LANGUAGE_VERSION") = TREE_SITTER_LANGUAGE_VERSION;
    m.attr("MIN_COMPATIBLE_LANGUAGE_VERSION") = TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION;

    if (!reuse_type<Language>(m, "Language")) {
        py::class_<Language>(m, "Language", "A tree-sitter language (grammar).")
            .def_property_readonly("version", [](const Language& l) { return ts_language_abi_version(l.lang); })
            .def_property_readonly("node_kind_count",
                                   [](const Language& l) { return ts_language_symbol_count(l.lang); })
            .def_property_readonly("_capsule", [](const Language& l) {
                return py::capsule(const_cast<TSLanguage*>(l.lang), kLanguageCapsule);
            });
    }

    if (!reuse_type<Node>(m, "Node")) {
        py::class_<Node>(m, "Node", "A node of a syntax tree.")
            .def_property_readonly("type", [](const Node& n) { return std::string(ts_node_type(n.node)); })
            .def_property_readonly("is_named", [](const Node& n) { return ts_node_is_named(n.node); })
            .def_property_readonly("is_missing", [](const Node& n) { return ts_node_is_missing(n.node); })
            .def_property_readonly("has_error", [](const Node& n) { return ts_node_has_error(n.node); })
            .def_property_readonly("start_byte", [](const Node& n) { return ts_node_start_byte(n.node); })
            .def_property_readonly("end_byte", [](const Node& n) { return ts_node_end_byte(n.node); })
            .def_property_readonly("start_point",
                                   [](const Node& n) { return point_tuple(ts_node_start_point(n.node)); })
            .def_property_readonly("end_point",
                                   [](const Node& n) { return point_tuple(ts_node_end_point(n.node)); })
            .def_property_readonly("child_count", [](const Node& n) { return ts_node_child_count(n.node); })
            .def_property_readonly("children",
                                   [](const Node& n) {
                                       py::list out;
                                       TSTreeCursor c = ts_tree_cursor_new(n.node);
                                       if (ts_tree_cursor_goto_first_child(&c)) {
                                           do {
                                               out.append(make_node(ts_tree_cursor_current_node(&c), n.tree));
                                           } while (ts_tree_cursor_goto_next_sibling(&c));
                                       }
                                       ts_tree_cursor_delete(&c);
                                       return out;
                                   })
            .def_property_readonly("parent",
                                   [](const Node& n) { return make_node(ts_node_parent(n.node), n.tree); })
            .def(
                "descendant_for_byte_range",
                [](const Node& n, py::object start, py::object end) {
                    return make_node(ts_node_descendant_for_byte_range(n.node, u32_arg(start, "start_byte"),
                                                                       u32_arg(end, "end_byte")),
                                     n.tree);
                },
                py::arg("start_byte"), py::arg("end_byte"))
            .def(
                "named_descendant_for_byte_range",
                [](const Node& n, py::object start, py::object end) {
                    return make_node(ts_node_named_descendant_for_byte_range(
                                         n.node, u32_arg(start, "start_byte"), u32_arg(end, "end_byte")),
                                     n.tree);
                },
                py::arg("start_byte"), py::arg("end_byte"))
            .def("sexp",
                 [](const Node& n) {
                     char* s = ts_node_string(n.node);
                     std::string out(s ? s : "");
                     free(s);
                     return out;
                 })
            .def("__eq__",
                 [](const Node& a, py::object other) {
                     if (!py::isinstance<Node>(other)) return false;
                     return ts_node_eq(a.node, other.cast<const Node&>().node);
                 })
            .def("__hash__",
                 [](const Node& n) {
                     return py::hash(py::make_tuple(reinterpret_cast<uintptr_t>(n.node.id),
                                                    ts_node_start_byte(n.node)));
                 })
            .def("__repr__", [](const Node& n) {
                TSPoint s = ts_node_start_point(n.node), e = ts_node_end_point(n.node);
                return "<Node type=" + std::string(py::repr(py::str(ts_node_type(n.node)))) + ", start_point=(" +
                       std::to_string(s.row) + ", " + std::to_string(s.column) + "), end_point=(" +
                       std::to_string(e.row) + ", " + std::to_string(e.column) + ")>";
            });
    }

    if (!reuse_type<Tree>(m, "Tree")) {
        py::class_<Tree>(m, "Tree", "A syntax tree.")
            .def_property_readonly(
                "root_node",
                [](py::object self) { return make_node(ts_tree_root_node(self.cast<Tree&>().tree), self); })
            .def(
                "edit",
                [](Tree& t, py::object start_byte, py::object old_end_byte, py::object new_end_byte,
                   py::object start_point, py::object old_end_point, py::object new_end_point) {
                    TSInputEdit e;
                    e.start_byte = u32_arg(start_byte, "start_byte");
                    e.old_end_byte = u32_arg(old_end_byte, "old_end_byte");
                    e.new_end_byte = u32_arg(new_end_byte, "new_end_byte");
                    e.start_point = point_arg(start_point, "start_point");
                    e.old_end_point = point_arg(old_end_point, "old_end_point");
                    e.new_end_point = point_arg(new_end_point, "new_end_point");
                    ts_tree_edit(t.tree, &e);
                },
                py::arg("start_byte"), py::arg("old_end_byte"), py::arg("new_end_byte"), py::arg("start_point"),
                py::arg("old_end_point"), py::arg("new_end_point"))
            .def(
                "changed_ranges",
                [](Tree& t, const Tree& other) {
                    uint32_t n = 0;
                    TSRange* r = ts_tree_get_changed_ranges(t.tree, other.tree, &n);
                    py::list out;
                    for (uint32_t i = 0; i < n; ++i)
                        out.append(py::make_tuple(r[i].start_byte, r[i].end_byte, point_tuple(r[i].start_point),
                                                  point_tuple(r[i].end_point)));
                    free(r);
                    return out;
                },
                py::arg("new_tree"))
            .def("copy", [](const Tree& t) { return std::make_unique<Tree>(ts_tree_copy(t.tree)); })
            .def_property_readonly("_capsule",
                                   [](const Tree& t) { return py::capsule(t.tree, kTreeCapsule); })
            .def_static("_from_capsule", [](py::capsule c) {
                if (std::string(c.name() ? c.name() : "") != kTreeCapsule)
                    vireo::raise(PyExc_TypeError, "not a tree capsule");
                TSTree* src = c.get_pointer<TSTree>();
                if (!src) vireo::raise(PyExc_ValueError, "empty tree capsule");
                return std::make_unique<Tree>(ts_tree_copy(src));
            });
    }

    if (!reuse_type<Parser>(m, "Parser")) {
        py::class_<Parser>(m, "Parser", "A tree-sitter parser.")
            .def(py::init([](py::object language) {
                     auto p = std::make_unique<Parser>();
                     if (!p->parser) vireo::raise(PyExc_MemoryError, "cannot create a parser");
                     if (!language.is_none()) {
                         const Language& l = language.cast<const Language&>();
                         if (!ts_parser_set_language(p->parser, l.lang))
                             vireo::raise(PyExc_ValueError, "incompatible language version");
                         p->language = language;
                     }
                     return p;
                 }),
                 py::arg("language") = py::none())
            .def_property(
                "language", [](const Parser& p) { return p.language; },
                [](Parser& p, py::object language) {
                    const Language& l = language.cast<const Language&>();
                    if (!ts_parser_set_language(p.parser, l.lang))
                        vireo::raise(PyExc_ValueError, "incompatible language version");
                    p.language = language;
                })
            .def(
                "parse",
                [](Parser& p, py::object source, py::object old_tree, py::object encoding) {
                    if (p.language.is_none()) vireo::raise(PyExc_ValueError, "the parser has no language");
                    std::string enc = vireo::arg_str(encoding, "encoding");
                    bool utf16 = enc == "utf16" || enc == "utf-16";
                    if (!utf16 && enc != "utf8" && enc != "utf-8")
                        vireo::raise(PyExc_ValueError, "encoding must be 'utf8' or 'utf16'");
                    const TSTree* old = nullptr;
                    if (!old_tree.is_none()) old = old_tree.cast<const Tree&>().tree;
                    TSTree* result = nullptr;
                    if (PyBytes_Check(source.ptr())) {
                        py::bytes b = py::reinterpret_borrow<py::bytes>(source);
                        Py_ssize_t n = PyBytes_GET_SIZE(b.ptr());
                        if (utf16) n &= ~static_cast<Py_ssize_t>(1);
                        result = ts_parser_parse_string_encoding(
                            p.parser, old, PyBytes_AS_STRING(b.ptr()), static_cast<uint32_t>(n),
                            utf16 ? TSInputEncodingUTF16LE : TSInputEncodingUTF8);
                    } else if (PyCallable_Check(source.ptr())) {
                        ReadPayload payload;
                        payload.callback = source;
                        payload.utf16 = utf16;
                        TSInput input{&payload, read_callback,
                                      utf16 ? TSInputEncodingUTF16LE : TSInputEncodingUTF8};
                        result = ts_parser_parse(p.parser, old, input);
                        if (payload.failed) {
                            if (result) ts_tree_delete(result);
                            ts_parser_reset(p.parser);
                            throw std::move(*payload.error);
                        }
                    } else {
                        vireo::type_error(source, "source", "bytes or a callable");
                    }
                    if (!result) vireo::raise(PyExc_ValueError, "parsing failed");
                    return std::make_unique<Tree>(result);
                },
                py::arg("source"), py::arg("old_tree") = py::none(), py::arg("encoding") = "utf8")
            .def("reset", [](Parser& p) { ts_parser_reset(p.parser); })
            .def_property_readonly("_capsule", [](const Parser& p) { return py::capsule(p.parser, kParserCapsule); });
    }

    m.def("language", []() { return Language{python_language()}; },
          "The tree-sitter Python grammar's language.");
    m.def(
        "python_parser",
        [](py::module_ self) -> py::object {
            return self.attr("Parser")(self.attr("language")());
        },
        "A new parser set to the Python language.");
    // Bind the module itself so python_parser() needs no argument.
    py::object pp = m.attr("python_parser");
    m.attr("python_parser") = py::module_::import("functools").attr("partial")(pp, m);
}

}  // namespace

VIREO_MODULE(_treesitter, exec)
