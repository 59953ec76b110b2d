// vireo.codeeditor._treesitter: the package's small tree-sitter binding.
//
// Parser, Tree, Node and Language objects over the tree-sitter C runtime, with
// the Python grammar compiled in (`language()` / `python_parser()`).  Other
// modules of the package drive tree-sitter through its C API themselves: they
// unwrap these objects through their `_capsule` attribute (names in
// <vireo/tscapsules.hpp>) and wrap trees they produce with
// `Tree._from_capsule` (the tree is copied, which is cheap).
//
// The context pointer of a parser capsule is the Parser's busy flag (a C
// bool): whoever parses with the capsule's TSParser sets it for the parse's
// duration, and refuses to parse while it is set, so that a read callback
// cannot reset, re-enter or re-target a parser that is running.
//
// Lifetimes: nodes hold a copy of the tree they were taken from (a snapshot
// nobody edits, shared by the nodes of one state of a Tree), so neither
// Tree.edit() nor an edit made by another module through the tree's capsule
// can free or move what a node points at.  A parse works on its own copy of
// the old tree for the same reason.
#include <vireo/py.hpp>
#include <vireo/tscapsules.hpp>

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeindex>

// The Python grammar's entry point, linked in with the compiled grammar; python_language calls it
// once.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace py = pybind11;

