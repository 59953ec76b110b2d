// vireo.codeeditor.colorizer: the block-format highlighting engine (QColorizer),
// the tree-sitter highlighter (QTreeSitterColorizer) and the Python-source
// highlighter (PythonColorizer).
//
// The per-character work is C++: formats recorded with setFormat are kept as
// indices into a small table of interned QTextCharFormat objects, runs are
// built in C++ and only the resulting format ranges cross into Qt.  Syntax
// trees are handled through the tree-sitter C API; the parser, tree and
// language objects come from the package's binding `_treesitter`, whose
// objects are unwrapped through their `_capsule` attribute.
#include <vireo/py.hpp>

#include <tree_sitter/api.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace py = pybind11;
using vireo::ClassBuilder;

namespace {

constexpr const char* kParserCapsule = "vireo.treesitter.TSParser";
constexpr const char* kTreeCapsule = "vireo.treesitter.TSTree";
constexpr const char* kStateCapsule = "vireo.codeeditor.colorizer.state";

// ---------------------------------------------------------------------------
// Qt names and helpers shared by the classes of one module instance
// ---------------------------------------------------------------------------

struct Names {
    py::object QObject, QTimer, QTextCharFormat, QTextBlock, QColor, QFont, QTextLayout, FormatRange;
    py::object QTextDocumentCursor;
    py::object Tree;           // _treesitter.Tree
    py::object python_parser;  // _treesitter.python_parser
    py::object End, MoveAnchor;
    py::object weakref;
    py::object pyHighlight;  // PythonColorizer.highlightBlock as built here
};
void python_highlight_block(py::handle self, const Names& N, py::handle blockText);

// UTF-16 length of a Python text.
Py_ssize_t utf16_len(PyObject* s) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (PyUnicode_KIND(s) != PyUnicode_4BYTE_KIND) return n;
    const Py_UCS4* d = PyUnicode_4BYTE_DATA(s);
    Py_ssize_t extra = 0;
    for (Py_ssize_t i = 0; i < n; ++i) extra += d[i] > 0xFFFF;
    return n + extra;
}

// Appends a Python text to a UTF-16 buffer.
void append_utf16(std::u16string& out, PyObject* s) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    out.reserve(out.size() + static_cast<size_t>(n) + 8);
    if (kind == PyUnicode_1BYTE_KIND) {
        const Py_UCS1* d = static_cast<const Py_UCS1*>(data);
        for (Py_ssize_t i = 0; i < n; ++i) out.push_back(d[i]);
    } else if (kind == PyUnicode_2BYTE_KIND) {
        const Py_UCS2* d = static_cast<const Py_UCS2*>(data);
        out.append(reinterpret_cast<const char16_t*>(d), static_cast<size_t>(n));
    } else {
        const Py_UCS4* d = static_cast<const Py_UCS4*>(data);
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_UCS4 c = d[i];
            if (c > 0xFFFF) {
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
    }
}

// The UTF-16 column just after the last line feed of `s`, or -1 without one.
Py_ssize_t utf16_tail_after_newline(PyObject* s) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    Py_ssize_t last = PyUnicode_FindChar(s, '\n', 0, n, -1);
    if (last == -2) throw py::error_already_set();
    if (last < 0) return -1;
    py::object tail = py::reinterpret_steal<py::object>(PyUnicode_Substring(s, last + 1, n));
    if (!tail) throw py::error_already_set();
    return utf16_len(tail.ptr());
}

// ---------------------------------------------------------------------------
// Descendant lookup with memory
// ---------------------------------------------------------------------------

// Gives the same node as ts_node_descendant_for_byte_range(root, s, e) for
// queries whose start never decreases, without rescanning from the root: the
// path to the last answer is kept and the scan resumes from it.  A query that
// goes backwards, or a new tree, starts again from the root.
struct Finder {
    py::object treeRef;
    const TSTree* tree = nullptr;
    uint64_t generation = 0;
    TSTreeCursor cur{};
    bool live = false;
    std::vector<TSNode> path;
    uint32_t lastStart = 0;
    // The last answer was path[size - 2]: path.back() (where the cursor
    // stands) is the child at which the scan stopped, the first one after the
    // gap the query fell in, or the last child.  Keeping it lets the next
    // query in the same node go on from there instead of from its first child.
    bool gapTail = false;

    // Checkpoint: the state after the first query of the last block, so that
    // formatting that block again (a batch chunk starts on the block the
    // previous one ended on) does not start from the root.
    TSTreeCursor ckCur{};
    bool ckLive = false;
    std::vector<TSNode> ckPath;
    uint32_t ckStart = 0;
    bool ckGapTail = false;

    ~Finder() { clear(); }
    void drop_checkpoint() {
        if (ckLive) ts_tree_cursor_delete(&ckCur);
        ckLive = false;
        ckPath.clear();
    }
    void checkpoint() {
        drop_checkpoint();
        if (!live) return;
        ckCur = ts_tree_cursor_copy(&cur);
        ckLive = true;
        ckPath = path;
        ckStart = lastStart;
        ckGapTail = gapTail;
    }
    bool restore(uint32_t s) {
        if (!ckLive || !live || s < ckStart) return false;
        ts_tree_cursor_delete(&cur);
        cur = ts_tree_cursor_copy(&ckCur);
        path = ckPath;
        lastStart = ckStart;
        gapTail = ckGapTail;
        return true;
    }
    void clear() {
        drop_checkpoint();
        if (live) ts_tree_cursor_delete(&cur);
        live = false;
        path.clear();
        gapTail = false;
        tree = nullptr;
        treeRef = py::object();
    }
    void reset(const py::object& ref, const TSTree* t, uint64_t gen) {
        drop_checkpoint();
        if (live) ts_tree_cursor_delete(&cur);
        TSNode root = ts_tree_root_node(t);
        cur = ts_tree_cursor_new(root);
        live = true;
        path.assign(1, root);
        gapTail = false;
        treeRef = ref;
        tree = t;
        generation = gen;
        lastStart = 0;
    }
    static bool ends_ok(TSNode n, uint32_t s, uint32_t e) {
        uint32_t end = ts_node_end_byte(n);
        return end >= e && end > s;
    }
    // Cursor on path.back(): the first node from it on (it and its next
    // siblings) whose end reaches the range decides.  1: it also starts at or
    // before the range start (descend into it); 0: it starts after the range
    // start (stop; `breakStart` is its start); -1: no sibling is left.
    int scan_from(uint32_t s, uint32_t e) {
        for (;;) {
            TSNode c = path.back();
            if (ends_ok(c, s, e)) {
                uint32_t cs = ts_node_start_byte(c);
                if (cs <= s) return 1;
                breakStart = cs;
                return 0;
            }
            if (!ts_tree_cursor_goto_next_sibling(&cur)) return -1;
            path.back() = ts_tree_cursor_current_node(&cur);
        }
    }
    uint32_t breakStart = UINT32_MAX;
    // After find(): every query [s', s' + 2) with s <= s' and s' + 2 <= limit
    // gives the same node (it lies in the gap before the node's next child).
    uint32_t limit = 0;

    TSNode done() {
        TSNode n = gapTail ? path[path.size() - 2] : path.back();
        limit = std::min(breakStart, ts_node_end_byte(n));
        return n;
    }

