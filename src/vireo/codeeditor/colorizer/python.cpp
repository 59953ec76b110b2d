// PythonColorizer: colours a block from the syntax nodes at its positions.
#include "state.hpp"

namespace vireo::colorizer {

void prepare_language(State& st, const TSLanguage* lang) {
    if (st.lang == lang) return;
    uint32_t n = ts_language_symbol_count(lang);
    st.symbolNames.assign(n, py::object());
    st.symbolKinds.assign(n, K_NONE);
    st.symbolDefinition.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(i));
        std::string s = name ? name : "";
        PyObject* str = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
        if (!str) throw py::error_already_set();
        PyUnicode_InternInPlace(&str);
        st.symbolNames[i] = py::reinterpret_steal<py::object>(str);
        uint8_t k = K_NONE;
        if (s == "identifier") k = K_IDENT;
        else if (s == "integer") k = K_INTEGER;
        else if (s == "string_start") k = K_STRING_START;
        else if (s == "string_end") k = K_STRING_END;
        else if (s == "string_content") k = K_STRING_CONTENT;
        else if (s == "comment") k = K_COMMENT;
        st.symbolKinds[i] = k;
        st.symbolDefinition[i] = (s == "def" || s == "class") ? 1 : 0;
    }
    st.lang = lang;
}

bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// Slices of a block's text by UTF-16 columns (the text itself counts code points).
class UnitSlicer {
   public:
    explicit UnitSlicer(py::handle text) : text_(text) {}
    py::object slice(int64_t a, int64_t b) {
        const Py_ssize_t len = PyUnicode_GET_LENGTH(text_.ptr());
        if (PyUnicode_KIND(text_.ptr()) == PyUnicode_4BYTE_KIND) {
            a = index(a, len);
            b = index(b, len);
        }
        PyObject* s = PyUnicode_Substring(text_.ptr(), std::max<int64_t>(0, std::min<int64_t>(a, len)),
                                          std::max<int64_t>(0, std::min<int64_t>(b, len)));
        if (!s) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(s);
    }

   private:
    Py_ssize_t index(int64_t unit, Py_ssize_t len) {
        if (unitToIndex_.empty()) {
            const Py_UCS4* d = PyUnicode_4BYTE_DATA(text_.ptr());
            for (Py_ssize_t i = 0; i < len; ++i) {
                unitToIndex_.push_back(i);
                if (d[i] > 0xFFFF) unitToIndex_.push_back(i + 1);
            }
            unitToIndex_.push_back(len);
        }
        if (unit < 0) return 0;
        if (unit >= static_cast<int64_t>(unitToIndex_.size())) return len;
        return unitToIndex_[static_cast<size_t>(unit)];
    }
    py::handle text_;
    std::vector<Py_ssize_t> unitToIndex_;
};

// What one Python block's colouring reads: the name sets, the scheme's
// colours (resolved once per formatting loop), the block's text.
struct PythonBlock {
    State& st;
    const Names& n;
    py::object kwlist, builtins, scheme;
    UnitSlicer text;

    uint32_t colour(int c) {
        if (st.cachedIdx[c] < 0) st.cachedIdx[c] = scheme_format(c);
        return static_cast<uint32_t>(st.cachedIdx[c]);
    }
    // The scheme is the application's own record, kept by reference and read
    // here: one changed after it was set, whose field is gone or no QColor
    // any more, gives the default format (index 0) for that colour, so no
    // formatting (a timer tick, a document signal) fails on it.
    uint32_t scheme_format(int c) {
        PyObject* v = PyObject_GetAttrString(scheme.ptr(), kColourFields[c]);
        if (!v) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
            PyErr_Clear();
            return 0;
        }
        py::object colour = py::reinterpret_steal<py::object>(v);
        return vireo::has_type(colour, n.QColor) ? colour_format(st, n, colour) : 0;
    }
    // The colour of a token that lies on this block alone, or -1.
    int token_colour(TSSymbol sym, int64_t startCol, int64_t endCol) {
        if (sym >= st.symbolKinds.size()) return -1;
        py::object typeName = st.symbolNames[sym];
        const bool definition = st.symbolDefinition[sym] != 0;
        const uint8_t kind = st.symbolKinds[sym];
        if (contains(kwlist, typeName)) return definition ? C_DEFINITION : C_KEYWORD;
        switch (kind) {
            case K_IDENT: return contains(builtins, text.slice(startCol, endCol)) ? C_BUILTIN : C_NORMAL;
            case K_INTEGER: return C_NUMBER;
            case K_STRING_START:
            case K_STRING_END:
            case K_STRING_CONTENT: return C_STRING;
            case K_COMMENT: return C_COMMENT;
            default: return -1;
        }
    }
};

bool is_content(const State& st, TSSymbol sym) {
    return sym < st.symbolKinds.size() && st.symbolKinds[sym] == K_STRING_CONTENT;
}