namespace {

using vireo::ts::kLanguageCapsule;
using vireo::ts::kParserCapsule;
using vireo::ts::kTreeCapsule;

// ---------------------------------------------------------------------------
// The objects
// ---------------------------------------------------------------------------

// Owns one TSTree; deletes it with itself.
struct OwnedTree {
    TSTree* tree = nullptr;
    // Takes ownership of t; a null t is allowed, and valid() then reports false for a Tree.
    explicit OwnedTree(TSTree* t) : tree(t) {}
    ~OwnedTree() {
        if (tree) ts_tree_delete(tree);
    }
    // Not copyable, so no two owners ever delete one TSTree.
    OwnedTree(const OwnedTree&) = delete;
    OwnedTree& operator=(const OwnedTree&) = delete;
};

// A tree copy that is never edited; nodes share it.
using Snapshot = std::shared_ptr<const OwnedTree>;

// kName and kOrigin feed the TypeError messages of live(); constructed() checks valid().
struct Language {
    static constexpr const char* kName = "Language";
    static constexpr const char* kOrigin = "language()";
    // The grammar pointer is not owned and is never freed.
    const TSLanguage* lang = nullptr;
    bool valid() const { return lang != nullptr; }
};

struct Tree : OwnedTree {
    static constexpr const char* kName = "Tree";
    static constexpr const char* kOrigin = "Parser.parse()";
    using OwnedTree::OwnedTree;
    // A tree pointer of null (a Tree made by __new__ alone) marks the object unusable.
    bool valid() const { return tree != nullptr; }
    // The snapshot root_node hands out until the tree may change (an edit,
    // or its pointer taken through the capsule).
    Snapshot snapshot;
};

struct Node {
    static constexpr const char* kName = "Node";
    static constexpr const char* kOrigin = "Tree.root_node";
    // A TSNode is a value that points into its tree, hence the snapshot that holds that tree.
    TSNode node;
    Snapshot snapshot;  // keeps what `node` points at alive and unchanged
    // Validity goes by the snapshot: make_node always gives one, and an instance made by __new__
    // alone has none.
    bool valid() const { return snapshot != nullptr; }
};

struct Parser {
    static constexpr const char* kName = "Parser";
    static constexpr const char* kOrigin = "Parser() or python_parser()";
    TSParser* parser = nullptr;
    // The Python Language object is kept, so the `language` property returns the very object that
    // was set.
    py::object language = py::none();
    bool busy = false;  // a parse is running (the parser capsule's context points here)
    // ts_parser_new may return null; parser_init and python_parser turn that into bad_alloc.
    Parser() : parser(ts_parser_new()) {}
    ~Parser() {
        if (parser) ts_parser_delete(parser);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    bool valid() const { return parser != nullptr; }
};

// True when `obj`'s C++ object was constructed (pybind11 lets __new__ alone
// make an instance whose value is unallocated or garbage).
template <class T>
bool constructed(py::handle obj) {
    // pybind11 reports whether the holder of T was built; __new__ alone leaves it unbuilt, and
    // valid() also rejects objects whose pointers are null.
    auto* inst = reinterpret_cast<py::detail::instance*>(obj.ptr());
    return inst->get_value_and_holder(py::detail::get_type_info(typeid(T)), false)
               .holder_constructed() &&
           obj.cast<T*>()->valid();
}

// `self` as a T: TypeError for another object, or one made by __new__ alone.
template <class T>
T& live(py::handle self) {
    // The isinstance check comes first, so the casts below cannot fail.
    if (!py::isinstance<T>(self))
        vireo::raise(PyExc_TypeError, std::string("a ") + T::kName + " object is required, not " +
                                          vireo::type_name(self));
    if (!constructed<T>(self))
        vireo::raise(PyExc_TypeError, std::string("uninitialised ") + T::kName + " object (" +
                                          T::kName + " objects come from " + T::kOrigin + ")");
    return *self.cast<T*>();
}

// `obj` as a live T, or TypeError naming the argument.
template <class T>
T& live_arg(py::handle obj, const char* name) {
    // A wrong type gets an error naming the argument; an uninitialised T of the right type gets
    // the message from live().
    if (!py::isinstance<T>(obj)) vireo::type_error(obj, name, T::kName);
    return live<T>(obj);
}

// ---------------------------------------------------------------------------
// Argument helpers
// ---------------------------------------------------------------------------

py::tuple point_tuple(TSPoint p) { return py::make_tuple(p.row, p.column); }

uint32_t u32_arg(py::handle o, const char* name) {
    // arg_int64 enforces 0..UINT32_MAX, so the cast never truncates and negative offsets raise.
    return static_cast<uint32_t>(vireo::arg_int64(o, name, 0, UINT32_MAX));
}

TSPoint point_arg(py::handle o, const char* name) {
    py::tuple t = vireo::arg_tuple(o, name);
    // Any argument that is not a tuple, or is a tuple of another length, is refused; each
    // coordinate is range-checked like a byte offset.
    if (t.size() != 2)
        vireo::raise(PyExc_ValueError, std::string(name) + " must be a (row, column) pair");
    return TSPoint{u32_arg(t[0], name), u32_arg(t[1], name)};
}

bool point_le(TSPoint a, TSPoint b) {
    // Rows are compared first, then columns: (2, 9) ≤ (3, 0) and (3, 0) ≤ (3, 0), but (3, 1) is
    // not ≤ (3, 0).
    return a.row < b.row || (a.row == b.row && a.column <= b.column);
}

// True for "utf16"/"utf-16", false for "utf8"/"utf-8"; ValueError otherwise.
bool utf16_arg(py::handle encoding) {
    std::string enc = vireo::arg_str(encoding, "encoding");
    // Only these four spellings are matched, case-sensitively, so "UTF-8" raises.
    if (enc == "utf16" || enc == "utf-16") return true;
    if (enc == "utf8" || enc == "utf-8") return false;
    vireo::raise(PyExc_ValueError, "encoding must be 'utf8' or 'utf16'");
}

// ---------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------

const TSLanguage* python_language() {
    // A function-local static, so tree_sitter_python runs once, with initialisation that C++ makes
    // thread-safe.
    static const TSLanguage* lang = tree_sitter_python();
    return lang;
}

uint32_t language_version(py::handle self) {
    return ts_language_abi_version(live<Language>(self).lang);
}
uint32_t language_kind_count(py::handle self) {
    return ts_language_symbol_count(live<Language>(self).lang);
}
py::capsule language_capsule(py::handle self) {
    // A capsule stores a non-const void*, hence the const_cast.
    return py::capsule(const_cast<TSLanguage*>(live<Language>(self).lang), kLanguageCapsule);
}

void build_language(py::module_& m) {
    // module_local keeps the class registration private to this module, so another binding of the
    // same C++ types does not clash with it.
    py::class_<Language>(m, "Language",
                         "A tree-sitter language (grammar); language() gives Python's.",
                         py::module_local())
        .def_property_readonly("version", &language_version, "The grammar's ABI version (an int).")
        .def_property_readonly("node_kind_count", &language_kind_count,
                               "How many node kinds (symbols) the grammar has.")
        .def_property_readonly(
            "_capsule", &language_capsule,
            "The TSLanguage pointer in a capsule, for the package's other modules.");
}

// ---------------------------------------------------------------------------
// Node
// ---------------------------------------------------------------------------

py::object make_node(TSNode n, const Snapshot& snapshot) {
    // A null TSNode (no parent, no match) becomes None, which is how every lookup method returns
    // None.
    if (ts_node_is_null(n)) return py::none();
    return py::cast(Node{n, snapshot});
}

// The root node of the tree's current snapshot (taken now if there is none).
py::object root_of(Tree& t) {
    // The copy is made lazily: the first root_node after construction, an edit or _capsule takes
    // one, and later calls reuse it, so nodes from one tree state share a tree and compare equal.
    if (!t.snapshot) {
        TSTree* copy = ts_tree_copy(t.tree);
        // A null copy is treated as out of memory.
        if (!copy) throw std::bad_alloc();
        t.snapshot = std::make_shared<const OwnedTree>(copy);
    }
    return make_node(ts_tree_root_node(t.snapshot->tree), t.snapshot);
}

std::string node_type(py::handle self) { return ts_node_type(live<Node>(self).node); }
bool node_is_named(py::handle self) { return ts_node_is_named(live<Node>(self).node); }
bool node_is_missing(py::handle self) { return ts_node_is_missing(live<Node>(self).node); }
bool node_has_error(py::handle self) { return ts_node_has_error(live<Node>(self).node); }
uint32_t node_start_byte(py::handle self) { return ts_node_start_byte(live<Node>(self).node); }
uint32_t node_end_byte(py::handle self) { return ts_node_end_byte(live<Node>(self).node); }
py::tuple node_start_point(py::handle self) {
    return point_tuple(ts_node_start_point(live<Node>(self).node));
}
py::tuple node_end_point(py::handle self) {
    return point_tuple(ts_node_end_point(live<Node>(self).node));
}
uint32_t node_child_count(py::handle self) { return ts_node_child_count(live<Node>(self).node); }

py::list node_children(py::handle self) {
    const Node& n = live<Node>(self);
    py::list out;
    // A cursor walk goes to the first child, then from sibling to sibling; the cursor holds heap
    // memory, so finally deletes it even when append or make_node throws.
    TSTreeCursor c = ts_tree_cursor_new(n.node);
    vireo::finally(
        [&] {
            if (ts_tree_cursor_goto_first_child(&c)) {
                do {
                    out.append(make_node(ts_tree_cursor_current_node(&c), n.snapshot));
                } while (ts_tree_cursor_goto_next_sibling(&c));
            }
        },
        [&] { ts_tree_cursor_delete(&c); });
    return out;
}

py::object node_parent(py::handle self) {
    const Node& n = live<Node>(self);
    return make_node(ts_node_parent(n.node), n.snapshot);
}

py::object node_descendant(py::handle self, py::object start, py::object end) {
    const Node& n = live<Node>(self);
    // A range that no descendant spans gives a null node from tree-sitter, so None.
    return make_node(ts_node_descendant_for_byte_range(n.node, u32_arg(start, "start_byte"),
                                                       u32_arg(end, "end_byte")),
                     n.snapshot);
}

py::object node_first_child_for_byte(py::handle self, py::object byte) {
    const Node& n = live<Node>(self);
    return make_node(ts_node_first_child_for_byte(n.node, u32_arg(byte, "byte")), n.snapshot);
}

py::object node_named_descendant(py::handle self, py::object start, py::object end) {
    const Node& n = live<Node>(self);
    return make_node(ts_node_named_descendant_for_byte_range(n.node, u32_arg(start, "start_byte"),
                                                             u32_arg(end, "end_byte")),
                     n.snapshot);
}

std::string node_sexp(py::handle self) {
    // ts_node_string returns malloc'd memory, which is copied and then freed with std::free; a
    // null result becomes an empty string.
    char* s = ts_node_string(live<Node>(self).node);
    std::string out(s ? s : "");
    std::free(s);
    return out;
}

bool node_eq(py::handle self, py::object other) {
    const Node& a = live<Node>(self);
    // Any other type of `other` compares False rather than returning NotImplemented.
    if (!py::isinstance<Node>(other)) return false;
    return ts_node_eq(a.node, live<Node>(other).node);
}

py::int_ node_hash(py::handle self) {
    const Node& n = live<Node>(self);
    // Equal nodes (same tree, same id) share their id and start byte, so they hash alike.
    return py::hash(
        py::make_tuple(reinterpret_cast<uintptr_t>(n.node.id), ts_node_start_byte(n.node)));
}

std::string node_repr(py::handle self) {
    // repr must work on an uninitialised instance, so it checks instead of calling live(), which
    // would raise.
    if (!py::isinstance<Node>(self) || !constructed<Node>(self)) return "<Node (uninitialised)>";
    const TSNode n = self.cast<Node*>()->node;
    TSPoint s = ts_node_start_point(n), e = ts_node_end_point(n);
    // py::repr of the type string adds quotes, e.g. type='identifier'.
    return "<Node type=" + std::string(py::repr(py::str(ts_node_type(n)))) + ", start_point=(" +
           std::to_string(s.row) + ", " + std::to_string(s.column) + "), end_point=(" +
           std::to_string(e.row) + ", " + std::to_string(e.column) + ")>";
}

void build_node(py::module_& m) {
    py::class_<Node>(m, "Node",
                     "A node of a syntax tree; it stays valid, unchanged, whatever later edits do.",
                     py::module_local())
        .def_property_readonly("type", &node_type, "The node's kind, e.g. 'identifier' (a str).")
        .def_property_readonly("is_named", &node_is_named,
                               "True for a named node (not a bare token).")
        .def_property_readonly("is_missing", &node_is_missing,
                               "True for a node the parser inserted to recover from an error.")
        .def_property_readonly("has_error", &node_has_error,
                               "True when the node or a descendant is an error.")
        .def_property_readonly("start_byte", &node_start_byte, "Offset of the node's first byte.")
        .def_property_readonly("end_byte", &node_end_byte,
                               "Offset just past the node's last byte (exclusive).")
        .def_property_readonly("start_point", &node_start_point,
                               "(row, column) of the node's start; the column counts bytes.")
        .def_property_readonly(
            "end_point", &node_end_point,
            "(row, column) just past the node's end (exclusive); the column counts bytes.")
        .def_property_readonly("child_count", &node_child_count, "How many children the node has.")
        .def_property_readonly("children", &node_children,
                               "The node's children, in order (a list).")
        .def_property_readonly("parent", &node_parent, "The node's parent, or None for the root.")
        .def("descendant_for_byte_range", &node_descendant, py::arg("start_byte"),
             py::arg("end_byte"),
             "The smallest descendant spanning bytes start_byte to end_byte, or None.")
        .def("named_descendant_for_byte_range", &node_named_descendant, py::arg("start_byte"),
             py::arg("end_byte"),
             "The smallest named descendant spanning bytes start_byte to end_byte, or None.")
        .def("first_child_for_byte", &node_first_child_for_byte, py::arg("byte"),
             "tree-sitter's own lookup of the first child that ends past byte, or None (it finds "
             "none where a hidden node ends past byte without a visible child there).")
        .def("sexp", &node_sexp, "The subtree as an S-expression of named nodes (a str).")
        .def("__eq__", &node_eq, py::arg("other"),
             "True for the same node taken from the same state of the same Tree.")
        .def("__hash__", &node_hash, "Hash matching __eq__.")
        .def("__repr__", &node_repr, "Kind, start and end point of the node.");
}

// ---------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------

py::object tree_root_node(py::handle self) { return root_of(live<Tree>(self)); }

void tree_edit(py::handle self, py::object start_byte, py::object old_end_byte,
               py::object new_end_byte, py::object start_point, py::object old_end_point,
               py::object new_end_point) {
    Tree& t = live<Tree>(self);
    TSInputEdit e;
    // All six arguments are converted and checked before the tree is touched, so a bad argument
    // leaves it unedited.
    e.start_byte = u32_arg(start_byte, "start_byte");
    e.old_end_byte = u32_arg(old_end_byte, "old_end_byte");
    e.new_end_byte = u32_arg(new_end_byte, "new_end_byte");
    e.start_point = point_arg(start_point, "start_point");
    e.old_end_point = point_arg(old_end_point, "old_end_point");
    e.new_end_point = point_arg(new_end_point, "new_end_point");
    // E.g. start_byte 10 with old_end_byte 8 raises; an old end equal to the start (a pure
    // insertion) is allowed.
    if (e.old_end_byte < e.start_byte || e.new_end_byte < e.start_byte)
        vireo::raise(PyExc_ValueError, "the edit's end bytes must not come before its start byte");
    if (!point_le(e.start_point, e.old_end_point) || !point_le(e.start_point, e.new_end_point))
        vireo::raise(PyExc_ValueError,
                     "the edit's end points must not come before its start point");
    // The snapshot is dropped before the edit: nodes already handed out keep the old copy, and the
    // next root_node copies the edited tree.
    t.snapshot.reset();
    ts_tree_edit(t.tree, &e);
}

py::list tree_changed_ranges(py::handle self, py::object new_tree) {
    Tree& t = live<Tree>(self);
    Tree& other = live_arg<Tree>(new_tree, "new_tree");
    uint32_t n = 0;
    // tree-sitter allocates the range array with malloc and sets n to its length (0 when nothing
    // changed); finally frees it even if building the list throws.
    TSRange* r = ts_tree_get_changed_ranges(t.tree, other.tree, &n);
    py::list out;
    vireo::finally(
        [&] {
            for (uint32_t i = 0; i < n; ++i)
                out.append(py::make_tuple(r[i].start_byte, r[i].end_byte,
                                          point_tuple(r[i].start_point),
                                          point_tuple(r[i].end_point)));
        },
        [&] { std::free(r); });
    return out;
}

std::unique_ptr<Tree> copy_tree(const TSTree* tree) {
    TSTree* copy = ts_tree_copy(tree);
    if (!copy) throw std::bad_alloc();
    return std::make_unique<Tree>(copy);
}

std::unique_ptr<Tree> tree_copy(py::handle self) { return copy_tree(live<Tree>(self).tree); }

// Whoever takes the pointer may edit the tree: later nodes come from a new snapshot.
py::capsule tree_capsule(py::handle self) {
    Tree& t = live<Tree>(self);
    // Whoever takes the pointer may edit the tree, so the current snapshot is detached; nodes
    // already made keep theirs.
    t.snapshot.reset();
    return py::capsule(t.tree, kTreeCapsule);
}

std::unique_ptr<Tree> tree_from_capsule(py::object capsule) {
    // Only an exact capsule whose name is the tree name is accepted, so language and parser
    // capsules are refused.
    if (!PyCapsule_CheckExact(capsule.ptr()))
        vireo::type_error(capsule, "capsule", "a tree capsule");
    const char* name = PyCapsule_GetName(capsule.ptr());
    if (!name || std::string(name) != kTreeCapsule)
        vireo::raise(PyExc_TypeError, "not a tree capsule");
    auto* src = static_cast<TSTree*>(PyCapsule_GetPointer(capsule.ptr(), name));
    // PyCapsule_GetPointer sets a Python error when it fails, and that error is raised here.
    if (!src) throw py::error_already_set();
    // The new Tree owns a copy, while the capsule's tree stays with its owner.
    return copy_tree(src);
}

void build_tree(py::module_& m) {
    py::class_<Tree>(m, "Tree", "A syntax tree, made by Parser.parse().", py::module_local())
        .def_property_readonly("root_node", &tree_root_node, "The tree's root node (a Node).")
        .def("edit", &tree_edit, py::arg("start_byte"), py::arg("old_end_byte"),
             py::arg("new_end_byte"), py::arg("start_point"), py::arg("old_end_point"),
             py::arg("new_end_point"),
             "Records an edit of the text (bytes, (row, column) points; ends exclusive) before a "
             "re-parse; "
             "ValueError when an end comes before the start.")
        .def("changed_ranges", &tree_changed_ranges, py::arg("new_tree"),
             "Ranges whose syntax differs in new_tree, re-parsed from this edited tree: a list of "
             "(start_byte, end_byte, start_point, end_point).")
        .def("copy", &tree_copy, "A copy of the tree (cheap: the two share their nodes).")
        .def_property_readonly("_capsule", &tree_capsule,
                               "The TSTree pointer in a capsule, for the package's other modules.")
        .def_static("_from_capsule", &tree_from_capsule, py::arg("capsule"),
                    "A Tree holding a copy of the TSTree in a tree capsule.");
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

// Marks a parser busy for a scope; RuntimeError when it already is.
class BusyScope {
   public:
    // It throws before setting the flag, so a refused nested parse leaves the running parse marked
    // busy; the destructor clears the flag on return and on exception.
    explicit BusyScope(Parser& p) : p_(p) {
        if (p_.busy) refuse_busy("parse");
        p_.busy = true;
    }
    ~BusyScope() { p_.busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    [[noreturn]] static void refuse_busy(const char* what) {
        vireo::raise(PyExc_RuntimeError,
                     std::string("cannot ") + what +
                         " while the parser is parsing (from its read callback)");
    }

   private:
    Parser& p_;
};

// For set_language and reset, which must not act during a parse but do not mark the parser busy
// themselves.
Parser& idle(py::handle self, const char* what) {
    Parser& p = live<Parser>(self);
    if (p.busy) BusyScope::refuse_busy(what);
    return p;
}

void set_language(Parser& p, py::object language) {
    const Language& l = live_arg<Language>(language, "language");
    // ts_parser_set_language returns false for an incompatible ABI version; `language` is stored
    // only on success.
    if (!ts_parser_set_language(p.parser, l.lang))
        vireo::raise(PyExc_ValueError, "incompatible language version");
    p.language = language;
}

std::unique_ptr<Parser> parser_init(py::object language) {
    auto p = std::make_unique<Parser>();
    if (!p->parser) throw std::bad_alloc();
    if (!language.is_none()) set_language(*p, language);
    return p;
}

py::object parser_language(py::handle self) { return live<Parser>(self).language; }
void parser_set_language(py::handle self, py::object language) {
    set_language(idle(self, "set the language"), language);
}
void parser_reset(py::handle self) { ts_parser_reset(idle(self, "reset").parser); }

py::capsule parser_capsule(py::handle self) {
    Parser& p = live<Parser>(self);
    py::capsule cap(p.parser, kParserCapsule);
    // The context points at p.busy, so other modules can check and set the same flag; that pointer
    // is good only while the Parser lives.
    if (PyCapsule_SetContext(cap.ptr(), &p.busy) != 0) throw py::error_already_set();
    return cap;
}

// One parse with a Python read callback.  Nothing may unwind through
// tree-sitter's C frames: an error ends the read and is raised after the parse.
struct Reader {
    py::object callback;
    // tree-sitter reads the returned pointer after read returns, so the bytes object must outlive
    // the call.
    py::object last;  // the bytes handed to tree-sitter, alive until the next read
    std::exception_ptr error;
    bool utf16 = false;

    const char* read(uint32_t byte_index, TSPoint position, uint32_t* bytes_read) {
        py::object r = callback(py::int_(byte_index), point_tuple(position));
        // None ends the input: an empty string, with bytes_read already set to 0 by
        // callback_entry.
        if (r.is_none()) return "";
        if (!PyBytes_Check(r.ptr()))
            vireo::raise(PyExc_TypeError,
                         "read callback must return bytes or None, not " + vireo::type_name(r));
        last = r;
        // The length is capped at UINT32_MAX; with UTF-16 an odd length is cut to even, e.g. 7
        // bytes to 6, dropping a half code unit.
        Py_ssize_t n = std::min<Py_ssize_t>(PyBytes_GET_SIZE(r.ptr()), UINT32_MAX);
        if (utf16) n &= ~static_cast<Py_ssize_t>(1);
        *bytes_read = static_cast<uint32_t>(n);
        return PyBytes_AS_STRING(r.ptr());
    }

    static const char* callback_entry(void* payload, uint32_t byte_index, TSPoint position,
                                      uint32_t* bytes_read) noexcept {
        // Once an error has been stored, every later read returns end of input, so the parse ends
        // quickly and the error is raised afterwards.
        auto* self = static_cast<Reader*>(payload);
        *bytes_read = 0;
        if (self->error) return "";
        try {
            return self->read(byte_index, position, bytes_read);
        } catch (...) {
            self->error = std::current_exception();
            *bytes_read = 0;
        }
        return "";
    }
};

TSTree* parse_bytes(Parser& p, const TSTree* old, py::handle source, bool utf16) {
    // The whole buffer is parsed; a buffer over UINT32_MAX bytes raises, and an odd UTF-16 length
    // is trimmed as in Reader.
    Py_ssize_t n = PyBytes_GET_SIZE(source.ptr());
    if (n > static_cast<Py_ssize_t>(UINT32_MAX))
        vireo::raise(PyExc_ValueError, "source is over 4 GiB");
    if (utf16) n &= ~static_cast<Py_ssize_t>(1);
    return ts_parser_parse_string_encoding(p.parser, old, PyBytes_AS_STRING(source.ptr()),
                                           static_cast<uint32_t>(n),
                                           utf16 ? TSInputEncodingUTF16LE : TSInputEncodingUTF8);
}

TSTree* parse_callback(Parser& p, const TSTree* old, py::object source, bool utf16) {
    Reader reader;
    reader.callback = std::move(source);
    reader.utf16 = utf16;
    TSInput input{&reader, &Reader::callback_entry,
                  utf16 ? TSInputEncodingUTF16LE : TSInputEncodingUTF8, nullptr};
    TSTree* result = ts_parser_parse(p.parser, old, input);
    if (reader.error) {
        // After a callback error, any tree produced is deleted and the parser reset, so the next
        // parse starts clean; then the stored error is raised.
        if (result) ts_tree_delete(result);
        ts_parser_reset(p.parser);
        std::rethrow_exception(reader.error);
    }
    return result;
}

std::unique_ptr<Tree> parser_parse(py::handle self, py::object source, py::object old_tree,
                                   py::object encoding) {
    Parser& p = live<Parser>(self);
    // Marked busy before anything else, so a read callback that calls parse, reset or the language
    // setter gets RuntimeError.
    BusyScope busy(p);
    if (p.language.is_none()) vireo::raise(PyExc_ValueError, "the parser has no language");
    const bool utf16 = utf16_arg(encoding);
    const bool bytes = PyBytes_Check(source.ptr());
    if (!bytes && !PyCallable_Check(source.ptr()))
        vireo::type_error(source, "source", "bytes or a callable");
    // The parse reads its own copy of the old tree: the read callback may
    // edit or drop the caller's.
    std::unique_ptr<Tree> old;
    if (!old_tree.is_none()) {
        Tree& t = live_arg<Tree>(old_tree, "old_tree");
        // Incremental reuse needs the old tree's grammar to be the parser's.
        if (ts_tree_language(t.tree) != ts_parser_language(p.parser))
            vireo::raise(PyExc_ValueError, "old_tree was parsed with another language");
        old = copy_tree(t.tree);
    }
    const TSTree* oldTree = old ? old->tree : nullptr;
    TSTree* result =
        bytes ? parse_bytes(p, oldTree, source, utf16) : parse_callback(p, oldTree, source, utf16);
    // A null result from tree-sitter raises ValueError instead of making an empty Tree.
    if (!result) vireo::raise(PyExc_ValueError, "parsing failed");
    return std::make_unique<Tree>(result);
}

void build_parser(py::module_& m) {
    py::class_<Parser>(m, "Parser", "A tree-sitter parser; parse() turns text into a Tree.",
                       py::module_local())
        .def(py::init(&parser_init), py::arg("language") = py::none(),
             "A parser, set to `language` (a Language) unless it is None.")
        .def_property("language", &parser_language, &parser_set_language,
                      "The parser's Language (None until set); setting it raises RuntimeError "
                      "during a parse.")
        .def("parse", &parser_parse, py::arg("source"), py::arg("old_tree") = py::none(),
             py::arg("encoding") = "utf8",
             "Parses `source`, bytes or a callable read(byte, (row, column)) -> bytes|None, into a "
             "Tree, "
             "re-using old_tree (already edited); encoding 'utf8' or 'utf16' (little-endian).")
        .def("reset", &parser_reset,
             "Drops the state of an unfinished parse; RuntimeError while a parse is running.")
        .def_property_readonly(
            "_capsule", &parser_capsule,
            "The TSParser pointer in a capsule whose context is the parser's busy flag.");
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------

// Stores the class of T made by an earlier run of the module body (pybind11
// registers a C++ type once per process); false when there is none yet.
template <class T>
bool reuse_type(py::module_& m, const char* name) {
    // The class registered by the earlier run is attached to this module instead of being
    // registered a second time.
    if (auto* ti = py::detail::get_type_info(std::type_index(typeid(T)))) {
        m.attr(name) = py::handle(reinterpret_cast<PyObject*>(ti->type));
        return true;
    }
    return false;
}

Language python_language_object() { return Language{python_language()}; }

std::unique_ptr<Parser> python_parser() {
    auto p = std::make_unique<Parser>();
    if (!p->parser) throw std::bad_alloc();
    // py::cast gives a Python Language object, which the parser keeps as its `language`.
    set_language(*p, py::cast(python_language_object()));
    return p;
}

void exec(py::module_ m) {
    // The runtime's ABI bounds are exported, so Python can compare them with Language.version.
    m.attr("LANGUAGE_VERSION") = TREE_SITTER_LANGUAGE_VERSION;
    m.attr("MIN_COMPATIBLE_LANGUAGE_VERSION") = TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION;
    if (!reuse_type<Language>(m, "Language")) build_language(m);
    if (!reuse_type<Node>(m, "Node")) build_node(m);
    if (!reuse_type<Tree>(m, "Tree")) build_tree(m);
    if (!reuse_type<Parser>(m, "Parser")) build_parser(m);
    // Each call returns a new Language object over the same static grammar pointer.
    m.def("language", &python_language_object, "The tree-sitter Python grammar's language.");
    m.def("python_parser", &python_parser, "A new parser set to the Python language.");
}

}  // namespace

// Registers exec as the body of the _treesitter module.
VIREO_MODULE(_treesitter,
             "Small tree-sitter binding of the package, with the Python grammar.",
             exec)