    TSNode find(const py::object& ref, const TSTree* t, uint64_t gen, uint32_t s, uint32_t e) {
        if (!live || t != tree || gen != generation || ref.ptr() != treeRef.ptr())
            reset(ref, t, gen);
        else if (s < lastStart && !restore(s))
            reset(ref, t, gen);
        lastStart = s;
        breakStart = UINT32_MAX;
        if (gapTail) {
            // Still in the gap before the kept child: the same answer.
            TSNode c = path.back(), p = path[path.size() - 2];
            uint32_t cs = ts_node_start_byte(c);
            if (s < cs && ts_node_start_byte(p) <= s && ends_ok(p, s, e)) {
                breakStart = cs;
                return done();
            }
            gapTail = false;
        }
        size_t k = path.size() - 1;
        while (k > 0 && !(ts_node_start_byte(path[k]) <= s && ends_ok(path[k], s, e))) --k;
        if (k + 1 < path.size()) {
            while (path.size() > k + 2) {
                ts_tree_cursor_goto_parent(&cur);
                path.pop_back();
            }
            // The cursor stands on the old path's child of path[k], which no
            // longer reaches the range; its earlier siblings end before it.
            int found = -1;
            if (ts_tree_cursor_goto_next_sibling(&cur)) {
                path.back() = ts_tree_cursor_current_node(&cur);
                found = scan_from(s, e);
            }
            if (found != 1) {
                gapTail = true;
                return done();
            }
        }
        while (ts_tree_cursor_goto_first_child(&cur)) {
            path.push_back(ts_tree_cursor_current_node(&cur));
            if (scan_from(s, e) != 1) {
                gapTail = true;
                break;
            }
        }
        return done();
    }
};

// ---------------------------------------------------------------------------
// Per-highlighter C++ state (kept in a capsule attribute of the object)
// ---------------------------------------------------------------------------

// UTF-16 text with a gap at the last edit: an edit moves only the text
// between the previous edit and this one, never the whole document.
struct GapText {
    std::vector<char16_t> buf;
    size_t gapStart = 0, gapEnd = 0;

    size_t size() const { return buf.size() - (gapEnd - gapStart); }
    void clear() {
        buf.clear();
        buf.shrink_to_fit();
        gapStart = gapEnd = 0;
    }
    void assign(const std::u16string& text) {
        size_t spare = 4096 + text.size() / 16;
        buf.assign(text.size() + spare, u'\0');
        std::copy(text.begin(), text.end(), buf.begin());
        gapStart = text.size();
        gapEnd = buf.size();
    }
    void move_gap(size_t p) {
        if (p < gapStart) {
            size_t n = gapStart - p;
            std::copy_backward(buf.begin() + static_cast<std::ptrdiff_t>(p),
                               buf.begin() + static_cast<std::ptrdiff_t>(gapStart),
                               buf.begin() + static_cast<std::ptrdiff_t>(gapEnd));
            gapStart -= n;
            gapEnd -= n;
        } else if (p > gapStart) {
            size_t n = p - gapStart;
            std::copy(buf.begin() + static_cast<std::ptrdiff_t>(gapEnd),
                      buf.begin() + static_cast<std::ptrdiff_t>(gapEnd + n),
                      buf.begin() + static_cast<std::ptrdiff_t>(gapStart));
            gapStart += n;
            gapEnd += n;
        }
    }
    // Replaces `count` units at `pos` (both within the text) by `text`.
    void replace(size_t pos, size_t count, const std::u16string& text) {
        move_gap(pos);
        gapEnd += count;
        if (gapEnd - gapStart < text.size()) {
            size_t tail = buf.size() - gapEnd;
            size_t spare = text.size() + 4096 + size() / 16;
            std::vector<char16_t> grown(gapStart + spare + tail);
            std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(gapStart), grown.begin());
            std::copy(buf.begin() + static_cast<std::ptrdiff_t>(gapEnd), buf.end(),
                      grown.end() - static_cast<std::ptrdiff_t>(tail));
            buf.swap(grown);
            gapEnd = buf.size() - tail;
        }
        std::copy(text.begin(), text.end(), buf.begin() + static_cast<std::ptrdiff_t>(gapStart));
        gapStart += text.size();
    }
    // The contiguous run of text from `pos` on (pos < size()).  A run never
    // ends between the two halves of a surrogate pair: the gap moves out of
    // the way first.
    const char16_t* chunk(size_t pos, size_t* len) {
        if (pos < gapStart) {
            if (gapEnd < buf.size() && (buf[gapStart - 1] & 0xFC00) == 0xD800) move_gap(size());
            if (pos < gapStart) {
                *len = gapStart - pos;
                return buf.data() + pos;
            }
        }
        *len = size() - pos;
        return buf.data() + gapEnd + (pos - gapStart);
    }
};

enum Kind { K_NONE = 0, K_IDENT, K_INTEGER, K_STRING_START, K_STRING_END, K_STRING_CONTENT, K_COMMENT };
enum Colour { C_DEFINITION = 0, C_KEYWORD, C_BUILTIN, C_NORMAL, C_NUMBER, C_STRING, C_COMMENT, C_COUNT };
const char* const kColourFields[C_COUNT] = {"definitionColor", "keywordColor", "builtinColor", "normalColor",
                                            "numberColor",     "stringColor",  "commentColor"};

struct State {
    // Interned formats; entry 0 is the default format.
    std::vector<py::object> fmts;
    struct ColourEntry {
        py::object colour;    // the QColor object (kept alive: its address is the key)
        py::object snapshot;  // its value when the format was made
        uint32_t index;
    };
    std::unordered_map<PyObject*, ColourEntry> colours;

    std::vector<uint32_t> changes;  // one format index per position of the current block

    py::object block;  // _currentBlock
    bool infoValid = false;
    int64_t bpos = 0, blen = 0, bnum = -1;

    bool detached = false;

    // Syntax tree
    uint64_t generation = 0;  // bumped by every tree edit or replacement
    Finder finder;
    bool havePending = false;  // changed ranges of the last re-parse, as positions
    int64_t pendFrom = 0, pendTo = 0;

    // Language tables for the Python highlighter
    const TSLanguage* lang = nullptr;
    std::vector<py::object> symbolNames;
    std::vector<uint8_t> symbolKinds;
    std::vector<uint8_t> symbolDefinition;  // "def" / "class"

    std::vector<py::object> rangePool;  // reusable QTextLayout.FormatRange objects

    // Scheme colours resolved during one formatting loop.
    uint64_t loopEpoch = 1, cachedEpoch = 0;
    py::object cachedScheme;
    int64_t cachedIdx[C_COUNT];

    // Read callback buffer
    std::u16string readBuf;
    // The text the parser reads (every block followed by a line feed), in
    // UTF-16, kept in step with the edit records; rebuilt from the document
    // whenever it no longer matches the document's length.
    GapText mirror;
    bool mirrorValid = false;
    py::object readBlock;
    int64_t readRow = -1;
};

State& state_of(py::handle self) {
    PyObject* cap = PyObject_GetAttrString(self.ptr(), "_p_native");
    if (!cap) {
        PyErr_Clear();
        vireo::raise(PyExc_RuntimeError, "the highlighter was not initialised (its __init__ was not called)");
    }
    py::object holder = py::reinterpret_steal<py::object>(cap);
    void* p = PyCapsule_GetPointer(cap, kStateCapsule);
    if (!p) {
        PyErr_Clear();
        vireo::raise(PyExc_RuntimeError, "the highlighter's native state is missing");
    }
    return *static_cast<State*>(p);
}