// One scan step at `wordPos`: colours the node found there; the next scan position.
int64_t python_step(PythonBlock& pb, const py::object& treeObj, const TSTree* tree, int64_t lineno,
                    int64_t wordPos, int64_t blockEnd) {
    State& st = pb.st;
    const uint32_t qs = static_cast<uint32_t>(2 * wordPos);
    TSNode node = st.finder.find(treeObj, tree, st.generation, qs, qs + 2);
    // What lies inside a string's content (an escape sequence, an f-string's
    // doubled brace) is content: the scan takes the content node instead, so
    // a content that begins with an escape is coloured whole, as one that
    // begins with a plain character is.
    if (!is_content(st, ts_node_symbol(node))) {
        const TSNode up = st.finder.answer_parent();
        if (!ts_node_is_null(up) && is_content(st, ts_node_symbol(up))) node = up;
    }
    TSPoint sp = ts_node_start_point(node), ep = ts_node_end_point(node);
    const int64_t startLine = sp.row, endLine = ep.row;
    const int64_t startCol = sp.column / 2, endCol = ep.column / 2;
    const int64_t startPos = ts_node_start_byte(node) / 2, endPos = ts_node_end_byte(node) / 2;
    const TSSymbol sym = ts_node_symbol(node);
    const bool content = is_content(st, sym);
    // Every position up to the node's next child gives this same node: pass them at once.
    const int64_t skip = std::max<int64_t>(wordPos + 1, st.finder.limit / 2);

    // A content on this line alone is coloured whole wherever the scan meets it.
    if (startLine == lineno && endLine == lineno && (wordPos == startPos || content)) {
        int c = pb.token_colour(sym, startCol, endCol);
        if (c >= 0) record_format(st, startCol, endCol - startCol, pb.colour(c));
        // A node that ends where it starts (an empty root) still moves the scan on.
        return std::max(endPos, wordPos + 1);
    }
    if (!content) return skip;
    if (startLine == lineno && endLine > lineno) {
        record_format(st, startCol, st.blen - 1 - startCol, pb.colour(C_STRING));
        return blockEnd;
    }
    if (startLine < lineno && lineno < endLine) {
        record_format(st, 0, st.blen - 1, pb.colour(C_STRING));
        return blockEnd;
    }
    if (startLine < lineno && endLine == lineno) {
        record_format(st, 0, endCol, pb.colour(C_STRING));
        return std::max(endPos, wordPos + 1);
    }
    return skip;
}

// Colours the current block from the syntax tree: walks it from its first
// character, looking up the smallest node at each scan position.
void highlight_python(const Names& n, py::handle self, State& st, py::handle blockText, bool inLoop) {
    vireo::arg_str(blockText, "blockText");
    if (!st.block || st.block.is_none()) return;
    State::LoopReads& reads = st.loopReads;
    if (!inLoop || !reads.valid) {
        reads.valid = false;
        reads.tree = attr0(self, "syntaxTree");
        reads.kwlist = attr0(self, "kwlist");
        reads.builtins = attr0(self, "builtinList");
        reads.scheme = vireo::attr_or_none(self, "_scheme");  // (gone: no colours)
        reads.valid = inLoop;
    }
    const py::object treeObj = reads.tree;
    if (treeObj.is_none()) return;
    // The tree the lookups last searched is known (a Tree object keeps its tree).
    const TSTree* tree = treeObj.ptr() == st.finder.treeRef.ptr() && st.finder.tree
                             ? st.finder.tree
                             : unwrap<TSTree>(treeObj, vireo::ts::kTreeCapsule, "a Tree");
    prepare_language(st, ts_tree_language(tree));

    ensure_block_info(st);
    const int64_t lineno = block_number(st);
    int64_t wordPos = st.bpos;
    const int64_t blockEnd = st.bpos + st.blen - 1;
    if (wordPos >= blockEnd) return;

    PythonBlock pb{st, n, reads.kwlist, reads.builtins, reads.scheme, UnitSlicer(blockText)};
    // The scheme is read for every block; its colours are resolved once per
    // formatting loop unless another scheme object comes in between.
    if (st.cachedEpoch != st.loopEpoch || !st.cachedScheme || st.cachedScheme.ptr() != pb.scheme.ptr()) {
        st.cachedEpoch = st.loopEpoch;
        st.cachedScheme = pb.scheme;
        for (auto& c : st.cachedIdx) c = -1;
    }
    bool first = true;
    while (wordPos < blockEnd) {
        wordPos = python_step(pb, treeObj, tree, lineno, wordPos, blockEnd);
        if (first) {
            // Formatting this block again (a batch chunk starts on the block
            // the previous one ended on) resumes from its first lookup.
            st.finder.checkpoint();
            first = false;
        }
    }
}

void python_init(const Names& n, py::object self, py::object scheme, py::object document) {
    check_document(document, scheme);  // first: the order of the arguments is named
    check_colour_scheme(n, scheme);
    n.QTreeSitterColorizer.attr("__init__")(self, n.python_parser(), scheme, document);
    py::module_ builtins = py::module_::import("builtins");
    py::set builtinList;
    for (py::handle name : builtins.attr("dir")(builtins)) {
        py::str s = py::reinterpret_borrow<py::str>(name);
        if (!truthy(s.attr("startswith")("_"))) builtinList.add(name);
    }
    builtinList.add(py::str("super"));
    builtinList.add(py::str("self"));
    py::set kwlist;
    for (py::handle k : py::module_::import("keyword").attr("kwlist"))
        if (!contains(builtinList, k)) kwlist.add(k);
    self.attr("kwlist") = kwlist;
    self.attr("builtinList") = builtinList;
}

void python_set_scheme(const Names& n, py::object self, py::object scheme) {
    check_colour_scheme(n, scheme);
    set_scheme(self, scheme);
}

py::int_ lookup_moves(py::object self) { return py::int_(state_of(self)->finder.moves); }

void python_highlight_block(const Names& n, py::object self, py::object blockText) {
    StateRef st = state_of(self);
    highlight_python(n, self, *st, blockText);
}

}  // namespace vireo::colorizer