py::object make_state_capsule() {
    State* st = new State();
    PyObject* cap = PyCapsule_New(st, kStateCapsule, [](PyObject* c) {
        State* s = static_cast<State*>(PyCapsule_GetPointer(c, kStateCapsule));
        if (!s) {
            PyErr_Clear();
            return;
        }
        delete s;
    });
    if (!cap) {
        delete st;
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(cap);
}

bool truthy(py::handle o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

bool py_equal(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

int64_t to_i64(py::handle o) {
    long long v = PyLong_AsLongLong(o.ptr());
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Calls a method without arguments the fast way (no bound method object);
// `name` is an interned string that lives for the process.
py::object call0n(py::handle obj, PyObject* name) {
    PyObject* args[1] = {obj.ptr()};
    PyObject* r = PyObject_VectorcallMethod(name, args, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
#define call0(obj, name)                                                      \
    call0n(obj, [] {                                                          \
        static PyObject* interned = PyUnicode_InternFromString(name);         \
        return interned;                                                      \
    }())

void reset_format_table(State& st, const Names& N) {
    st.fmts.clear();
    st.colours.clear();
    st.fmts.push_back(N.QTextCharFormat());
}

// Index of a format equal to `fmt`, adding it when new.
uint32_t intern_format(State& st, const Names& N, const py::object& fmt) {
    if (st.fmts.empty()) reset_format_table(st, N);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (st.fmts[i].ptr() == fmt.ptr()) return static_cast<uint32_t>(i);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (py_equal(st.fmts[i], fmt)) return static_cast<uint32_t>(i);
    st.fmts.push_back(fmt);
    return static_cast<uint32_t>(st.fmts.size() - 1);
}

uint32_t colour_format(State& st, const Names& N, const py::object& colour) {
    if (st.fmts.empty()) reset_format_table(st, N);
    auto it = st.colours.find(colour.ptr());
    if (it != st.colours.end() && py_equal(it->second.snapshot, colour)) return it->second.index;
    py::object fmt = N.QTextCharFormat();
    fmt.attr("setForeground")(colour);
    uint32_t idx = intern_format(st, N, fmt);
    st.colours[colour.ptr()] = State::ColourEntry{colour, N.QColor(colour), idx};
    return idx;
}

// Format index for setFormat's third argument; a TypeError for anything else.
uint32_t format_index(State& st, const Names& N, const py::object& arg) {
    if (py::isinstance(arg, N.QFont)) {
        py::object fmt = N.QTextCharFormat();
        fmt.attr("setFont")(arg);
        return intern_format(st, N, fmt);
    }
    if (py::isinstance(arg, N.QColor)) return colour_format(st, N, arg);
    if (py::isinstance(arg, N.QTextCharFormat)) return intern_format(st, N, arg);
    PyErr_SetNone(PyExc_TypeError);
    throw py::error_already_set();
}

void record_format(State& st, int64_t start, int64_t count, uint32_t idx) {
    int64_t n = static_cast<int64_t>(st.changes.size());
    if (start < 0 || start >= n) return;
    int64_t end = std::min(start + count, n);
    for (int64_t i = start; i < end; ++i) st.changes[static_cast<size_t>(i)] = idx;
}

void ensure_block_info(State& st) {
    if (st.infoValid) return;
    st.bpos = to_i64(call0(st.block, "position"));
    st.blen = to_i64(call0(st.block, "length"));
    st.bnum = -1;
    st.infoValid = true;
}
int64_t block_number(State& st) {
    ensure_block_info(st);
    if (st.bnum < 0) st.bnum = to_i64(call0(st.block, "blockNumber"));
    return st.bnum;
}

// Collects the spans to mark dirty so that neighbouring blocks are marked in
// one call.
struct DirtySpans {
    py::object doc;
    int64_t start = -1, end = -1;
    void add(int64_t s, int64_t len) {
        if (start >= 0 && s == end) {
            end = s + len;
            return;
        }
        flush();
        start = s;
        end = s + len;
    }
    void flush() {
        if (start >= 0 && doc && !doc.is_none()) {
            int64_t s = start, l = end - start;
            start = end = -1;
            doc.attr("markContentsDirty")(s, l);
        }
        start = end = -1;
    }
};

// Turns the recorded formats of the current block into its layout's format
// ranges; true when the ranges were set.
bool apply_format_changes(State& st, const Names& N, DirtySpans& dirty) {
    py::object block = st.block;
    py::object layout = call0(block, "layout");
    if (layout.is_none()) return false;
    py::object preText = call0(layout, "preeditAreaText");
    int64_t preLen = PyUnicode_Check(preText.ptr()) ? utf16_len(preText.ptr()) : 0;
    int64_t preStart = 0;
    bool changed = false;
    py::list kept;
    if (preLen != 0) {
        preStart = to_i64(call0(layout, "preeditAreaPosition"));
        py::list old = call0(layout, "formats");
        for (py::handle r : old) {
            int64_t s = to_i64(r.attr("start")), l = to_i64(r.attr("length"));
            bool outside = s < preStart || s + l > preStart + preLen;
            if (!outside) kept.append(r);
        }
        if (py::len(kept) < py::len(old)) changed = true;
    }

    // Runs of equal, non-default entries.
    struct Run {
        int64_t start, length;
        uint32_t idx;
    };
    std::vector<Run> runs;
    const size_t n = st.changes.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && st.changes[i] == 0) ++i;
        if (i == n) break;
        size_t s = i;
        uint32_t f = st.changes[i];
        while (i < n && st.changes[i] == f) ++i;
        Run r{static_cast<int64_t>(s), static_cast<int64_t>(i - s), f};
        if (preLen != 0) {
            if (r.start >= preStart)
                r.start += preLen;
            else if (r.start + r.length >= preStart)
                r.length += preLen;
        }
        runs.push_back(r);
    }

    if (preLen == 0 && runs.empty()) {
        // Only then does it matter whether the block had ranges before.
        py::object old = call0(layout, "formats");
        if (py::len(old) > 0) changed = true;
    }
    if (!runs.empty()) changed = true;
    if (!changed) return false;

    py::list ranges = preLen != 0 ? kept : py::list();
    while (st.rangePool.size() < runs.size()) st.rangePool.push_back(N.FormatRange());
    static const char* kStart = "start";
    static const char* kLength = "length";
    static const char* kFormat = "format";
    for (size_t j = 0; j < runs.size(); ++j) {
        py::object& r = st.rangePool[j];
        r.attr(kStart) = py::int_(runs[j].start);
        r.attr(kLength) = py::int_(runs[j].length);
        r.attr(kFormat) = st.fmts[runs[j].idx];
        ranges.append(r);
    }
    layout.attr("setFormats")(ranges);
    ensure_block_info(st);
    dirty.add(st.bpos, st.blen);
    return true;
}

// The per-block loop.
void reformat_blocks(py::handle self, const Names& N, int64_t from, int64_t removed, int64_t added,
                     bool noPropagation) {
    State& st = state_of(self);
    py::object doc = self.attr("_document");
    if (doc.is_none()) return;
    py::object block = doc.attr("findBlock")(from);
    if (!truthy(call0(block, "isValid"))) return;
    py::object lastBlock = doc.attr("findBlock")(from + added + (removed > 0 ? 1 : 0));
    int64_t endPosition;
    if (truthy(call0(lastBlock, "isValid")))
        endPosition = to_i64(call0(lastBlock, "position")) + to_i64(call0(lastBlock, "length"));
    else
        endPosition = to_i64(doc.attr("characterCount")());

    if (st.fmts.empty() || st.fmts.size() > 256) reset_format_table(st, N);
    st.loopEpoch++;
    py::object hookImpl = py::getattr(py::type::of(self), "highlightBlock", py::none());
    const bool builtinHook = N.pyHighlight && hookImpl.ptr() == N.pyHighlight.ptr();
    DirtySpans dirty;
    dirty.doc = doc;
    bool propagate = false;
    int64_t nextNumber = -1;
    py::object highlight_name = py::str("highlightBlock");
    try {
        for (;;) {
            if (!truthy(call0(block, "isValid"))) break;
            int64_t pos = to_i64(call0(block, "position"));
            if (!(pos < endPosition || (propagate && !noPropagation))) break;
            // With propagation off the user states cannot change what is
            // formatted: they are not read then.
            int64_t stateBefore = noPropagation ? 0 : to_i64(call0(block, "userState"));
            int64_t len = to_i64(call0(block, "length"));
            st.block = block;
            st.infoValid = true;
            st.bpos = pos;
            st.blen = len;
            st.bnum = nextNumber;  // -1 until some hook asked for a block number
            st.changes.assign(static_cast<size_t>(std::max<int64_t>(len, 0)), 0u);
            py::object text = call0(block, "text");
            if (builtinHook)
                python_highlight_block(self, N, text);
            else
                self.attr(highlight_name)(text);
            if (st.detached) {
                // The hook detached the highlighter (or the document is gone):
                // nothing of that document may be touched any more.
                dirty.doc = py::object();
                break;
            }
            if (st.block.ptr() != block.ptr()) {
                // The hook replaced _currentBlock: apply to the block it names.
                ensure_block_info(st);
            }
            nextNumber = (st.block.ptr() == block.ptr() && st.bnum >= 0) ? st.bnum + 1 : -1;
            bool applied = apply_format_changes(st, N, dirty);
            int64_t stateAfter = noPropagation ? 0 : to_i64(call0(block, "userState"));
            propagate = applied || stateAfter != stateBefore;
            block = call0(block, "next");
        }
    } catch (...) {
        try {
            dirty.flush();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    st.changes.clear();
    dirty.flush();
}

// ---------------------------------------------------------------------------
// tree-sitter glue
// ---------------------------------------------------------------------------

template <class T>
T* unwrap(py::handle obj, const char* attr, const char* capsuleName, const char* what) {
    PyObject* cap = PyObject_GetAttrString(obj.ptr(), attr);
    if (!cap) {
        PyErr_Clear();
        vireo::raise(PyExc_TypeError, std::string(what) + " of vireo.codeeditor._treesitter expected, not " +
                                          vireo::type_name(obj));
    }
    py::object holder = py::reinterpret_steal<py::object>(cap);
    void* p = PyCapsule_GetPointer(cap, capsuleName);
    if (!p) {
        PyErr_Clear();
        vireo::raise(PyExc_TypeError, std::string(what) + " of vireo.codeeditor._treesitter expected, not " +
                                          vireo::type_name(obj));
    }
    return static_cast<T*>(p);
}

// Wraps a tree produced here into a binding Tree (which takes a copy).
py::object wrap_tree(const Names& N, TSTree* t) {
    py::capsule cap(static_cast<void*>(t), kTreeCapsule);
    py::object result;
    try {
        result = N.Tree.attr("_from_capsule")(cap);
    } catch (...) {
        ts_tree_delete(t);
        throw;
    }
    ts_tree_delete(t);
    return result;
}

struct ReadPayload {
    py::handle self;
    State* st;
    // Lines already read during this parse (the document does not change
    // while it runs): the parser comes back to a line once per reused node.
    bool useMethod;  // `read` is overridden: call it through Python
    py::object readMethod;
    py::object lastBytes;
    std::unique_ptr<py::error_already_set> error;
};

// Fills st.readBuf with the UTF-16 text of block `row` and a line feed;
// false when there is no such block.
bool load_line(State& st, py::handle self, int64_t row) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return false;
    py::object block;
    if (st.readBlock && row == st.readRow + 1)
        block = st.readBlock.attr("next")();
    else
        block = doc.attr("findBlockByNumber")(row);
    if (!truthy(block.attr("isValid")())) {
        st.readBlock = py::object();
        st.readRow = -1;
        return false;
    }
    st.readBlock = block;
    st.readRow = row;
    py::object text = block.attr("text")();
    st.readBuf.clear();
    append_utf16(st.readBuf, text.ptr());
    st.readBuf.push_back(u'\n');
    return true;
}

const char* ts_read(void* payload, uint32_t byte_index, TSPoint position, uint32_t* bytes_read) {
    auto* p = static_cast<ReadPayload*>(payload);
    *bytes_read = 0;
    if (p->error) return "";
    try {
        if (p->useMethod) {
            py::object r = p->readMethod(py::int_(byte_index), py::make_tuple(position.row, position.column));
            if (r.is_none()) return "";
            if (!PyBytes_Check(r.ptr()))
                vireo::raise(PyExc_TypeError, "read must return bytes or None, not " + vireo::type_name(r));
            p->lastBytes = r;
            *bytes_read = static_cast<uint32_t>(PyBytes_GET_SIZE(r.ptr()) & ~static_cast<Py_ssize_t>(1));
            return PyBytes_AS_STRING(r.ptr());
        }
        // Byte b of the parser's text is position b / 2 of the document.
        GapText& text = p->st->mirror;
        size_t pos = byte_index / 2;
        if (pos >= text.size()) return "";
        size_t len = 0;
        const char16_t* data = text.chunk(pos, &len);
        *bytes_read = static_cast<uint32_t>(std::min<size_t>(len * 2, UINT32_MAX & ~1u));
        return reinterpret_cast<const char*>(data);
    } catch (py::error_already_set& e) {
        p->error = std::make_unique<py::error_already_set>(std::move(e));
    }
    return "";
}

// Rebuilds the parser's text from the document.
void rebuild_mirror(State& st, const py::object& doc) {
    st.mirror.clear();
    st.mirrorValid = false;
    py::object raw = py::hasattr(doc, "toRawText") ? doc.attr("toRawText")() : doc.attr("toPlainText")();
    std::u16string text;
    append_utf16(text, raw.ptr());
    for (char16_t& c : text)
        if (c == 0x2029) c = u'\n';
    text.push_back(u'\n');
    st.mirror.assign(text);
    st.mirrorValid = true;
}

// Applies one edit record to the parser's text; rebuilds it when the record
// and the text disagree (an edit made outside the document's recording scope).
void sync_mirror(State& st, const py::object& doc, int64_t start, int64_t oldEnd, int64_t newEnd,
                 const py::object& added) {
    bool ok = st.mirrorValid && PyUnicode_Check(added.ptr()) && 0 <= start && start <= oldEnd &&
              oldEnd < static_cast<int64_t>(st.mirror.size());
    if (ok) {
        std::u16string text;
        append_utf16(text, added.ptr());
        ok = static_cast<int64_t>(text.size()) == newEnd - start;
        if (ok) st.mirror.replace(static_cast<size_t>(start), static_cast<size_t>(oldEnd - start), text);
    }
    if (!ok || static_cast<int64_t>(st.mirror.size()) != to_i64(doc.attr("characterCount")()))
        rebuild_mirror(st, doc);
}

// Parses the document through `read`; `old` may be null.
TSTree* parse_document(py::handle self, const Names& N, State& st, TSParser* parser, const TSTree* old,
                       const py::object& readFn) {
    ReadPayload payload;
    payload.self = self;
    payload.st = &st;
    py::object clsRead = py::getattr(py::type::of(self), "read", py::none());
    payload.useMethod = clsRead.ptr() != readFn.ptr();
    if (payload.useMethod)
        payload.readMethod = self.attr("read");
    else if (!st.mirrorValid)
        rebuild_mirror(st, self.attr("_document"));
    st.readBlock = py::object();
    st.readRow = -1;
    TSInput input{&payload, ts_read, TSInputEncodingUTF16LE, nullptr};
    TSTree* result = ts_parser_parse(parser, old, input);
    st.readBlock = py::object();
    st.readRow = -1;
    if (payload.error) {
        if (result) ts_tree_delete(result);
        ts_parser_reset(parser);
        throw std::move(*payload.error);
    }
    if (!result) vireo::raise(PyExc_ValueError, "the parser gave no tree (has it a language?)");
    return result;
}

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

// PythonColorizer.highlightBlock
void python_highlight_block(py::handle self, const Names& N, py::handle blockText) {
    vireo::arg_str(blockText, "blockText");
    State& st = state_of(self);
    if (!st.block || st.block.is_none()) return;
    py::object treeObj = self.attr("syntaxTree");
    if (treeObj.is_none()) return;
    TSTree* tree = unwrap<TSTree>(treeObj, "_capsule", kTreeCapsule, "a Tree");
    prepare_language(st, ts_tree_language(tree));

    ensure_block_info(st);
    const int64_t lineno = block_number(st);
    int64_t wordPos = st.bpos;
    const int64_t blockEnd = st.bpos + st.blen - 1;
    if (wordPos >= blockEnd) return;

    py::object kwlist = self.attr("kwlist");
    py::object builtins = self.attr("builtinList");
    // The scheme is read for every block; its colours are resolved once per
    // formatting loop unless another scheme object comes in between.
    py::object scheme = self.attr("_scheme");
    if (st.cachedEpoch != st.loopEpoch || !st.cachedScheme || st.cachedScheme.ptr() != scheme.ptr()) {
        st.cachedEpoch = st.loopEpoch;
        st.cachedScheme = scheme;
        for (auto& c : st.cachedIdx) c = -1;
    }
    int64_t* colourIdx = st.cachedIdx;
    auto colour = [&](int c) -> uint32_t {
        if (colourIdx[c] < 0) colourIdx[c] = colour_format(st, N, scheme.attr(kColourFields[c]));
        return static_cast<uint32_t>(colourIdx[c]);
    };
    // Identifier text by UTF-16 columns (the text itself counts code points).
    const bool wide = PyUnicode_KIND(blockText.ptr()) == PyUnicode_4BYTE_KIND;
    std::vector<Py_ssize_t> unitToIndex;
    auto slice = [&](int64_t a, int64_t b) -> py::object {
        Py_ssize_t len = PyUnicode_GET_LENGTH(blockText.ptr());
        if (wide) {
            if (unitToIndex.empty()) {
                const Py_UCS4* d = PyUnicode_4BYTE_DATA(blockText.ptr());
                for (Py_ssize_t i = 0; i < len; ++i) {
                    unitToIndex.push_back(i);
                    if (d[i] > 0xFFFF) unitToIndex.push_back(i + 1);
                }
                unitToIndex.push_back(len);
            }
            auto at = [&](int64_t u) -> Py_ssize_t {
                if (u < 0) return 0;
                if (u >= static_cast<int64_t>(unitToIndex.size())) return len;
                return unitToIndex[static_cast<size_t>(u)];
            };
            a = at(a);
            b = at(b);
        }
        PyObject* s = PyUnicode_Substring(blockText.ptr(), std::max<int64_t>(0, std::min<int64_t>(a, len)),
                                          std::max<int64_t>(0, std::min<int64_t>(b, len)));
        if (!s) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(s);
    };

    bool first = true;
    while (wordPos < blockEnd) {
        uint32_t qs = static_cast<uint32_t>(2 * wordPos);
        TSNode node = st.finder.find(treeObj, tree, st.generation, qs, qs + 2);
        if (first) {
            st.finder.checkpoint();
            first = false;
        }
        TSPoint sp = ts_node_start_point(node), ep = ts_node_end_point(node);
        int64_t startLine = sp.row, endLine = ep.row;
        int64_t startCol = sp.column / 2, endCol = ep.column / 2;
        int64_t startPos = ts_node_start_byte(node) / 2, endPos = ts_node_end_byte(node) / 2;
        TSSymbol sym = ts_node_symbol(node);
        uint8_t kind = sym < st.symbolKinds.size() ? st.symbolKinds[sym] : static_cast<uint8_t>(K_NONE);

        if (startLine == lineno && endLine == lineno && wordPos == startPos) {
            int c = -1;
            py::handle typeName = sym < st.symbolNames.size() ? st.symbolNames[sym] : py::handle();
            if (typeName && contains(kwlist, typeName)) {
                c = st.symbolDefinition[sym] ? C_DEFINITION : C_KEYWORD;
            } else if (kind == K_IDENT) {
                c = contains(builtins, slice(startCol, endCol)) ? C_BUILTIN : C_NORMAL;
            } else if (kind == K_INTEGER) {
                c = C_NUMBER;
            } else if (kind == K_STRING_START || kind == K_STRING_END || kind == K_STRING_CONTENT) {
                c = C_STRING;
            } else if (kind == K_COMMENT) {
                c = C_COMMENT;
            }
            if (c >= 0) record_format(st, startCol, endCol - startCol, colour(c));
            // A node that ends where it starts (an empty root) still moves the scan on.
            wordPos = std::max(endPos, wordPos + 1);
        } else if (kind == K_STRING_CONTENT && startLine == lineno && endLine > lineno) {
            record_format(st, startCol, st.blen - 1 - startCol, colour(C_STRING));
            wordPos = blockEnd;
        } else if (kind == K_STRING_CONTENT && startLine < lineno && lineno < endLine) {
            record_format(st, 0, st.blen - 1, colour(C_STRING));
            wordPos = blockEnd;
        } else if (kind == K_STRING_CONTENT && startLine < lineno && endLine == lineno) {
            record_format(st, 0, endCol, colour(C_STRING));
            wordPos = std::max(endPos, wordPos + 1);
        } else {
            // Every position up to the node's next child gives this same node
            // and so lands here again: pass them at once.
            wordPos = std::max<int64_t>(wordPos + 1, st.finder.limit / 2);
        }
    }
}

// ---------------------------------------------------------------------------
// Module body
// ---------------------------------------------------------------------------

py::object deep_copy_scheme(const Names& N, py::handle scheme) {
    py::object s = py::reinterpret_borrow<py::object>(scheme);
    if (s.is_none()) return s;
    py::object fields = py::getattr(py::type::of(s), "__match_args__", py::none());
    if (fields.is_none()) return py::module_::import("copy").attr("deepcopy")(s);
    py::list values;
    for (py::handle f : fields) {
        py::object v = s.attr(f);
        if (py::isinstance(v, N.QColor)) v = N.QColor(v);
        values.append(v);
    }
    return py::type::of(s)(*py::tuple(values));
}

void exec(py::module_ m) {
    auto N = std::make_shared<Names>();
    N->QObject = vireo::import_from(m, "..qt", "QObject");
    N->QTimer = vireo::import_from(m, "..qt", "QTimer");
    N->QTextCharFormat = vireo::import_from(m, "..qt", "QTextCharFormat");
    N->QTextBlock = vireo::import_from(m, "..qt", "QTextBlock");
    N->QColor = vireo::import_from(m, "..qt", "QColor");
    N->QFont = vireo::import_from(m, "..qt", "QFont");
    N->QTextLayout = vireo::import_from(m, "..qt", "QTextLayout");
    N->QTextDocumentCursor = vireo::import_from(m, "..caretkit", "QTextDocumentCursor");
    py::object QTextEditChange = vireo::import_from(m, "..document", "QTextEditChange");
    py::object QTextDocumentEx = vireo::import_from(m, "..document", "QTextDocumentEx");
    py::object QCodeScheme = vireo::import_from(m, ".scheme", "QCodeScheme");
    N->Tree = vireo::import_from(m, "._treesitter", "Tree");
    N->python_parser = vireo::import_from(m, "._treesitter", "python_parser");
    py::object re = py::module_::import("re");
    N->FormatRange = N->QTextLayout.attr("FormatRange");
    N->End = N->QTextDocumentCursor.attr("MoveOperation").attr("End");
    N->MoveAnchor = N->QTextDocumentCursor.attr("MoveMode").attr("MoveAnchor");
    N->weakref = py::module_::import("weakref").attr("ref");
    m.attr("QTextEditChange") = QTextEditChange;
    m.attr("QTextDocumentEx") = QTextDocumentEx;
    m.attr("QCodeScheme") = QCodeScheme;
    m.attr("QTextDocumentCursor") = N->QTextDocumentCursor;
    py::object blankProg = re.attr("compile")(py::str("\\s+"));

    // ---------------------------------------------------------------- QColorizer
    ClassBuilder b(m, "QColorizer", py::make_tuple(N->QObject),
                   py::str("Highlighting engine that keeps the character formats of a document's blocks "
                           "up to date, at once for short changes and in timed batches for long ones."));
    b.attr("HIGHLIGHT_BATCH_CHARACTERS", py::int_(50000));
    b.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL", py::int_(5));

    b.method(
        "__init__",
        [N](py::object self, py::object scheme, py::object document) {
            N->QObject.attr("__init__")(self);
            self.attr("_p_native") = make_state_capsule();
            State& st = state_of(self);
            st.block = N->QTextBlock();
            reset_format_table(st, *N);
            self.attr("_scheme") = scheme;
            self.attr("_document") = document;
            self.attr("_inReformating") = py::bool_(false);
            self.attr("_timedRehighlightCursorStart") = py::none();
            self.attr("_timedRehighlightCursorEnd") = py::none();
            py::object timer = N->QTimer(self);
            self.attr("_timer") = timer;
            // Qt reaches the highlighter through guarded slots that hold it
            // weakly: no error reaches Qt, and no connection keeps it alive.
            py::object ref = N->weakref(self);
            auto forward = [ref](const char* name) {
                return vireo::slot<py::args>(name, [ref, name](py::args args) {
                    py::object obj = ref();
                    if (obj.is_none()) return;
                    obj.attr(name)(*args);
                });
            };
            timer.attr("timeout").attr("connect")(forward("_p_timedRehighlightCoroutine"));
            self.attr("_enabled") = py::bool_(true);
            py::object onChange = forward("_p_onTextEditChanged");
            py::object onDestroyed = forward("_p_unsetDocument");
            self.attr("_p_slots") = py::make_tuple(onChange, onDestroyed);
            document.attr("textEditChanged").attr("connect")(onChange);
            document.attr("destroyed").attr("connect")(onDestroyed);
            self.attr("_p_clearFormats")();
        },
        py::arg("self"), py::arg("scheme"), py::arg("document"));

    // _formatChanges and _currentBlock are views of the C++ state.
    b.property(
        "_formatChanges",
        [N](py::object self) {
            State& st = state_of(self);
            py::list out;
            for (uint32_t i : st.changes) out.append(st.fmts[i]);
            return out;
        },
        [N](py::object self, py::object value) {
            State& st = state_of(self);
            std::vector<uint32_t> v;
            for (py::handle f : value) {
                if (!py::isinstance(f, N->QTextCharFormat))
                    vireo::raise(PyExc_TypeError, "_formatChanges holds QTextCharFormat entries only");
                v.push_back(intern_format(st, *N, py::reinterpret_borrow<py::object>(f)));
            }
            st.changes = std::move(v);
        });
    b.property(
        "_currentBlock", [](py::object self) { return state_of(self).block; },
        [N](py::object self, py::object block) {
            if (!py::isinstance(block, N->QTextBlock)) vireo::type_error(block, "_currentBlock", "QTextBlock");
            State& st = state_of(self);
            st.block = block;
            st.infoValid = false;
        });

    b.property("syntaxTree", [](py::object) { return py::none(); });
    b.method("contentChanged", [](py::object, py::object) {
        PyErr_SetNone(PyExc_NotImplementedError);
        throw py::error_already_set();
    }, py::arg("self"), py::arg("change"));
    b.method("highlightBlock", [](py::object, py::object text) {
        vireo::arg_str(text, "blockText");
        PyErr_SetNone(PyExc_NotImplementedError);
        throw py::error_already_set();
    }, py::arg("self"), py::arg("blockText"));

    b.method("setEnabled", [](py::object self, py::object enable) {
        if (py_equal(enable, self.attr("_enabled"))) return;
        self.attr("_enabled") = enable;
        if (!truthy(enable))
            self.attr("_p_clearFormats")();
        else
            self.attr("rehighlight")();
    }, py::arg("self"), py::arg("enable"));
    b.method("isEnabled", [](py::object self) { return self.attr("_enabled"); });
    b.method("scheme", [N](py::object self) { return deep_copy_scheme(*N, self.attr("_scheme")); });
    b.method("setScheme", [](py::object self, py::object scheme) {
        self.attr("_scheme") = scheme;
        self.attr("rehighlight")();
    }, py::arg("self"), py::arg("scheme"));

    b.method("rehighlight", [N](py::object self) {
        if (!truthy(self.attr("_enabled"))) return;
        py::object doc = self.attr("_document");
        if (doc.is_none()) return;
        py::object cursor = N->QTextDocumentCursor(doc);
        if (to_i64(doc.attr("characterCount")()) > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
            self.attr("_timedRehighlightCursorStart") = cursor;
            py::object end = N->QTextDocumentCursor(doc);
            end.attr("movePosition")(N->End);
            self.attr("_timedRehighlightCursorEnd") = end;
            self.attr("_timer").attr("start")(self.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL"));
            return;
        }
        self.attr("_inReformating") = py::bool_(true);
        cursor.attr("beginEditBlock")();
        // Whatever a hook raises, the edit block is closed and the flag
        // cleared: an open edit block would silence the document and a set
        // flag would defer every later change for ever.
        try {
            int64_t from = to_i64(cursor.attr("position")());
            cursor.attr("movePosition")(N->End);
            int64_t to = to_i64(cursor.attr("position")());
            reformat_blocks(self, *N, from, 0, to - from, false);
        } catch (...) {
            try {
                cursor.attr("endEditBlock")();
            } catch (py::error_already_set&) {
            }
            self.attr("_inReformating") = py::bool_(false);
            throw;
        }
        cursor.attr("endEditBlock")();
        self.attr("_inReformating") = py::bool_(false);
    });

    b.method(
        "rehighlightBlocks",
        [N](py::object self, py::object from_, py::object removed_, py::object added_) {
            int64_t from = vireo::arg_int64(from_, "from_");
            int64_t removed = vireo::arg_int64(removed_, "charsRemoved");
            int64_t added = vireo::arg_int64(added_, "charsAdded");
            if (!truthy(self.attr("_enabled"))) return;
            py::object doc = self.attr("_document");
            if (doc.is_none()) return;
            if (truthy(self.attr("_inReformating"))) {
                // Retry in 100 ms on a timer owned by the highlighter, so the
                // retry dies with it.
                py::object timer = N->QTimer(self);
                timer.attr("setSingleShot")(true);
                py::object ref = N->weakref(self);
                py::object args = py::make_tuple(from_, removed_, added_);
                py::object fire = vireo::slot<>("_p_retryRehighlightBlocks", [ref, args]() {
                    py::object obj = ref();
                    if (obj.is_none()) return;
                    obj.attr("rehighlightBlocks")(*args);
                });
                timer.attr("timeout").attr("connect")(fire);
                timer.attr("timeout").attr("connect")(timer.attr("deleteLater"));
                timer.attr("start")(100);
                return;
            }
            py::object block = doc.attr("findBlock")(from);
            if (!truthy(block.attr("isValid")())) return;
            py::object lastBlock = doc.attr("findBlock")(from + added + (removed > 0 ? 1 : 0));
            int64_t endPosition;
            if (truthy(lastBlock.attr("isValid")()))
                endPosition = to_i64(lastBlock.attr("position")()) + to_i64(lastBlock.attr("length")());
            else
                endPosition = to_i64(doc.attr("characterCount")());
            int64_t blockPos = to_i64(block.attr("position")());
            if (endPosition - blockPos > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
                int64_t endPos = endPosition - 1;
                // A batch that has not started yet is widened, never replaced:
                // the span of the earlier change stays in it.
                py::object oldStart = self.attr("_timedRehighlightCursorStart");
                py::object oldEnd = self.attr("_timedRehighlightCursorEnd");
                if (!oldStart.is_none() && !oldEnd.is_none()) {
                    int64_t os = to_i64(oldStart.attr("position")());
                    int64_t oe = to_i64(oldEnd.attr("position")());
                    if (os < blockPos) {
                        py::object ob = doc.attr("findBlock")(os);
                        blockPos = truthy(ob.attr("isValid")()) ? to_i64(ob.attr("position")()) : 0;
                        block = doc.attr("findBlock")(blockPos);
                    }
                    endPos = std::max(endPos, oe);
                }
                py::object start = N->QTextDocumentCursor(block);
                py::object end = N->QTextDocumentCursor(doc);
                end.attr("setPosition")(endPos);
                self.attr("_timedRehighlightCursorStart") = start;
                self.attr("_timedRehighlightCursorEnd") = end;
                self.attr("_timer").attr("start")(self.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL"));
                return;
            }
            reformat_blocks(self, *N, from, removed, added, false);
        },
        py::arg("self"), py::arg("from_"), py::arg("charsRemoved"), py::arg("charsAdded"));

    b.method(
        "setFormat",
        [N](py::object self, py::object start, py::object count, py::object fmt) {
            State& st = state_of(self);
            uint32_t idx = format_index(st, *N, fmt);
            int64_t s = vireo::arg_int64(start, "start");
            int64_t c = vireo::arg_int64(count, "count");
            record_format(st, s, c, idx);
        },
        py::arg("self"), py::arg("start"), py::arg("count"), py::arg("colorOrFontOrFormat"));
    b.method("currentBlock", [](py::object self) { return state_of(self).block; });

    b.method("destroy", [](py::object self) {
        py::object doc = self.attr("_document");
        if (doc.is_none()) return;
        py::object slots = py::getattr(self, "_p_slots", py::none());
        if (!slots.is_none()) {
            try {
                doc.attr("textEditChanged").attr("disconnect")(slots[py::int_(0)]);
            } catch (py::error_already_set&) {
            }
            try {
                doc.attr("destroyed").attr("disconnect")(slots[py::int_(1)]);
            } catch (py::error_already_set&) {
            }
            self.attr("_p_slots") = py::none();
        }
        self.attr("_p_unsetDocument")();
    });

    std::function<void(py::object, py::object)> unsetDocument = [N](py::object self, py::object) {
        State& st = state_of(self);
        st.detached = true;
        self.attr("_document") = py::none();
        self.attr("_enabled") = py::bool_(false);
        self.attr("_inReformating") = py::bool_(false);
        self.attr("_timedRehighlightCursorStart") = py::none();
        self.attr("_timedRehighlightCursorEnd") = py::none();
        // Nothing may point into the document any more.
        st.block = N->QTextBlock();
        st.infoValid = false;
        st.readBlock = py::object();
        st.readRow = -1;
        st.mirror.clear();
        st.mirrorValid = false;
    };
    b.method("_p_unsetDocument", std::move(unsetDocument), py::arg("self"), py::arg("obj") = py::none());
    auto onTextEditChanged = [N](py::object self, py::object change) {
        State& st = state_of(self);
        st.havePending = false;
        self.attr("contentChanged")(change);
        int64_t start = to_i64(change.attr("startCharacter"));
        int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
        int64_t newEnd = to_i64(change.attr("newEndCharacter"));
        // Lengths in UTF-16 units, the unit of the offsets.
        int64_t removed = std::max<int64_t>(0, oldEnd - start);
        int64_t added = std::max<int64_t>(0, newEnd - start);
        if (st.havePending) {
            // The re-parse changed the syntax of text beyond the edit: format
            // that too.
            st.havePending = false;
            int64_t from = std::min(start, st.pendFrom);
            int64_t to = std::max(start + added, st.pendTo);
            added = to - from;
            removed = removed > 0 ? std::max<int64_t>(1, removed - (start - from)) : 0;
            start = from;
        }
        self.attr("rehighlightBlocks")(py::int_(start), py::int_(removed), py::int_(added));
    };
    b.method("_p_onTextEditChanged", onTextEditChanged, py::arg("self"), py::arg("change"));

    b.method("_p_clearFormats", [N](py::object self) {
        py::object doc = self.attr("_document");
        if (doc.is_none()) return;
        py::object cursor = N->QTextDocumentCursor(doc);
        cursor.attr("beginEditBlock")();
        int64_t dirtyFrom = -1, dirtyTo = -1;
        try {
            py::object block = doc.attr("begin")();
            while (truthy(block.attr("isValid")())) {
                {
                    // The layout wrapper must go before its block's wrapper
                    // (PySide2 ties the one to the other).
                    py::object layout = block.attr("layout")();
                    if (!layout.is_none()) {
                        py::object old = layout.attr("formats")();
                        if (py::len(old) > 0) {
                            layout.attr("clearFormats")();
                            int64_t p = to_i64(block.attr("position")());
                            int64_t l = to_i64(block.attr("length")());
                            if (dirtyFrom < 0) dirtyFrom = p;
                            dirtyTo = p + l;
                        }
                    }
                }
                block = block.attr("next")();
            }
            // Cleared blocks must be laid out and painted again.
            if (dirtyFrom >= 0) doc.attr("markContentsDirty")(dirtyFrom, dirtyTo - dirtyFrom);
        } catch (...) {
            try {
                cursor.attr("endEditBlock")();
            } catch (py::error_already_set&) {
            }
            throw;
        }
        cursor.attr("endEditBlock")();
    });

    b.method("_p_timedRehighlightCoroutine", [N](py::object self) {
        py::object doc = self.attr("_document");
        py::object timer = self.attr("_timer");
        if (!truthy(self.attr("_enabled")) || doc.is_none()) {
            timer.attr("stop")();
            return;
        }
        py::object cursor = self.attr("_timedRehighlightCursorStart");
        py::object endCursor = self.attr("_timedRehighlightCursorEnd");
        if (cursor.is_none() || endCursor.is_none()) {
            timer.attr("stop")();
            self.attr("_inReformating") = py::bool_(false);
            return;
        }
        self.attr("_inReformating") = py::bool_(true);
        // No edit block around the chunk: closing one would emit the
        // document's contentsChanged at every tick although no text changed.
        bool last = false;
        int64_t from = to_i64(cursor.attr("position")());
        // Ten NextBlock moves, as QTextCursor.movePosition(NextBlock, n=10)
        // makes them (true only when all ten were made), without its
        // laying out of every block it passes.
        py::object block = doc.attr("findBlock")(from);
        int moved = 0;
        while (moved < 10) {
            py::object next = block.attr("next")();
            if (!truthy(next.attr("isValid")())) break;
            block = next;
            ++moved;
        }
        if (moved > 0) cursor.attr("setPosition")(block.attr("position")(), N->MoveAnchor);
        bool success = moved == 10;
        if (success) reformat_blocks(self, *N, from, 0, to_i64(cursor.attr("position")()) - from, true);
        if (!success || truthy(cursor.attr("atEnd")()) ||
            to_i64(cursor.attr("position")()) >= to_i64(endCursor.attr("position")())) {
            last = true;
            reformat_blocks(self, *N, from, 0, to_i64(endCursor.attr("position")()) - from, true);
        }
        if (last) {
            timer.attr("stop")();
            self.attr("_timedRehighlightCursorStart") = py::none();
            self.attr("_timedRehighlightCursorEnd") = py::none();
            self.attr("_inReformating") = py::bool_(false);
        }
    });

    b.method(
        "_p_reformatBlocks",
        [N](py::object self, py::object from_, py::object removed_, py::object added_, py::object noProp) {
            int64_t from = vireo::arg_int64(from_, "from_");
            int64_t removed = vireo::arg_int64(removed_, "charsRemoved");
            int64_t added = vireo::arg_int64(added_, "charsAdded");
            reformat_blocks(self, *N, from, removed, added, truthy(noProp));
        },
        py::arg("self"), py::arg("from_"), py::arg("charsRemoved"), py::arg("charsAdded"), py::kw_only(),
        py::arg("noPropagation"));
    b.method("_p_applyFormatChanges", [N](py::object self) {
        State& st = state_of(self);
        if (!st.block || !truthy(st.block.attr("isValid")())) return false;
        DirtySpans dirty;
        dirty.doc = self.attr("_document");
        if (dirty.doc.is_none()) return false;
        bool r = apply_format_changes(st, *N, dirty);
        dirty.flush();
        return r;
    });
    py::object QColorizer = b.build();

    // ------------------------------------------------------ QTreeSitterColorizer
    ClassBuilder t(m, "QTreeSitterColorizer", py::make_tuple(QColorizer),
                   py::str("\n    Syntax highlighter based on tree sitter\n    "));
    t.attr("BLANK_PROG", blankProg);
    t.attr("BLANK_ALPHA_FACTOR", py::float_(0.31));
    auto readFn = std::make_shared<py::object>();

    t.method(
        "__init__",
        [N, QColorizer, readFn](py::object self, py::object parser, py::object scheme, py::object document) {
            QColorizer.attr("__init__")(self, scheme, document);
            TSParser* p = unwrap<TSParser>(parser, "_capsule", kParserCapsule, "a Parser");
            self.attr("_parser") = parser;
            State& st = state_of(self);
            TSTree* tree = parse_document(self, *N, st, p, nullptr, *readFn);
            self.attr("_tree") = wrap_tree(*N, tree);
            st.generation++;
        },
        py::arg("self"), py::arg("parser"), py::arg("scheme"), py::arg("document"));
    t.property("syntaxTree", [](py::object self) { return self.attr("_tree"); });

    t.method(
        "contentChanged",
        [N, readFn](py::object self, py::object change) {
            State& st = state_of(self);
            py::object treeObj = self.attr("_tree");
            TSTree* tree = unwrap<TSTree>(treeObj, "_capsule", kTreeCapsule, "a Tree");
            TSParser* parser = unwrap<TSParser>(self.attr("_parser"), "_capsule", kParserCapsule, "a Parser");
            py::object doc = self.attr("_document");

            int64_t start = to_i64(change.attr("startCharacter"));
            int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
            int64_t newEnd = to_i64(change.attr("newEndCharacter"));
            py::tuple sp = py::tuple(change.attr("startPoint"));
            py::tuple op = py::tuple(change.attr("oldEndPoint"));
            py::tuple np = py::tuple(change.attr("newEndPoint"));
            int64_t startRow = to_i64(sp[0]), oldRow = to_i64(op[0]), newRow = to_i64(np[0]);
            // Columns are counted from the start of the block, as the parser
            // reads them; the record's columns follow the visual line, which
            // differs in wrapped blocks and after U+2028.
            int64_t startCol = to_i64(sp[1]);
            if (!doc.is_none()) {
                py::object sb = doc.attr("findBlockByNumber")(startRow);
                if (truthy(sb.attr("isValid")())) startCol = start - to_i64(sb.attr("position")());
            }
            py::object removedText = change.attr("removedText");
            py::object addedText = change.attr("addedText");
            int64_t oldCol, newCol;
            Py_ssize_t tail = PyUnicode_Check(removedText.ptr()) ? utf16_tail_after_newline(removedText.ptr()) : -1;
            oldCol = (oldRow == startRow || tail < 0) ? startCol + (oldEnd - start) : tail;
            tail = PyUnicode_Check(addedText.ptr()) ? utf16_tail_after_newline(addedText.ptr()) : -1;
            newCol = (newRow == startRow || tail < 0) ? startCol + (newEnd - start) : tail;

            if (!doc.is_none()) sync_mirror(st, doc, start, oldEnd, newEnd, addedText);

            auto u32 = [](int64_t v) { return static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(v, UINT32_MAX))); };
            TSInputEdit e;
            e.start_byte = u32(2 * start);
            e.old_end_byte = u32(2 * oldEnd);
            e.new_end_byte = u32(2 * newEnd);
            e.start_point = TSPoint{u32(startRow), u32(2 * startCol)};
            e.old_end_point = TSPoint{u32(oldRow), u32(2 * oldCol)};
            e.new_end_point = TSPoint{u32(newRow), u32(2 * newCol)};
            ts_tree_edit(tree, &e);
            st.generation++;

            TSTree* fresh = parse_document(self, *N, st, parser, tree, *readFn);
            uint32_t n = 0;
            TSRange* ranges = ts_tree_get_changed_ranges(tree, fresh, &n);
            if (ranges && n > 0) {
                int64_t from = ranges[0].start_byte / 2, to = (ranges[0].end_byte + 1) / 2;
                for (uint32_t i = 1; i < n; ++i) {
                    from = std::min<int64_t>(from, ranges[i].start_byte / 2);
                    to = std::max<int64_t>(to, (ranges[i].end_byte + 1) / 2);
                }
                st.havePending = true;
                st.pendFrom = from;
                st.pendTo = to;
            }
            free(ranges);
            self.attr("_tree") = wrap_tree(*N, fresh);
            st.generation++;
        },
        py::arg("self"), py::arg("change"));

    t.method(
        "read",
        [](py::object self, py::object bytes, py::object point) -> py::object {
            vireo::arg_int(bytes, "bytes");
            py::object seq = py::reinterpret_steal<py::object>(PySequence_Tuple(point.ptr()));
            if (!seq) throw py::error_already_set();
            Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
            if (n > 2) vireo::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
            if (n < 2)
                vireo::raise(PyExc_ValueError,
                             "not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
            int64_t row = vireo::arg_int64(PyTuple_GET_ITEM(seq.ptr(), 0), "point");
            int64_t col = vireo::arg_int64(PyTuple_GET_ITEM(seq.ptr(), 1), "point");
            State& st = state_of(self);
            if (row < 0) return py::none();
            st.readBlock = py::object();
            bool ok = load_line(st, self, row);
            st.readBlock = py::object();
            st.readRow = -1;
            if (!ok) return py::none();
            int64_t total = static_cast<int64_t>(st.readBuf.size()) * 2;
            if (col >= total) return py::none();
            // A negative column counts from the end of the line, as a slice does.
            if (col < 0) col = std::max<int64_t>(0, total + col);
            std::string out(reinterpret_cast<const char*>(st.readBuf.data()) + col,
                            static_cast<size_t>(total - col));
            return py::bytes(out);
        },
        py::arg("self"), py::arg("bytes"), py::arg("point"));
    // The parser reads through the C++ callback unless a subclass overrides `read`.
    py::object QTreeSitterColorizer = t.build();
    *readFn = py::getattr(QTreeSitterColorizer, "read");

    // ------------------------------------------------------------ PythonColorizer
    ClassBuilder p(m, "PythonColorizer", py::make_tuple(QTreeSitterColorizer), py::none());
    p.method(
        "__init__",
        [N, QTreeSitterColorizer](py::object self, py::object scheme, py::object document) {
            py::object parser = N->python_parser();
            QTreeSitterColorizer.attr("__init__")(self, parser, scheme, document);
            py::module_ keyword = py::module_::import("keyword");
            py::module_ builtins = py::module_::import("builtins");
            py::set kw;
            for (py::handle k : keyword.attr("kwlist")) kw.add(k);
            py::set bl;
            py::list names = py::module_::import("builtins").attr("dir")(builtins);
            for (py::handle nme : names) {
                std::string s = py::str(nme);
                if (!s.empty() && s[0] == '_') continue;
                bl.add(nme);
            }
            bl.add(py::str("super"));
            bl.add(py::str("self"));
            py::set kw2;
            for (py::handle k : kw)
                if (!contains(bl, k)) kw2.add(k);
            self.attr("kwlist") = kw2;
            self.attr("builtinList") = bl;
        },
        py::arg("self"), py::arg("scheme"), py::arg("document"));
    p.method(
        "highlightBlock", [N](py::object self, py::object text) { python_highlight_block(self, *N, text); },
        py::arg("self"), py::arg("blockText"));
    py::object PythonColorizer = p.build();
    N->pyHighlight = py::getattr(PythonColorizer, "highlightBlock");
}

}  // namespace

VIREO_MODULE(colorizer, exec)
