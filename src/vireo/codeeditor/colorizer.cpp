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
//
// Each highlighter keeps its C++ state in a small garbage-collected object
// (attribute `_p_native`).  Every operation holds that object for as long as
// it runs, so a hook that drops or replaces it cannot free the state under
// the operation; the block loop then refuses to go on.
#include <vireo/py.hpp>
#include <vireo/utf16.hpp>
#include <vireo/tscapsules.hpp>

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace py = pybind11;
using vireo::ClassBuilder;
using vireo::to_i64;
using vireo::truthy;

namespace {

// ---------------------------------------------------------------------------
// Names imported by the module body, and the classes once built
// ---------------------------------------------------------------------------

struct Names {
    py::object QObject, QTimer, QTextCharFormat, QTextBlock, QColor, QFont, FormatRange;
    py::object QTextDocumentCursor, QTextCursor, End, MoveAnchor;
    py::object QApplication, QPoint, textViews;  // textViews: (QPlainTextEdit, QTextEdit)
    py::object Tree, python_parser;
    py::object stateType;  // the type of the `_p_native` holders
    py::object QColorizer, QTreeSitterColorizer;
    py::object treeRead;     // QTreeSitterColorizer.read as built here
    py::object pyHighlight;  // PythonColorizer.highlightBlock as built here
};
using NamesP = std::shared_ptr<Names>;

// ---------------------------------------------------------------------------
// UTF-16 text
// ---------------------------------------------------------------------------

// `obj` when it is exactly a str; a TypeError naming `what` otherwise.  The
// text buffers below are read through the str layout: nothing else may reach them.
py::str text_of(py::handle obj, const std::string& what) {
    if (!PyUnicode_CheckExact(obj.ptr()))
        vireo::raise(PyExc_TypeError, what + " must be str, not " + vireo::type_name(obj));
    return py::reinterpret_borrow<py::str>(obj);
}

using vireo::append_utf16;
using vireo::utf16_len;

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
//
// path[0] is the root.  Below it a tree cursor walks the top-level node that
// holds the query (path[1] is the cursor's own root): the root's children
// are looked up through the node interface instead, which after a re-parse
// costs a few microseconds where a cursor walk over a module's statements
// cost up to a few tenths of a millisecond.
struct Finder {
    py::object treeRef;
    const TSTree* tree = nullptr;
    uint64_t generation = 0;
    bool live = false;       // set up on `tree`
    TSTreeCursor cur{};
    bool cursorOn = false;   // `cur` stands on path.back() (path has two nodes or more)
    std::vector<TSNode> path;
    uint32_t lastStart = 0;
    // The last answer was path[size - 2]: path.back() (where the cursor
    // stands) is the child at which the scan stopped, the first one after the
    // gap the query fell in.  Keeping it lets the next query in the same node
    // go on from there instead of from its first child.
    bool gapTail = false;

    // Checkpoint: the state after the first query of the last block, so that
    // formatting that block again (a batch chunk starts on the block the
    // previous one ended on) does not start from the root.
    TSTreeCursor ckCur{};
    bool ckOn = false, ckLive = false;
    std::vector<TSNode> ckPath;
    uint32_t ckStart = 0;
    bool ckGapTail = false;

    ~Finder() { clear(); }
    void drop_cursor() {
        if (cursorOn) ts_tree_cursor_delete(&cur);
        cursorOn = false;
    }
    void drop_checkpoint() {
        if (ckOn) ts_tree_cursor_delete(&ckCur);
        ckOn = ckLive = false;
        ckPath.clear();
    }
    void checkpoint() {
        drop_checkpoint();
        if (!live) return;
        if (cursorOn) ckCur = ts_tree_cursor_copy(&cur);
        ckOn = cursorOn;
        ckLive = true;
        ckPath = path;
        ckStart = lastStart;
        ckGapTail = gapTail;
    }
    bool restore(uint32_t s) {
        if (!ckLive || !live || s < ckStart) return false;
        drop_cursor();
        if (ckOn) cur = ts_tree_cursor_copy(&ckCur);
        cursorOn = ckOn;
        path = ckPath;
        lastStart = ckStart;
        gapTail = ckGapTail;
        return true;
    }
    void clear() {
        drop_checkpoint();
        drop_cursor();
        live = false;
        path.clear();
        gapTail = false;
        tree = nullptr;
        treeRef = py::object();
    }
    void reset(const py::object& ref, const TSTree* t, uint64_t gen) {
        drop_checkpoint();
        drop_cursor();
        live = true;
        path.assign(1, ts_tree_root_node(t));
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
    // What node `c`, whose end reaches the range, decides.  1: it also starts
    // at or before the range start (descend into it); 0: it starts after the
    // range start (stop; `breakStart` is its start).
    int decide(TSNode c, uint32_t s) {
        uint32_t cs = ts_node_start_byte(c);
        if (cs <= s) return 1;
        breakStart = cs;
        return 0;
    }
    // The first node from path.back() on (it and its next siblings) whose end
    // reaches the range decides; -1 when no sibling is left.  The cursor
    // stands on path.back(), below the top level.
    int scan_from(uint32_t s, uint32_t e) {
        for (;;) {
            TSNode c = path.back();
            if (ends_ok(c, s, e)) return decide(c, s);
            ++moves;
            if (!ts_tree_cursor_goto_next_sibling(&cur)) return -1;
            path.back() = ts_tree_cursor_current_node(&cur);
        }
    }
    // The same at the top level, from the root's first child that ends past
    // the range start; the cursor is set on the child it stops at.  With no
    // such child the path is the root alone.
    int scan_top_level(uint32_t s, uint32_t e) {
        ++moves;
        path.resize(1);
        drop_cursor();
        TSNode c = ts_node_first_child_for_byte(path[0], s);
        // The children passed end at or before `s`; a child ending between
        // `s` and `e` is passed here, as the scan would.
        while (!ts_node_is_null(c) && !ends_ok(c, s, e)) {
            ++moves;
            c = ts_node_next_sibling(c);
        }
        if (ts_node_is_null(c)) return -1;
        cur = ts_tree_cursor_new(c);
        cursorOn = true;
        path.push_back(c);
        return decide(c, s);
    }
    uint32_t breakStart = UINT32_MAX;
    uint64_t moves = 0;  // cursor moves made by every lookup so far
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
        if (k == 0 && path.size() > 1) {
            // Past the top-level node: the root's children are scanned anew.
            const int found = scan_top_level(s, e);
            if (found == 0) gapTail = true;
            if (found != 1) return done();
        } else if (k + 1 < path.size()) {
            while (path.size() > k + 2) {
                ++moves;
                ts_tree_cursor_goto_parent(&cur);
                path.pop_back();
            }
            // The cursor stands on the old path's child of path[k], which no
            // longer reaches the range; its earlier siblings end before it.
            int found = -1;
            ++moves;
            if (ts_tree_cursor_goto_next_sibling(&cur)) {
                path.back() = ts_tree_cursor_current_node(&cur);
                found = scan_from(s, e);
            }
            if (found != 1) {
                gapTail = true;
                return done();
            }
        }
        descend(s, e);
        return done();
    }

    // Goes down from path.back() while a child holds the range.  Each level
    // starts at the first child that ends past the range start, found by
    // tree-sitter's own walk: it passes a hidden subtree that ends before the
    // range (a long run of statements in a module or class body) as a whole
    // instead of child by child.
    void descend(uint32_t s, uint32_t e) {
        if (path.size() == 1) {
            const int found = scan_top_level(s, e);
            if (found == 0) gapTail = true;
            if (found != 1) return;
        }
        for (;;) {
            ++moves;
            if (ts_tree_cursor_goto_first_child_for_byte(&cur, s) < 0) {
                // No child found that way (a leaf, or no visible child ends
                // past the start): the plain scan from the first child.
                ++moves;
                if (!ts_tree_cursor_goto_first_child(&cur)) return;
            }
            path.push_back(ts_tree_cursor_current_node(&cur));
            // The children skipped end at or before `s`: none of them holds
            // the range, so the scan goes on from here as it would have.
            if (scan_from(s, e) != 1) {
                gapTail = true;
                return;
            }
        }
    }
};

struct State;

// ---------------------------------------------------------------------------
// Tree-sitter objects of the binding
// ---------------------------------------------------------------------------

// The capsule of a binding object (its `_capsule` attribute) when it carries
// `capsuleName`; a TypeError naming `what` otherwise.
py::object capsule_of(py::handle obj, const char* capsuleName, const char* what) {
    PyObject* cap = PyObject_GetAttrString(obj.ptr(), "_capsule");
    if (!cap || !PyCapsule_IsValid(cap, capsuleName)) {
        Py_XDECREF(cap);
        PyErr_Clear();
        vireo::raise(PyExc_TypeError, std::string(what) + " of vireo.codeeditor._treesitter expected, not " +
                                          vireo::type_name(obj));
    }
    return py::reinterpret_steal<py::object>(cap);
}

template <class T>
T* unwrap(py::handle obj, const char* capsuleName, const char* what) {
    py::object cap = capsule_of(obj, capsuleName, what);
    return static_cast<T*>(PyCapsule_GetPointer(cap.ptr(), capsuleName));
}

// A binding parser taken for one parse: the Python object is held, so
// nothing a read callback does can free it, and its busy flag (the parser
// capsule's context) is set, so the binding's own parse, reset and language
// setter refuse to touch it until the parse is over.
class ParserLease {
   public:
    explicit ParserLease(py::object parser) : obj_(std::move(parser)) {
        py::object cap = capsule_of(obj_, vireo::ts::kParserCapsule, "a Parser");
        parser_ = static_cast<TSParser*>(PyCapsule_GetPointer(cap.ptr(), vireo::ts::kParserCapsule));
        busy_ = static_cast<bool*>(PyCapsule_GetContext(cap.ptr()));
        if (!busy_ && PyErr_Occurred()) throw py::error_already_set();
        if (busy_ && *busy_) vireo::raise(PyExc_RuntimeError, "the parser is already parsing");
        if (busy_) *busy_ = true;
    }
    ~ParserLease() {
        if (busy_) *busy_ = false;
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;
    TSParser* get() const { return parser_; }
    py::object& object() { return obj_; }

   private:
    py::object obj_;
    TSParser* parser_ = nullptr;
    bool* busy_ = nullptr;
};

// Hands a tree this thread lets go of to the syntax worker, which frees it
// (a whole tree of a large file takes tens of milliseconds to free).
void dispose_tree(TSTree* t);

// Owns a tree made here until it is handed on; freed on the syntax worker.
struct TreeDeleter {
    void operator()(TSTree* t) const { dispose_tree(t); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// A tree the syntax worker itself owns, freed where it is let go of.
struct LocalTreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using LocalTreePtr = std::unique_ptr<TSTree, LocalTreeDeleter>;

// What the parser's read callback works with; kept in the state while a
// parse is spread over several calls.
struct ReadPayload {
    State* st = nullptr;
    bool useMethod = false;  // `read` is overridden: call it through Python
    py::object readMethod;
    py::object lastBytes;  // what the last call returned, alive while the parser reads it
    std::exception_ptr error;
};

// A span of document positions that follows the edits made after it was noted.
struct StaleSpan {
    bool any = false;
    int64_t from = 0, to = 0;
    void add(int64_t a, int64_t b) {
        from = any ? std::min(from, a) : a;
        to = any ? std::max(to, b) : b;
        any = true;
    }
    // Moves the span with an edit that replaced [start, oldEnd) by [start, newEnd).
    void follow(int64_t start, int64_t oldEnd, int64_t newEnd) {
        if (!any) return;
        auto map = [&](int64_t p, int64_t inside) {
            return p <= start ? p : p >= oldEnd ? p + (newEnd - oldEnd) : inside;
        };
        from = map(from, start);
        to = std::max(from, map(to, newEnd));
    }
};

// A parser of the highlighter's own, for when the caller's is busy with a
// parse of another highlighter that goes on in later ticks.
struct SpareParser {
    TSParser* parser = nullptr;
    ~SpareParser() {
        if (parser) ts_parser_delete(parser);
    }
};

// Where a parse from scratch differs from the re-parse's tree it checks
// (and from the edited tree that re-parse started from), as positions.
struct CheckedSpans {
    bool changed = false;  // [from, to) differs from the re-parse's tree
    int64_t from = 0, to = 0;
    bool changedFromOld = false;  // [oldFrom, oldTo) differs from the edited tree
    int64_t oldFrom = 0, oldTo = 0;
};

struct SyntaxJob;

// A re-parse in progress.  On the syntax worker (`job`: the re-parse, then
// the parse from scratch that checks its tree), or, for a subclass that
// reads through an overridden `read`, in this thread: spread over event-loop
// ticks, tree-sitter stopping it when the tick's time is up and resuming it
// at the next call with the same input.  The caller's parser then stays
// marked busy in between, so nothing else parses with it, resets it or
// changes its language meanwhile.
struct PendingParse {
    bool running = false;
    std::shared_ptr<SyntaxJob> job;  // on the syntax worker
    TSParser* parser = nullptr;      // in this thread: the leased parser, or the spare one
    std::unique_ptr<ParserLease> lease;
    TreePtr old;      // in this thread: the edited tree the re-parse started from
    TreePtr checked;  // in this thread, during a parse from scratch: the re-parse's tree it checks
    ReadPayload payload;
    double spentMs = 0;  // parse time spent on this parse so far
    // How long the last check took, start to result: a tick waits for a new
    // check only while that much of its budget is left, so typing into text
    // with errors does not spend a whole budget each key on a long check.
    double lastCheckMs = 0;
    int looks = 0;  // looks for the worker's results since the job started

    // Drops the unfinished parse; the parser is idle afterwards, and a job
    // still running on the worker stops at its next progress check.
    void abandon();
    ~PendingParse() { abandon(); }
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

// ---------------------------------------------------------------------------
// What a highlighter shares with the syntax worker
// ---------------------------------------------------------------------------

// An edit of the parser's text: `count` units at `pos` replaced by `text`.
struct TextEdit {
    size_t pos, count;
    std::u16string text;
};

// A copy of a highlighter's parser text on the syntax worker, kept in step
// by the edits the highlighter hands over, and a parser of its own.  Only the
// worker reads or changes `text` and `parser`; the hand-over goes through
// `mutex`.
struct ParseSession {
    std::mutex mutex;
    std::vector<TextEdit> queued;  // handed over, not applied yet, in order
    bool replace = false;          // `replacement` is the whole text anew (`queued` follows it)
    std::u16string replacement;
    uint64_t handed = 0;           // edits handed over so far (a replacement counts as one)
    uint64_t forkGeneration = 0;
    // The worker's own:
    GapText text;
    uint64_t applied = 0;
    TSParser* parser = nullptr;

    ParseSession() = default;
    ParseSession(const ParseSession&) = delete;
    ParseSession& operator=(const ParseSession&) = delete;
    ~ParseSession() {
        if (parser) ts_parser_delete(parser);
    }
};

// A job of the syntax worker: the re-parse of a highlighter's text after its
// edits, or the parse from scratch that checks the re-parse's tree.  The
// worker touches no Python object: it owns what it reads (the session's text
// and parser, copies of trees) through this record, which the highlighter
// shares with it, so either side may let go first.  The highlighter waits
// for `done` or looks for it from its parse timer, then takes the results.
struct SyntaxJob {
    enum Kind { Reparse, Check } kind = Reparse;
    std::shared_ptr<ParseSession> session;
    uint64_t version = 0;  // the text it is for: the session's edits handed over by then
    const TSLanguage* language = nullptr;
    LocalTreePtr old;      // the edited tree the re-parse starts from (a check: started from)
    LocalTreePtr checked;  // a check: the re-parse's tree
    // A re-parse: what the edits changed (positions), where an error makes its tree owe a check.
    bool nearAny = false;
    int64_t nearFrom = 0, nearTo = 0;
    double giveUpMs = 30000;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::mutex doneMutex;  // with `finished`: wakes a wait for `done`
    std::condition_variable finished;
    // Written by the worker before `done`.  `result`: a re-parse's tree; a
    // check's parse from scratch when it gives other nodes than the tree it
    // checks (freed on the worker otherwise).
    TSTree* result = nullptr;
    bool failed = false;        // cancelled, given up, run on another text, or out of memory
    bool changedAny = false;    // a re-parse: positions [changedFrom, changedTo) changed
    int64_t changedFrom = 0, changedTo = 0;
    bool errorsNear = false;    // a re-parse: its tree has errors near what changed
    CheckedSpans spans;         // a check: what `result` changes
    double parseSeconds = 0, rangesSeconds = 0;
    uint64_t forkGeneration = 0;  // a job of the parent process is never done in a forked child
    std::chrono::steady_clock::time_point started;

    SyntaxJob() = default;
    SyntaxJob(const SyntaxJob&) = delete;
    SyntaxJob& operator=(const SyntaxJob&) = delete;
    ~SyntaxJob() { dispose_tree(result); }
};

void PendingParse::abandon() {
    if (running && parser) ts_parser_reset(parser);
    running = false;
    parser = nullptr;
    lease.reset();
    if (job) {
        job->cancelled.store(true, std::memory_order_relaxed);
        job.reset();
    }
    old.reset();
    checked.reset();
    payload.readMethod = py::object();
    payload.lastBytes = py::object();
    payload.error = nullptr;
    spentMs = 0;
}

// ---------------------------------------------------------------------------
// Per-highlighter C++ state
// ---------------------------------------------------------------------------

enum Kind { K_NONE = 0, K_IDENT, K_INTEGER, K_STRING_START, K_STRING_END, K_STRING_CONTENT, K_COMMENT };
enum Colour { C_DEFINITION = 0, C_KEYWORD, C_BUILTIN, C_NORMAL, C_NUMBER, C_STRING, C_COMMENT, C_COUNT };
const char* const kColourFields[C_COUNT] = {"definitionColor", "keywordColor", "builtinColor", "normalColor",
                                            "numberColor",     "stringColor",  "commentColor"};

// Document positions [from, to).
struct Span {
    int64_t from, to;
};

// A run of equal, non-default entries of the recorded formats.
struct Run {
    int64_t start, length;
    uint32_t idx;
};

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
    bool parsing = false;      // a parse runs: the parser and the tree are busy
    bool havePending = false;  // changed ranges of the last re-parse, as positions
    int64_t pendFrom = 0, pendTo = 0;
    SpareParser spare;
    // Positions formatted while a re-parse was unfinished (from a tree the
    // re-parse replaces): formatted again once it is over.
    StaleSpan stale;
    PendingParse pending;  // a re-parse that goes on in later ticks (after `spare`: it may use it)
    // What the edits since the last finished re-parse changed (positions in
    // the text as it is now); whether that re-parse could re-use no node (the
    // whole text was replaced); whether the tree still owes a check by a
    // parse from scratch (one was cut short by an edit, or gave up).
    StaleSpan unparsed;
    bool freshParse = false;
    bool checkOwed = false;
    uint64_t checksStarted = 0;  // for tests
    // The parser's text on the syntax worker, and the number of edits handed to it.
    std::shared_ptr<ParseSession> session;
    uint64_t handed = 0;

    // Language tables for the Python highlighter
    const TSLanguage* lang = nullptr;
    std::vector<py::object> symbolNames;
    std::vector<uint8_t> symbolKinds;
    std::vector<uint8_t> symbolDefinition;  // "def" / "class"

    // Reusable QTextLayout.FormatRange objects, and what each was last set to
    // (a field already holding the value is not set again).
    std::vector<py::object> rangePool;
    std::vector<Run> rangeSet;

    // Weak references to the text views that showed the document when a
    // batch last looked; looked for at a batch's first tick, every
    // kViewScanTicks ticks and at its last tick.
    std::vector<py::object> views;
    // What each view showed at the last tick, and what it showed then: its
    // vertical scroll, viewport size and the document's length.
    struct ShownSpan {
        int64_t scroll = -1, width = -1, height = -1, chars = -1;
        Span span{0, 0};
        bool any = false;
    };
    std::vector<ShownSpan> shown;
    int viewScanIn = 0;
    bool viewsScanned = false;  // the running batch has looked for them

    // What the built-in hook reads of the highlighter, read once per
    // formatting loop: no Python code runs between the blocks it formats.
    struct LoopReads {
        bool valid = false;
        py::object tree, kwlist, builtins, scheme;
    } loopReads;

    // Scheme colours resolved during one formatting loop.
    uint64_t loopEpoch = 1, cachedEpoch = 0;
    py::object cachedScheme;
    int64_t cachedIdx[C_COUNT];

    // The text the parser reads (every block followed by a line feed), in
    // UTF-16, kept in step with the edit records; rebuilt from the document
    // whenever it no longer matches the document's length.
    GapText mirror;
    bool mirrorValid = false;

    // Seconds spent inside tree-sitter: parsing, comparing trees (changed
    // ranges) and freeing the nodes of a replaced tree; for benchmarks that
    // split an edit's cost between tree-sitter and the rest.
    double parseSeconds = 0, rangesSeconds = 0, freeSeconds = 0;
};

// Every Python object the state holds (the garbage collector must see them:
// a user's scheme or format may refer back to the highlighter).
template <class F>
void each_object(State& st, F&& f) {
    for (py::object& o : st.fmts) f(o);
    for (auto& kv : st.colours) {
        f(kv.second.colour);
        f(kv.second.snapshot);
    }
    f(st.block);
    f(st.finder.treeRef);
    for (py::object& o : st.symbolNames) f(o);
    for (py::object& o : st.rangePool) f(o);
    for (py::object& o : st.views) f(o);
    f(st.cachedScheme);
    f(st.loopReads.tree);
    f(st.loopReads.kwlist);
    f(st.loopReads.builtins);
    f(st.loopReads.scheme);
    if (st.pending.lease) f(st.pending.lease->object());
    f(st.pending.payload.readMethod);
    f(st.pending.payload.lastBytes);
}

// The holder: a garbage-collected Python object owning one State.
struct StateObject {
    PyObject_HEAD State* st;
};

State* detach_state(PyObject* self) {
    auto* so = reinterpret_cast<StateObject*>(self);
    State* st = so->st;
    so->st = nullptr;
    return st;
}

int state_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    State* st = reinterpret_cast<StateObject*>(self)->st;
    if (!st) return 0;
    int r = 0;
    each_object(*st, [&](py::object& o) {
        if (!r && o) r = visit(o.ptr(), arg);
    });
    return r;
}

// The state goes as a whole: whatever runs while its objects are released
// finds the holder empty, never half cleared.
int state_clear(PyObject* self) {
    delete detach_state(self);
    return 0;
}

void state_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    delete detach_state(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

py::object make_state_type() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(state_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(state_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(state_clear)},
        {Py_tp_doc, const_cast<char*>("A highlighter's native state.")},
        {0, nullptr}};
    static PyType_Spec spec = {"vireo.codeeditor.colorizer._NativeState", sizeof(StateObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC |
                                   Py_TPFLAGS_DISALLOW_INSTANTIATION,
                               slots};
    PyObject* tp = PyType_FromSpec(&spec);
    if (!tp) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(tp);
}

py::object make_state(const Names& n) {
    auto* tp = reinterpret_cast<PyTypeObject*>(n.stateType.ptr());
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) throw py::error_already_set();
    py::object holder = py::reinterpret_steal<py::object>(o);
    reinterpret_cast<StateObject*>(o)->st = new State();
    return holder;
}

// The State of a holder, or null for anything else (or a cleared holder).
State* native_of(py::handle holder) {
    if (!holder || Py_TYPE(holder.ptr())->tp_dealloc != state_dealloc) return nullptr;
    return reinterpret_cast<StateObject*>(holder.ptr())->st;
}

py::object native_attr(py::handle self) {
    static PyObject* name = PyUnicode_InternFromString("_p_native");
    PyObject* h = PyObject_GetAttr(self.ptr(), name);
    if (!h) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(h);
}

// A highlighter's state, held alive for as long as this reference lives.
class StateRef {
   public:
    StateRef(py::object holder, State* st) : holder_(std::move(holder)), st_(st) {}
    State* operator->() const { return st_; }
    State& operator*() const { return *st_; }
    // True while `self` still holds this state.
    bool current(py::handle self) const { return native_attr(self).ptr() == holder_.ptr(); }

   private:
    py::object holder_;
    State* st_;
};

StateRef state_of(py::handle self) {
    py::object holder = native_attr(self);
    State* st = native_of(holder);
    if (!st)
        vireo::raise(PyExc_RuntimeError,
                     "the highlighter's native state is missing (was its __init__ called?)");
    return StateRef(holder, st);
}

[[noreturn]] void state_replaced() {
    vireo::raise(PyExc_RuntimeError,
                 "the highlighter's native state was replaced while it was formatting");
}

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

bool py_equal(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// A Python name interned once, at its first use; it lives for the process.
// A first use that fails (out of memory) raises, and the next one tries again.
PyObject* intern_once(PyObject*& slot, const char* name) {
    if (!slot) slot = PyUnicode_InternFromString(name);
    if (!slot) throw py::error_already_set();
    return slot;
}
#define interned(name)                      \
    [] {                                    \
        static PyObject* s = nullptr;       \
        return intern_once(s, name);        \
    }()

// Sets an attribute by a name interned once (no new name string per call).
void set_attr(py::handle obj, PyObject* name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name, value.ptr()) < 0) throw py::error_already_set();
}

// Calls a method without arguments the fast way (no bound method object);
// `name` is an interned string that lives for the process.
py::object call0n(py::handle obj, PyObject* name) {
    PyObject* args[1] = {obj.ptr()};
    PyObject* r = PyObject_VectorcallMethod(name, args, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
#define call0(obj, name) call0n(obj, interned(name))

// The same with arguments.
template <class... A>
py::object calln(py::handle obj, PyObject* name, const A&... args) {
    py::object hold[] = {py::reinterpret_borrow<py::object>(args)...};
    PyObject* argv[1 + sizeof...(A)] = {obj.ptr()};
    for (size_t i = 0; i < sizeof...(A); ++i) argv[1 + i] = hold[i].ptr();
    PyObject* r = PyObject_VectorcallMethod(name, argv, (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                            nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
#define call(obj, name, ...) calln(obj, interned(name), __VA_ARGS__)

// Reads an attribute by a name interned once.
py::object get_attr(py::handle obj, PyObject* name) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), name);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
#define attr0(obj, name) get_attr(obj, interned(name))

void reset_format_table(State& st, const Names& n) {
    st.fmts.clear();
    st.colours.clear();
    for (Run& r : st.rangeSet) r.idx = UINT32_MAX;  // the indices name other formats now
    st.fmts.push_back(n.QTextCharFormat());
}

// Index of a format equal to `fmt`, adding it when new.
uint32_t intern_format(State& st, const Names& n, const py::object& fmt) {
    if (st.fmts.empty()) reset_format_table(st, n);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (st.fmts[i].ptr() == fmt.ptr()) return static_cast<uint32_t>(i);
    for (size_t i = 0; i < st.fmts.size(); ++i)
        if (py_equal(st.fmts[i], fmt)) return static_cast<uint32_t>(i);
    st.fmts.push_back(fmt);
    return static_cast<uint32_t>(st.fmts.size() - 1);
}

uint32_t colour_format(State& st, const Names& n, const py::object& colour) {
    if (st.fmts.empty()) reset_format_table(st, n);
    auto it = st.colours.find(colour.ptr());
    if (it != st.colours.end() && py_equal(it->second.snapshot, colour)) return it->second.index;
    py::object fmt = n.QTextCharFormat();
    fmt.attr("setForeground")(colour);
    uint32_t idx = intern_format(st, n, fmt);
    st.colours[colour.ptr()] = State::ColourEntry{colour, n.QColor(colour), idx};
    return idx;
}

// The interned format at `idx` (the default one for an index a nested
// formatting loop made stale).
const py::object& format_at(const State& st, uint32_t idx) {
    return st.fmts[idx < st.fmts.size() ? idx : 0];
}

// Format index for setFormat's third argument; a TypeError for anything else.
uint32_t format_index(State& st, const Names& n, const py::object& arg) {
    if (py::isinstance(arg, n.QFont)) {
        py::object fmt = n.QTextCharFormat();
        fmt.attr("setFont")(arg);
        return intern_format(st, n, fmt);
    }
    if (py::isinstance(arg, n.QColor)) return colour_format(st, n, arg);
    if (py::isinstance(arg, n.QTextCharFormat)) return intern_format(st, n, arg);
    PyErr_SetNone(PyExc_TypeError);
    throw py::error_already_set();
}

// Records format `idx` for positions [start, start + count) of the current
// block, clipped to it; the end saturates, so a huge count reaches the end.
void record_format(State& st, int64_t start, int64_t count, uint32_t idx) {
    const int64_t n = static_cast<int64_t>(st.changes.size());
    if (start < 0 || start >= n) return;
    const int64_t end = std::min(vireo::add_sat(start, count), n);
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


// Marks [s, s + l) of `doc` dirty with its layout's signals blocked: the
// layout drops the blocks' lines, so they are laid out again when a view next
// shows them, but no view is asked to repaint now.
void mark_dirty_quietly(py::handle doc, int64_t s, int64_t l) {
    py::object layout = doc.attr("documentLayout")();
    const bool was = truthy(layout.attr("blockSignals")(true));
    try {
        doc.attr("markContentsDirty")(s, l);
    } catch (...) {
        try {
            layout.attr("blockSignals")(was);
        } catch (py::error_already_set&) {
        }
        throw;
    }
    layout.attr("blockSignals")(was);
}

// Collects the spans to mark dirty so that the blocks one loop formats are
// marked in one call (with the blocks between them that had no ranges to
// set: those are only laid out again).  Setting a block's format ranges has already told the document
// that the block changed, and marking it dirty passes that on to the
// document's layout; a QPlainTextDocumentLayout then asks its views to
// repaint all they show.  With `only` set, a span that meets none of those
// spans is marked quietly, so no view repaints for blocks it does not show.
// (Left unmarked, the blocks would be reported with the document's next
// edit, as if their text had changed.)
struct DirtySpans {
    py::object doc;
    const std::vector<Span>* only = nullptr;
    int64_t start = -1, end = -1;
    void add(int64_t s, int64_t len) {
        if (start >= 0 && s >= end) {
            end = s + len;
            return;
        }
        flush();
        start = s;
        end = s + len;
    }
    void flush() {
        if (start >= 0 && doc && !doc.is_none()) {
            const int64_t s = start, e = end;
            start = end = -1;
            const bool shown = !only || std::any_of(only->begin(), only->end(),
                                                    [&](const Span& v) { return s < v.to && v.from < e; });
            if (shown)
                doc.attr("markContentsDirty")(s, e - s);
            else
                mark_dirty_quietly(doc, s, e - s);
        }
        start = end = -1;
    }
};


// The runs of st.changes, shifted around a pre-edit area of `preLen` units at `preStart`.
std::vector<Run> format_runs(const State& st, int64_t preStart, int64_t preLen) {
    std::vector<Run> runs;
    runs.reserve(16);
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
    return runs;
}

// Turns the recorded formats of the current block into its layout's format
// ranges; true when the ranges were set.
bool apply_format_changes(State& st, const Names& n, DirtySpans& dirty) {
    py::object block = st.block;
    py::object layout = call0(block, "layout");
    if (layout.is_none()) return false;
    py::object preText = call0(layout, "preeditAreaText");
    int64_t preLen = PyUnicode_Check(preText.ptr()) ? utf16_len(preText.ptr()) : 0;
    int64_t preStart = 0;
    bool changed = false;
    py::list kept;
    if (preLen != 0) {
        // Ranges within the pre-edit area stay; the others are replaced.
        preStart = to_i64(call0(layout, "preeditAreaPosition"));
        py::list old = call0(layout, "formats");
        for (py::handle r : old) {
            int64_t s = to_i64(r.attr("start")), l = to_i64(r.attr("length"));
            bool outside = s < preStart || s + l > preStart + preLen;
            if (!outside) kept.append(r);
        }
        if (py::len(kept) < py::len(old)) changed = true;
    }
    const std::vector<Run> runs = format_runs(st, preStart, preLen);
    if (preLen == 0 && runs.empty()) {
        // Only then does it matter whether the block had ranges before.
        py::object old = call0(layout, "formats");
        if (py::len(old) > 0) changed = true;
    }
    if (!runs.empty()) changed = true;
    if (!changed) return false;

    py::list ranges = preLen != 0 ? kept : py::list();
    while (st.rangePool.size() < runs.size()) {
        st.rangePool.push_back(n.FormatRange());
        st.rangeSet.push_back(Run{-1, -1, UINT32_MAX});
    }
    for (size_t j = 0; j < runs.size(); ++j) {
        const py::object& r = st.rangePool[j];
        Run& was = st.rangeSet[j];
        const Run& now = runs[j];
        if (was.start != now.start) set_attr(r, interned("start"), py::int_(now.start));
        if (was.length != now.length) set_attr(r, interned("length"), py::int_(now.length));
        if (was.idx != now.idx) set_attr(r, interned("format"), format_at(st, now.idx));
        was = now;
        ranges.append(r);
    }
    call(layout, "setFormats", ranges);
    ensure_block_info(st);
    dirty.add(st.bpos, st.blen);
    return true;
}

void highlight_python(const Names& n, py::handle self, State& st, py::handle blockText, bool inLoop = false);
bool reparsing(const State& st);

// The end of the run of blocks a change touched: one position further when
// anything was removed; the document's end when that lies past it.
int64_t change_end(py::handle doc, int64_t from, int64_t removed, int64_t added) {
    py::object lastBlock =
        call(doc, "findBlock", py::int_(vireo::add_sat(vireo::add_sat(from, added), removed > 0 ? 1 : 0)));
    if (truthy(call0(lastBlock, "isValid")))
        return to_i64(call0(lastBlock, "position")) + to_i64(call0(lastBlock, "length"));
    return to_i64(call0(doc, "characterCount"));
}

// Formats one block through the hook; true when the loop must go on past
// the change (ranges set or user state changed).
bool format_block(const Names& n, py::handle self, const StateRef& st, py::handle block,
                  const py::object& text, bool builtinHook, bool noPropagation, DirtySpans& dirty) {
    // With propagation off the user states cannot change what is formatted,
    // and the built-in hook never changes one: they are not read then.
    const bool states = !noPropagation && !builtinHook;
    int64_t stateBefore = states ? to_i64(call0(block, "userState")) : 0;
    if (builtinHook) {
        highlight_python(n, self, *st, text, true);
    } else {
        PyObject* args[2] = {self.ptr(), text.ptr()};
        PyObject* r = PyObject_VectorcallMethod(interned("highlightBlock"), args,
                                                2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        if (!r) throw py::error_already_set();
        Py_DECREF(r);
    }
    if (!st.current(self)) state_replaced();
    if (st->detached) return false;
    // The hook may have replaced _currentBlock: apply to the block it names.
    if (st->block.ptr() != block.ptr()) ensure_block_info(*st);
    bool applied = apply_format_changes(*st, n, dirty);
    int64_t stateAfter = states ? to_i64(call0(block, "userState")) : 0;
    return applied || stateAfter != stateBefore;
}

// The per-block loop: formats the blocks from the one holding `from` through
// the change's end, and on while blocks change (unless `noPropagation`).
// With `dirtyOnly` set, only the blocks within those spans make views repaint.
void reformat_blocks(const Names& n, py::handle self, int64_t from, int64_t removed,
                     int64_t added, bool noPropagation, const std::vector<Span>* dirtyOnly = nullptr) {
    StateRef st = state_of(self);
    py::object doc = attr0(self, "_document");
    if (doc.is_none()) return;
    py::object block = call(doc, "findBlock", py::int_(from));
    if (!truthy(call0(block, "isValid"))) return;
    const int64_t endPosition = change_end(doc, from, removed, added);

    if (st->fmts.empty() || st->fmts.size() > 256) reset_format_table(*st, n);
    st->loopEpoch++;
    st->loopReads = State::LoopReads();
    py::object hookImpl = attr0(py::type::of(self), "highlightBlock");
    const bool builtinHook = n.pyHighlight && hookImpl.ptr() == n.pyHighlight.ptr();
    DirtySpans dirty;
    dirty.doc = doc;
    dirty.only = dirtyOnly;
    bool propagate = false;
    int64_t nextNumber = -1;
    // The built-in hook runs no Python code that could edit the document: each
    // block starts where the one before ended.  A hook of a subclass might.
    int64_t nextPos = -1;
    const int64_t chars = builtinHook ? to_i64(call0(doc, "characterCount")) : 0;
    try {
        while (nextPos >= 0 ? nextPos < chars : truthy(call0(block, "isValid"))) {
            const int64_t pos = nextPos >= 0 ? nextPos : to_i64(call0(block, "position"));
            if (!(pos < endPosition || (propagate && !noPropagation))) break;
            // A block's length is its text's and its separator's.
            py::object text = call0(block, "text");
            const int64_t len = builtinHook && PyUnicode_Check(text.ptr()) ? utf16_len(text.ptr()) + 1
                                                                           : to_i64(call0(block, "length"));
            st->block = block;
            st->infoValid = true;
            st->bpos = pos;
            st->blen = len;
            st->bnum = nextNumber;  // -1 until some hook asked for a block number
            st->changes.assign(static_cast<size_t>(std::max<int64_t>(len, 0)), 0u);
            propagate = format_block(n, self, st, block, text, builtinHook, noPropagation, dirty);
            if (reparsing(*st)) st->stale.add(pos, pos + len);
            if (st->detached) {
                // The hook detached the highlighter (or the document is gone):
                // nothing of that document may be touched any more.
                dirty.doc = py::object();
                break;
            }
            const bool same = st->block.ptr() == block.ptr();
            nextNumber = (same && st->bnum >= 0) ? st->bnum + 1 : -1;
            nextPos = (same && builtinHook) ? pos + len : -1;
            block = call0(block, "next");
        }
    } catch (...) {
        try {
            dirty.flush();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    st->changes.clear();
    st->loopReads = State::LoopReads();
    dirty.flush();
}

// ---------------------------------------------------------------------------
// QColorizer
// ---------------------------------------------------------------------------

py::object deep_copy_scheme(const Names& n, py::handle scheme) {
    py::object s = py::reinterpret_borrow<py::object>(scheme);
    if (s.is_none()) return s;
    py::object fields = py::getattr(py::type::of(s), "__match_args__", py::none());
    if (fields.is_none()) return py::module_::import("copy").attr("deepcopy")(s);
    py::list values;
    for (py::handle f : fields) {
        py::object v = s.attr(f);
        if (py::isinstance(v, n.QColor)) v = n.QColor(v);
        values.append(v);
    }
    return py::type::of(s)(*py::tuple(values));
}

// True once __init__ has given `self` its state (PyQt refuses attribute
// reads of a wrapper whose Qt base is not initialised yet: not initialised).
bool initialised(py::handle self) {
    try {
        return native_of(native_attr(self)) != nullptr;
    } catch (py::error_already_set&) {
        return false;
    }
}

// A second __init__ is refused (PySide2 refuses it too): it would build a
// second Qt object under the same wrapper and replace the native state.
void colorizer_init(const Names& n, py::object self, py::object scheme, py::object document) {
    if (initialised(self)) vireo::raise(PyExc_RuntimeError, "the highlighter cannot be initialised twice");
    // Any document that reports its edits will do; anything else is named
    // before the highlighter is half built.
    if (!py::hasattr(document, "textEditChanged") || !py::hasattr(document, "destroyed"))
        vireo::raise(PyExc_TypeError,
                     "argument 'document' must be a QTextDocumentEx (a document that reports its edits "
                     "through textEditChanged), not " + vireo::type_name(document) +
                     (py::hasattr(scheme, "textEditChanged") ? " (the scheme comes first, then the document)"
                                                             : ""));
    n.QObject.attr("__init__")(self);
    self.attr("_scheme") = scheme;
    self.attr("_document") = document;
    self.attr("_inReformating") = py::bool_(false);
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    // Qt reaches the highlighter through guarded slots that hold it weakly:
    // no error reaches Qt, and no connection keeps it alive.
    py::object timer = n.QTimer(self);
    self.attr("_timer") = timer;
    timer.attr("timeout").attr("connect")(
        vireo::method_slot(self, "_p_timedRehighlightCoroutine", false));
    // Changes that arrive while the document is being formatted wait on this
    // one timer, their spans merged.
    py::object retry = n.QTimer(self);
    retry.attr("setSingleShot")(true);
    retry.attr("timeout").attr("connect")(vireo::method_slot(self, "_p_retryRehighlight", false));
    self.attr("_p_retryTimer") = retry;
    self.attr("_p_retrySpan") = py::none();
    py::object holder = make_state(n);
    native_of(holder)->block = n.QTextBlock();
    reset_format_table(*native_of(holder), n);
    self.attr("_p_native") = holder;
    self.attr("_enabled") = py::bool_(true);
    py::object onChange = vireo::method_slot(self, "_p_onTextEditChanged");
    py::object onDestroyed = vireo::method_slot(self, "_p_unsetDocument");
    self.attr("_p_slots") = py::make_tuple(onChange, onDestroyed);
    document.attr("textEditChanged").attr("connect")(onChange);
    document.attr("destroyed").attr("connect")(onDestroyed);
    self.attr("_p_clearFormats")();
}

py::list format_changes(py::object self) {
    StateRef st = state_of(self);
    py::list out;
    for (uint32_t i : st->changes) out.append(format_at(*st, i));
    return out;
}

void set_format_changes(const Names& n, py::object self, py::object value) {
    StateRef st = state_of(self);
    std::vector<uint32_t> v;
    for (py::handle f : value) {
        if (!py::isinstance(f, n.QTextCharFormat))
            vireo::raise(PyExc_TypeError, "_formatChanges holds QTextCharFormat entries only");
        v.push_back(intern_format(*st, n, py::reinterpret_borrow<py::object>(f)));
    }
    st->changes = std::move(v);
}

py::object current_block(const Names& n, py::object self) {
    StateRef st = state_of(self);
    return st->block ? st->block : n.QTextBlock();
}

void set_current_block(const Names& n, py::object self, py::object block) {
    if (!py::isinstance(block, n.QTextBlock)) vireo::type_error(block, "_currentBlock", "QTextBlock");
    StateRef st = state_of(self);
    st->block = block;
    st->infoValid = false;
}

py::object no_syntax_tree(py::object) { return py::none(); }

[[noreturn]] void not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}
void base_content_changed(py::object, py::object) { not_implemented(); }
void base_highlight_block(py::object, py::object) { not_implemented(); }

// Switching compares truth values: `==` of some values (PySide2's
// QByteArray) is not safe to call.  The truth value is what is stored.
void set_enabled(py::object self, py::object enable) {
    const bool on = truthy(enable);
    if (on == truthy(self.attr("_enabled"))) return;
    self.attr("_enabled") = py::bool_(on);
    if (on)
        self.attr("rehighlight")();
    else
        self.attr("_p_clearFormats")();
}

py::object is_enabled(py::object self) { return self.attr("_enabled"); }

py::object scheme(const Names& n, py::object self) { return deep_copy_scheme(n, self.attr("_scheme")); }

void set_scheme(py::object self, py::object scheme) {
    self.attr("_scheme") = scheme;
    self.attr("rehighlight")();
}

bool can_format(py::handle self) {
    return truthy(attr0(self, "_enabled")) && !attr0(self, "_document").is_none();
}

void start_batch(py::handle self, py::object start, py::object end) {
    StateRef st = state_of(self);
    st->viewScanIn = 0;  // the views are looked for at the first tick
    st->viewsScanned = false;
    self.attr("_timedRehighlightCursorStart") = std::move(start);
    self.attr("_timedRehighlightCursorEnd") = std::move(end);
    self.attr("_timer").attr("start")(self.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL"));
}

// Ends a batch: the timer stops, the cursors go, changes are handled at once again.
void end_batch(py::handle self) {
    self.attr("_timer").attr("stop")();
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    self.attr("_inReformating") = py::bool_(false);
}

void rehighlight(const Names& n, py::object self) {
    if (!can_format(self)) return;
    py::object doc = self.attr("_document");
    py::object cursor = n.QTextDocumentCursor(doc);
    if (to_i64(doc.attr("characterCount")()) > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
        py::object end = n.QTextDocumentCursor(doc);
        end.attr("movePosition")(n.End);
        start_batch(self, cursor, end);
        return;
    }
    self.attr("_inReformating") = py::bool_(true);
    // Whatever a hook raises, the edit block is closed and the flag
    // cleared: an open edit block would silence the document and a set
    // flag would defer every later change for ever.
    try {
        cursor.attr("beginEditBlock")();
        vireo::closing(cursor, "endEditBlock", [&] {
            int64_t from = to_i64(cursor.attr("position")());
            cursor.attr("movePosition")(n.End);
            int64_t to = to_i64(cursor.attr("position")());
            reformat_blocks(n, self, from, 0, to - from, false);
        });
    } catch (...) {
        try {
            self.attr("_inReformating") = py::bool_(false);
        } catch (py::error_already_set&) {
        }
        throw;
    }
    self.attr("_inReformating") = py::bool_(false);
}

py::object cursor_at(const Names& n, py::handle doc, int64_t pos) {
    py::object c = n.QTextDocumentCursor(doc);
    c.attr("setPosition")(pos);
    return c;
}

// Defers the span [from, to) of a change until the document is no longer
// being formatted: one pending retry, whose span grows to cover every change
// deferred meanwhile (its cursors move with the text).
void defer_change(const Names& n, py::handle self, py::handle doc, int64_t from, int64_t to) {
    const int64_t last = std::max<int64_t>(0, to_i64(doc.attr("characterCount")()) - 1);
    from = std::min(from, last);
    to = std::min(std::max(to, from), last);
    py::object span = self.attr("_p_retrySpan");
    if (PyTuple_CheckExact(span.ptr()) && py::len(span) == 2) {
        from = std::min(from, to_i64(span[py::int_(0)].attr("position")()));
        to = std::max(to, to_i64(span[py::int_(1)].attr("position")()));
    }
    self.attr("_p_retrySpan") = py::make_tuple(cursor_at(n, doc, from), cursor_at(n, doc, to));
    py::object timer = self.attr("_p_retryTimer");
    if (!truthy(timer.attr("isActive")())) timer.attr("start")(100);
}

void retry_rehighlight(py::object self) {
    py::object span = self.attr("_p_retrySpan");
    self.attr("_p_retrySpan") = py::none();
    if (!PyTuple_CheckExact(span.ptr()) || py::len(span) != 2) return;
    int64_t from = to_i64(span[py::int_(0)].attr("position")());
    int64_t to = to_i64(span[py::int_(1)].attr("position")());
    self.attr("rehighlightBlocks")(py::int_(from), py::int_(0), py::int_(std::max<int64_t>(0, to - from)));
}

// A long change becomes a batch from the start of its first block; a batch
// that has not started yet is widened, never replaced: the span of the
// earlier change stays in it.
void batch_change(const Names& n, py::handle self, py::handle doc, py::object block,
                  int64_t blockPos, int64_t endPos) {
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
    start_batch(self, n.QTextDocumentCursor(block), cursor_at(n, doc, endPos));
}

void rehighlight_blocks(const Names& n, py::object self, py::object from_, py::object removed_,
                        py::object added_) {
    const int64_t from = vireo::clamp_int(from_);
    const int64_t removed = vireo::clamp_int(removed_);
    const int64_t added = vireo::clamp_int(added_);
    if (!can_format(self)) return;
    py::object doc = self.attr("_document");
    py::object block = doc.attr("findBlock")(from);
    if (!truthy(block.attr("isValid")())) return;
    if (truthy(self.attr("_inReformating"))) {
        defer_change(n, self, doc, from, vireo::add_sat(vireo::add_sat(from, added), removed > 0 ? 1 : 0));
        return;
    }
    const int64_t endPosition = change_end(doc, from, removed, added);
    const int64_t blockPos = to_i64(block.attr("position")());
    if (endPosition - blockPos > to_i64(self.attr("HIGHLIGHT_BATCH_CHARACTERS"))) {
        batch_change(n, self, doc, block, blockPos, endPosition - 1);
        return;
    }
    reformat_blocks(n, self, from, removed, added, false);
}

void set_format(const Names& n, py::object self, py::object start, py::object count, py::object fmt) {
    StateRef st = state_of(self);
    uint32_t idx = format_index(*st, n, fmt);
    record_format(*st, vireo::clamp_int(start), vireo::clamp_int(count), idx);
}

void destroy(py::object self) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return;
    py::object slots = py::getattr(self, "_p_slots", py::none());
    if (PyTuple_CheckExact(slots.ptr()) && py::len(slots) == 2) {
        const char* const signals[] = {"textEditChanged", "destroyed"};
        for (int i = 0; i < 2; ++i) {
            try {
                doc.attr(signals[i]).attr("disconnect")(slots[py::int_(i)]);
            } catch (py::error_already_set&) {  // already gone with the document
            }
        }
        self.attr("_p_slots") = py::none();
    }
    self.attr("_p_unsetDocument")();
}

// Forgets the document: nothing may point into it any more.  Works on a
// highlighter whose native state is gone too.
void unset_document(const Names& n, py::object self, py::object) {
    py::object holder = native_attr(self);
    if (State* st = native_of(holder)) {
        st->detached = true;
        st->block = n.QTextBlock();
        st->infoValid = false;
        st->pending.abandon();
        st->mirror.clear();
        st->mirrorValid = false;
        st->session.reset();
    }
    self.attr("_document") = py::none();
    self.attr("_enabled") = py::bool_(false);
    self.attr("_inReformating") = py::bool_(false);
    self.attr("_timedRehighlightCursorStart") = py::none();
    self.attr("_timedRehighlightCursorEnd") = py::none();
    self.attr("_p_retrySpan") = py::none();
}

void on_text_edit_changed(py::object self, py::object change) {
    StateRef st = state_of(self);
    st->havePending = false;
    self.attr("contentChanged")(change);
    int64_t start = to_i64(change.attr("startCharacter"));
    int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
    int64_t newEnd = to_i64(change.attr("newEndCharacter"));
    // Lengths in UTF-16 units, the unit of the offsets.
    int64_t removed = std::max<int64_t>(0, oldEnd - start);
    int64_t added = std::max<int64_t>(0, newEnd - start);
    if (st->havePending) {
        // The re-parse changed the syntax of text beyond the edit: format
        // that too.
        st->havePending = false;
        int64_t from = std::min(start, st->pendFrom);
        int64_t to = std::max(vireo::add_sat(start, added), st->pendTo);
        added = to - from;
        removed = removed > 0 ? std::max<int64_t>(1, removed - (start - from)) : 0;
        start = from;
    }
    self.attr("rehighlightBlocks")(py::int_(start), py::int_(removed), py::int_(added));
}

// Removes every block's format ranges inside one edit block and marks the
// cleared blocks dirty, so they are laid out and painted again.  The edit
// block opens at the first block that has ranges: Qt counts even an empty
// edit block as a revision of the document, after which a QTextDocumentEx
// reads its whole text anew at the next recorded edit.
// True when `block` has format ranges.  The layout wrapper goes before the
// block's (PySide2 ties the one to the other).
bool has_formats(py::handle block) {
    py::object layout = block.attr("layout")();
    return !layout.is_none() && py::len(layout.attr("formats")()) > 0;
}

void clear_formats(const Names& n, py::object self) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return;
    py::object block = doc.attr("begin")();
    while (truthy(block.attr("isValid")()) && !has_formats(block)) block = block.attr("next")();
    if (!truthy(block.attr("isValid")())) return;
    py::object cursor = n.QTextDocumentCursor(doc);
    cursor.attr("beginEditBlock")();
    vireo::closing(cursor, "endEditBlock", [&] {
        int64_t dirtyFrom = -1, dirtyTo = -1;
        for (; truthy(block.attr("isValid")()); block = block.attr("next")()) {
            if (!has_formats(block)) continue;
            block.attr("layout")().attr("clearFormats")();
            int64_t p = to_i64(block.attr("position")());
            int64_t l = to_i64(block.attr("length")());
            if (dirtyFrom < 0) dirtyFrom = p;
            dirtyTo = p + l;
        }
        if (dirtyFrom >= 0) doc.attr("markContentsDirty")(dirtyFrom, dirtyTo - dirtyFrom);
    });
}

// ---------------------------------------------------------------------------
// Views of the document, for batches
// ---------------------------------------------------------------------------

constexpr int kViewScanTicks = 50;  // a quarter of a second of batch ticks or more

// True when `view` is a live text view showing `doc`.  Visibility is asked
// first: a hidden editor can still point to a document that is gone (Qt does
// not forget it), and asking it for that document would crash; a shown one
// cannot, Qt paints it from its document.  A view deleted meanwhile, or a
// document() that fails, is no view of it.
bool shows(py::handle view, py::handle doc) {
    try {
        return truthy(view.attr("isVisible")()) && view.attr("document")().ptr() == doc.ptr();
    } catch (py::error_already_set&) {
        return false;
    }
}

// The span of `doc` that a view shows: from the block at its viewport's top
// to the end of the block at its bottom; false when it shows none.
bool shown_span(const Names& n, py::handle view, Span& span) {
    py::object viewport = view.attr("viewport")();
    const int64_t height = to_i64(viewport.attr("height")());
    if (height <= 0) return false;
    py::object top = view.attr("cursorForPosition")(n.QPoint(0, 0)).attr("block")();
    py::object bottom = view.attr("cursorForPosition")(n.QPoint(0, height - 1)).attr("block")();
    if (!truthy(top.attr("isValid")()) || !truthy(bottom.attr("isValid")())) return false;
    span = Span{to_i64(top.attr("position")()),
                to_i64(bottom.attr("position")()) + to_i64(bottom.attr("length")())};
    return true;
}

// The span a shown view shows; the whole document when that cannot be told
// (one of the view's methods fails): its blocks are then marked dirty, as
// every block was before views were looked for.
bool view_span(const Names& n, py::handle view, Span& span) {
    try {
        return shown_span(n, view, span);
    } catch (py::error_already_set&) {
        span = Span{0, INT64_MAX};
        return true;
    }
}

// The span a shown view shows, measured again only when its scroll, its
// viewport's size or the document's length changed since it was last measured.
bool cached_view_span(const Names& n, State::ShownSpan& c, py::handle view, int64_t chars, Span& span) {
    int64_t scroll, width, height;
    try {
        scroll = to_i64(call0(call0(view, "verticalScrollBar"), "value"));
        py::object viewport = call0(view, "viewport");
        width = to_i64(call0(viewport, "width"));
        height = to_i64(call0(viewport, "height"));
    } catch (py::error_already_set&) {
        c = State::ShownSpan();
        return view_span(n, view, span);
    }
    if (c.scroll != scroll || c.width != width || c.height != height || c.chars != chars) {
        c.any = view_span(n, view, c.span);
        c.scroll = scroll;
        c.width = width;
        c.height = height;
        c.chars = chars;
    }
    span = c.span;
    return c.any;
}

// Looks for the application's shown plain and rich text editors of `doc`.
// During a batch, one found anew may show blocks that got formats without a
// repaint since it was shown: with `repaintNew`, its span is marked dirty.
void scan_views(const Names& n, State& st, py::handle doc, bool repaintNew) {
    std::vector<py::object> found;
    if (!n.QApplication.attr("instance")().is_none()) {
        for (py::handle w : n.QApplication.attr("allWidgets")()) {
            if (!vireo::is_instance(w, n.textViews) || !shows(w, doc)) continue;
            PyObject* ref = PyWeakref_NewRef(w.ptr(), nullptr);
            if (!ref) {  // a view that takes no weak reference is passed over
                PyErr_Clear();
                continue;
            }
            found.push_back(py::reinterpret_steal<py::object>(ref));
        }
    }
    if (repaintNew) {
        for (const py::object& ref : found) {
            py::object view = ref();
            const bool known = std::any_of(st.views.begin(), st.views.end(),
                                           [&](const py::object& old) { return old().ptr() == view.ptr(); });
            Span span;
            if (known || !view_span(n, view, span)) continue;
            const int64_t end = std::min(span.to, to_i64(doc.attr("characterCount")()));
            if (end > span.from) doc.attr("markContentsDirty")(span.from, end - span.from);
        }
    }
    st.views = std::move(found);
    st.shown.assign(st.views.size(), State::ShownSpan());
}

// The spans of the document that its views show now (looking for the views
// every kViewScanTicks calls).
std::vector<Span> visible_spans(const Names& n, State& st, py::handle doc) {
    if (st.viewScanIn-- <= 0) {
        scan_views(n, st, doc, st.viewsScanned);
        st.viewsScanned = true;
        st.viewScanIn = kViewScanTicks;
    }
    std::vector<Span> spans;
    const int64_t chars = to_i64(call0(doc, "characterCount"));
    for (size_t i = 0; i < st.views.size(); ++i) {
        py::object view = st.views[i]();
        if (view.is_none()) {
            // Gone, or a view Qt made (a dialog's editor) whose wrapper Python
            // did not keep: it may still show the document, so every block
            // repaints until the next look, as without the views.
            spans.assign(1, Span{0, INT64_MAX});
            return spans;
        }
        Span span;
        if (shows(view, doc) && cached_view_span(n, st.shown[i], view, chars, span)) spans.push_back(span);
    }
    return spans;
}

// Formats the next chunk of a batch: ten blocks on from the start cursor
// (as QTextCursor.movePosition(NextBlock, n=10) moves, without its laying
// out of every block it passes); true when it was the last chunk.
bool format_chunk(const Names& n, py::handle self, py::handle doc, py::handle cursor,
                  py::handle endCursor, const std::vector<Span>& visible) {
    const int64_t from = to_i64(call0(cursor, "position"));
    const int64_t number = to_i64(call0(call(doc, "findBlock", py::int_(from)), "blockNumber"));
    py::object block = call(doc, "findBlockByNumber", py::int_(number + 10));
    int64_t moved = 10;
    if (!truthy(call0(block, "isValid"))) {
        block = call0(doc, "lastBlock");
        moved = to_i64(call0(block, "blockNumber")) - number;
    }
    // The cursor takes the place of one made on the landing block: moving it
    // with setPosition would lay that block out to find the cursor's x.
    if (moved > 0) call(cursor, "swap", n.QTextCursor(block));
    const bool success = moved == 10;
    const int64_t to = to_i64(call0(cursor, "position"));
    if (success) reformat_blocks(n, self, from, 0, to - from, true, &visible);
    if (success && !truthy(call0(cursor, "atEnd")) && to < to_i64(call0(endCursor, "position"))) return false;
    reformat_blocks(n, self, from, 0, to_i64(call0(endCursor, "position")) - from, true, &visible);
    return true;
}

// One batch tick.  A failing chunk ends the batch, as a failing full
// re-highlight does: a batch never retries a failure.
void timed_rehighlight(const Names& n, py::object self) {
    if (!can_format(self)) {
        self.attr("_timer").attr("stop")();
        return;
    }
    // A batch formats from the tree its re-parse is about to give, never from
    // the one it replaces: while that parse runs, ticks wait.  (The check of
    // a re-parse with errors rarely replaces its tree, and what it changes is
    // formatted again: a batch does not wait for it.)
    if (const State* own = native_of(native_attr(self)))
        if (reparsing(*own)) return;
    py::object doc = attr0(self, "_document");
    py::object cursor = attr0(self, "_timedRehighlightCursorStart");
    py::object endCursor = attr0(self, "_timedRehighlightCursorEnd");
    if (cursor.is_none() || endCursor.is_none()) {
        end_batch(self);
        return;
    }
    // No edit block around the chunk: closing one would emit the
    // document's contentsChanged at every tick although no text changed.
    set_attr(self, interned("_inReformating"), Py_True);
    StateRef st = state_of(self);
    bool last = true;
    try {
        last = format_chunk(n, self, doc, cursor, endCursor, visible_spans(n, *st, doc));
    } catch (...) {
        try {
            end_batch(self);
        } catch (py::error_already_set&) {
        }
        throw;
    }
    if (!last) return;
    end_batch(self);
    // A view shown since the last look gets its repaint now.
    if (!st->detached) scan_views(n, *st, doc, true);
}

void reformat_blocks_method(const Names& n, py::object self, py::object from_, py::object removed_,
                            py::object added_, py::object noPropagation) {
    reformat_blocks(n, self, vireo::clamp_int(from_), vireo::clamp_int(removed_),
                    vireo::clamp_int(added_), truthy(noPropagation));
}

bool apply_format_changes_method(const Names& n, py::object self) {
    StateRef st = state_of(self);
    if (!st->block || !truthy(st->block.attr("isValid")())) return false;
    DirtySpans dirty;
    dirty.doc = self.attr("_document");
    if (dirty.doc.is_none()) return false;
    bool r = apply_format_changes(*st, n, dirty);
    dirty.flush();
    return r;
}

// ---------------------------------------------------------------------------
// QTreeSitterColorizer: tree-sitter glue
// ---------------------------------------------------------------------------

// Wraps a tree produced here into a binding Tree (which takes a copy).
py::object wrap_tree(const Names& n, TSTree* t) {
    py::capsule cap(static_cast<void*>(t), vireo::ts::kTreeCapsule);
    py::object result;
    try {
        result = n.Tree.attr("_from_capsule")(cap);
    } catch (...) {
        ts_tree_delete(t);
        throw;
    }
    ts_tree_delete(t);
    return result;
}

// The UTF-16 text of block `row` followed by a line feed; false when there
// is no such block.
bool load_line(py::handle self, int64_t row, std::u16string& out) {
    py::object doc = self.attr("_document");
    if (doc.is_none()) return false;
    py::object block = doc.attr("findBlockByNumber")(row);
    if (!truthy(block.attr("isValid")())) return false;
    py::str text = text_of(block.attr("text")(), "QTextBlock.text()");
    out.clear();
    append_utf16(out, text.ptr());
    out.push_back(u'\n');
    return true;
}

// The parser's read callback.  Nothing may unwind through tree-sitter's C
// frames: an error stops the read (no more bytes) and is raised once the
// parse has returned.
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
            Py_ssize_t n = std::min<Py_ssize_t>(PyBytes_GET_SIZE(r.ptr()), UINT32_MAX);
            *bytes_read = static_cast<uint32_t>(n & ~static_cast<Py_ssize_t>(1));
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
    } catch (...) {
        p->error = std::current_exception();
    }
    *bytes_read = 0;
    return "";
}

// Rebuilds the parser's text from the document.
void rebuild_mirror(State& st, const py::object& doc) {
    st.mirror.clear();
    st.mirrorValid = false;
    const bool raw = py::hasattr(doc, "toRawText");
    py::str text = text_of(raw ? doc.attr("toRawText")() : doc.attr("toPlainText")(),
                           raw ? "toRawText()" : "toPlainText()");
    std::u16string units;
    append_utf16(units, text.ptr());
    for (char16_t& c : units)
        if (c == 0x2029) c = u'\n';
    units.push_back(u'\n');
    st.mirror.assign(units);
    st.mirrorValid = true;
}

// Applies one edit record to the parser's text, as `edit`; rebuilds it when
// the record and the text disagree (an edit made outside the document's
// recording scope).  False when it was rebuilt.
bool sync_mirror(State& st, const py::object& doc, int64_t start, int64_t oldEnd, int64_t newEnd,
                 const py::object& added, TextEdit& edit) {
    bool ok = st.mirrorValid && PyUnicode_Check(added.ptr()) && 0 <= start && start <= oldEnd &&
              oldEnd < static_cast<int64_t>(st.mirror.size());
    if (ok) {
        edit = TextEdit{static_cast<size_t>(start), static_cast<size_t>(oldEnd - start), {}};
        append_utf16(edit.text, added.ptr());
        ok = static_cast<int64_t>(edit.text.size()) == newEnd - start;
        if (ok) st.mirror.replace(edit.pos, edit.count, edit.text);
    }
    if (!ok || static_cast<int64_t>(st.mirror.size()) != to_i64(doc.attr("characterCount")())) {
        rebuild_mirror(st, doc);
        return false;
    }
    return true;
}

// Marks the state busy while a parse runs: a nested edit (from an
// overridden `read`) must not reach the parser or the tree in use.
struct ParseScope {
    explicit ParseScope(State& s) : st(s) {
        refuse_nested(st);
        st.parsing = true;
    }
    static void refuse_nested(const State& st) {
        if (st.parsing)
            vireo::raise(PyExc_RuntimeError, "the document was edited while its syntax tree was being parsed");
    }
    ~ParseScope() { st.parsing = false; }
    State& st;
};

// Sets up the read callback's payload for a parse of `self`'s document.
void prepare_read(const Names& n, py::handle self, State& st, ReadPayload& payload) {
    payload.st = &st;
    payload.error = nullptr;
    payload.lastBytes = py::object();
    py::object clsRead = py::getattr(py::type::of(self), "read", py::none());
    payload.useMethod = clsRead.ptr() != n.treeRead.ptr();
    payload.readMethod = payload.useMethod ? self.attr("read") : py::object();
    if (!payload.useMethod && !st.mirrorValid) rebuild_mirror(st, self.attr("_document"));
}

using Clock = std::chrono::steady_clock;

// The progress callback's payload: when the parse is to stop for this tick.
struct Deadline {
    Clock::time_point at;
};

bool past_deadline(TSParseState* state) {
    return Clock::now() >= static_cast<const Deadline*>(state->payload)->at;
}

// One call of the parser (a new parse, or the resumption of a stopped one);
// null when `deadline` stopped it.  An error of the read callback resets the
// parser and propagates.
TSTree* run_parse(TSParser* parser, const TSTree* old, ReadPayload& payload, const Deadline* deadline) {
    TSInput input{&payload, ts_read, TSInputEncodingUTF16LE, nullptr};
    TSParseOptions options{const_cast<Deadline*>(deadline), deadline ? past_deadline : nullptr};
    const Clock::time_point t0 = Clock::now();
    TSTree* result = ts_parser_parse_with_options(parser, old, input, options);
    if (payload.st) payload.st->parseSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (payload.error) {
        if (result) ts_tree_delete(result);
        ts_parser_reset(parser);
        std::exception_ptr error = payload.error;
        payload.error = nullptr;
        std::rethrow_exception(error);
    }
    if (!result && !deadline) vireo::raise(PyExc_ValueError, "the parser gave no tree (has it a language?)");
    return result;
}

// Parses the whole document at once through `read`.  `st` is held by the caller.
TSTree* parse_document(const Names& n, py::handle self, State& st, TSParser* parser) {
    ReadPayload payload;
    prepare_read(n, self, st, payload);
    return run_parse(parser, nullptr, payload, nullptr);
}

void tree_init(const Names& n, py::object self, py::object parser, py::object scheme, py::object document) {
    n.QColorizer.attr("__init__")(self, scheme, document);
    unwrap<TSParser>(parser, vireo::ts::kParserCapsule, "a Parser");
    self.attr("_parser") = parser;
    py::object timer = n.QTimer(self);
    timer.attr("setSingleShot")(true);
    timer.attr("timeout").attr("connect")(vireo::method_slot(self, "_p_resumeParse", false));
    self.attr("_p_parseTimer") = timer;
    StateRef st = state_of(self);
    ParseScope busy(*st);
    ParserLease lease(parser);
    TSTree* tree = parse_document(n, self, *st, lease.get());
    self.attr("_tree") = wrap_tree(n, tree);
    st->generation++;
}

py::object syntax_tree(py::object self) { return attr0(self, "_tree"); }

uint32_t u32(int64_t v) { return static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(v, UINT32_MAX))); }

// The tree edit of an edit record.  Columns are counted from the start of the
// block, as the parser reads them; the record's columns follow the visual
// line, which differs in wrapped blocks and after U+2028.
TSInputEdit tree_edit_of(py::handle doc, py::handle change) {
    int64_t start = to_i64(change.attr("startCharacter"));
    int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
    int64_t newEnd = to_i64(change.attr("newEndCharacter"));
    py::tuple sp = py::tuple(change.attr("startPoint"));
    py::tuple op = py::tuple(change.attr("oldEndPoint"));
    py::tuple np = py::tuple(change.attr("newEndPoint"));
    int64_t startRow = to_i64(sp[0]), oldRow = to_i64(op[0]), newRow = to_i64(np[0]);
    int64_t startCol = to_i64(sp[1]);
    if (!doc.is_none()) {
        py::object sb = doc.attr("findBlockByNumber")(startRow);
        if (truthy(sb.attr("isValid")())) startCol = start - to_i64(sb.attr("position")());
    }
    py::object removedText = change.attr("removedText");
    py::object addedText = change.attr("addedText");
    Py_ssize_t tail = PyUnicode_Check(removedText.ptr()) ? utf16_tail_after_newline(removedText.ptr()) : -1;
    int64_t oldCol = (oldRow == startRow || tail < 0) ? startCol + (oldEnd - start) : tail;
    tail = PyUnicode_Check(addedText.ptr()) ? utf16_tail_after_newline(addedText.ptr()) : -1;
    int64_t newCol = (newRow == startRow || tail < 0) ? startCol + (newEnd - start) : tail;
    TSInputEdit e;
    e.start_byte = u32(2 * start);
    e.old_end_byte = u32(2 * oldEnd);
    e.new_end_byte = u32(2 * newEnd);
    e.start_point = TSPoint{u32(startRow), u32(2 * startCol)};
    e.old_end_point = TSPoint{u32(oldRow), u32(2 * oldCol)};
    e.new_end_point = TSPoint{u32(newRow), u32(2 * newCol)};
    return e;
}

// Adds positions [from, to) to those the engine is to format again.
void note_span(State& st, int64_t from, int64_t to) {
    if (st.havePending) {
        from = std::min(from, st.pendFrom);
        to = std::max(to, st.pendTo);
    }
    st.havePending = true;
    st.pendFrom = from;
    st.pendTo = to;
}

// Keeps the positions the re-parse changed beyond the edit, for the engine
// to format; false when it changed nothing there, else the span in `changed`.
bool note_changed_ranges(State& st, const TSTree* old, const TSTree* fresh, Span& changed) {
    uint32_t n = 0;
    const Clock::time_point t0 = Clock::now();
    TSRange* ranges = ts_tree_get_changed_ranges(old, fresh, &n);
    st.rangesSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    const bool any = ranges && n > 0;
    if (any) {
        int64_t from = ranges[0].start_byte / 2, to = (ranges[0].end_byte + 1) / 2;
        for (uint32_t i = 1; i < n; ++i) {
            from = std::min<int64_t>(from, ranges[i].start_byte / 2);
            to = std::max<int64_t>(to, (ranges[i].end_byte + 1) / 2);
        }
        note_span(st, from, to);
        changed = Span{from, to};
    }
    free(ranges);
    return any;
}

// One visible node in a walk of a tree in document order.
struct NodeMark {
    uint32_t start, end, depth;
    TSSymbol symbol;
    bool operator==(const NodeMark& o) const {
        return start == o.start && end == o.end && depth == o.depth && symbol == o.symbol;
    }
};

// Every visible node of `t` in document order (each node before its children).
std::vector<NodeMark> node_marks(const TSTree* t) {
    std::vector<NodeMark> out;
    TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(t));
    uint32_t depth = 0;
    for (;;) {
        TSNode n = ts_tree_cursor_current_node(&c);
        out.push_back(NodeMark{ts_node_start_byte(n), ts_node_end_byte(n), depth, ts_node_symbol(n)});
        if (ts_tree_cursor_goto_first_child(&c)) {
            ++depth;
            continue;
        }
        while (!ts_tree_cursor_goto_next_sibling(&c)) {
            if (!ts_tree_cursor_goto_parent(&c)) {
                ts_tree_cursor_delete(&c);
                return out;
            }
            --depth;
        }
    }
}

// The positions where the nodes of two walks of trees of the same text
// differ: outside them the two trees have the same nodes, so every position
// there lies in the same nodes in both.  False when the walks are equal.
bool differing_span(const std::vector<NodeMark>& a, const std::vector<NodeMark>& b, int64_t& from,
                    int64_t& to) {
    size_t head = 0, tail = 0;
    const size_t n = std::min(a.size(), b.size());
    while (head < n && a[head] == b[head]) ++head;
    while (tail < n - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const auto* marks : {&a, &b})
        for (size_t i = head; i + tail < marks->size(); ++i) {
            lo = std::min(lo, (*marks)[i].start);
            hi = std::max(hi, (*marks)[i].end);
        }
    if (lo > hi) return false;
    from = lo / 2;
    to = (static_cast<int64_t>(hi) + 1) / 2;
    return true;
}

// What a parse from scratch `fresh` changes against the re-parse's tree
// `checked` it replaces (made from the edited tree `old`).  Unlike
// tree-sitter's changed ranges (which take subtrees of equal kind, size and
// parse state for equal), every node is compared.  When the two parses agree
// the re-parse's changed ranges, already formatted, are all there is.  Reads
// the trees only: a worker may compare copies of the highlighter's trees.
CheckedSpans compare_checked(const TSTree* old, const TSTree* checked, const TSTree* fresh) {
    CheckedSpans d;
    const std::vector<NodeMark> f = node_marks(fresh);
    d.changed = differing_span(node_marks(checked), f, d.from, d.to);
    if (d.changed) d.changedFromOld = differing_span(node_marks(old), f, d.oldFrom, d.oldTo);
    return d;
}

void note_checked_parse(State& st, const CheckedSpans& d) {
    if (d.changed) note_span(st, d.from, d.to);
    if (d.changedFromOld) note_span(st, d.oldFrom, d.oldTo);
}

// How far (in characters) from what a re-parse changed an error makes its
// tree owe a check.
constexpr int64_t kCheckReach = 256;

// True when the cursor's node, which meets bytes [lo, hi] and holds an
// error, has an error node (ERROR, or a token the parser made up) that meets
// them; the cursor comes back to the node.
bool error_within(TSTreeCursor* c, uint32_t lo, uint32_t hi) {
    TSNode n = ts_tree_cursor_current_node(c);
    if (ts_node_is_error(n) || ts_node_is_missing(n)) return true;
    if (ts_tree_cursor_goto_first_child_for_byte(c, lo) < 0) return false;
    bool found = false;
    do {
        TSNode k = ts_tree_cursor_current_node(c);
        if (ts_node_start_byte(k) > hi) break;
        if (ts_node_has_error(k) && ts_node_end_byte(k) >= lo && error_within(c, lo, hi)) {
            found = true;
            break;
        }
    } while (ts_tree_cursor_goto_next_sibling(c));
    ts_tree_cursor_goto_parent(c);
    return found;
}

// Whether `t` has an error within kCheckReach characters of positions
// [from, to).  Only the nodes holding an error near them are visited.  Reads
// the tree only: the worker looks at its own copies.
bool errors_near(const TSTree* t, int64_t from, int64_t to) {
    TSNode root = ts_tree_root_node(t);
    if (!ts_node_has_error(root)) return false;
    const uint32_t lo = u32(2 * (from - kCheckReach)), hi = u32(2 * vireo::add_sat(to, kCheckReach));
    TSTreeCursor c = ts_tree_cursor_new(root);
    const bool found = error_within(&c, lo, hi);
    ts_tree_cursor_delete(&c);
    return found;
}

// A number of milliseconds read from `self`; `fallback` for anything but a
// non-negative int or float (these are read inside Qt's handlers: they never raise).
double ms_setting(py::handle self, const char* name, double fallback) {
    PyObject* v = PyObject_GetAttrString(self.ptr(), name);
    if (!v) {
        PyErr_Clear();
        return fallback;
    }
    py::object holder = py::reinterpret_steal<py::object>(v);
    if (!PyLong_CheckExact(v) && !PyFloat_CheckExact(v)) return fallback;
    double d = PyFloat_AsDouble(v);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return fallback;
    }
    return d >= 0 ? std::min(d, 1e9) : fallback;
}

Deadline deadline_after(py::handle self) {
    const double ms = ms_setting(self, "PARSE_BUDGET_MS", 10);
    return Deadline{Clock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000))};
}

// The tree a binding Tree holds, or null for anything else.
const TSTree* tree_or_null(py::handle obj) {
    PyObject* cap = PyObject_GetAttrString(obj.ptr(), "_capsule");
    if (!cap) {
        PyErr_Clear();
        return nullptr;
    }
    py::object hold = py::reinterpret_steal<py::object>(cap);
    if (!PyCapsule_IsValid(cap, vireo::ts::kTreeCapsule)) return nullptr;
    return static_cast<const TSTree*>(PyCapsule_GetPointer(cap, vireo::ts::kTreeCapsule));
}

// Replaces `_tree`.  The nodes of the tree it replaces that the new one does
// not share (all of them after a parse from scratch, or a new text) are
// freed on the syntax worker: a reference to them outlives the old Tree.
void install_tree(const Names& n, py::handle self, State& st, TreePtr tree) {
    TreePtr outgoing;
    {
        py::object old = py::getattr(self, "_tree", py::none());
        if (const TSTree* t = tree_or_null(old)) outgoing.reset(ts_tree_copy(t));
    }
    self.attr("_tree") = wrap_tree(n, tree.release());
    st.generation++;
    st.finder.clear();
}

// ---------------------------------------------------------------------------
// The syntax worker
// ---------------------------------------------------------------------------

// One thread for the whole process, started at the first need, re-parses
// the highlighters' texts after their edits, checks re-parses with errors by
// parses from scratch and frees the trees the highlighters let go of.  It
// touches no Python object; trees cross threads safely, as tree-sitter counts
// the references to shared nodes atomically and copies a shared node before
// an edit changes it.  The worker is made once and never destroyed (it may
// still be busy while the process runs its static destructors); a forked
// child, which has no such thread, leaves its parent's worker alone and
// makes one of its own.
struct SyntaxWorker {
    std::mutex mutex;
    std::condition_variable wake;  // work has come
    std::condition_variable idle;  // nothing left to do
    std::deque<std::shared_ptr<SyntaxJob>> jobs;
    std::vector<TSTree*> trees;    // to free
    int jobsPending = 0;           // queued or running
    bool holdChecks = false;       // checks wait in the queue (for tests)
    bool holdReparses = false;     // re-parses wait in the queue (for tests)
    bool busy = false;
    bool failed = false;           // no thread could be started: everything is done in place
    std::atomic<bool> closing{false};  // the interpreter is finalizing
};

SyntaxWorker* g_worker = nullptr;
std::atomic<uint64_t> g_forkGeneration{0};

void worker_main(SyntaxWorker* w) noexcept;

#ifndef _WIN32
// In a forked child the worker thread is gone: its state is left as it was
// (its lock may be held) and a new worker is made at the next need.  Jobs
// and sessions made before the fork are never used in the child.
void forget_worker_in_child() {
    g_worker = nullptr;
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}
#endif

uint64_t fork_generation() { return g_forkGeneration.load(std::memory_order_relaxed); }

void stop_syntax_worker();

// The worker, started when first asked for; null while the interpreter is
// finalizing or when no thread can be started.  Called with the GIL held.
SyntaxWorker* syntax_worker() {
    static const bool stopAtExit = Py_AtExit(stop_syntax_worker) == 0;
    if (!stopAtExit) return nullptr;
    SyntaxWorker* w = g_worker;
    if (!w) {
#ifndef _WIN32
        static const bool atFork = pthread_atfork(nullptr, nullptr, forget_worker_in_child) == 0;
        (void)atFork;
#endif
        w = new SyntaxWorker();
        try {
            std::thread(worker_main, w).detach();
        } catch (const std::exception&) {
            w->failed = true;
        }
        g_worker = w;
    }
    if (w->failed || w->closing.load(std::memory_order_relaxed)) return nullptr;
    return w;
}

// Run by Py_FinalizeEx: the running job stops at its next progress check,
// and the interpreter waits (a bounded time) until the worker is idle.
void stop_syntax_worker() {
    SyntaxWorker* w = g_worker;
    if (!w || w->failed) return;
    w->closing.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(w->mutex);
    w->idle.wait_for(lock, std::chrono::seconds(2), [&] { return !w->busy; });
}

void dispose_tree(TSTree* t) {
    if (!t) return;
    SyntaxWorker* w = g_worker;
    if (!w || w->failed || w->closing.load(std::memory_order_relaxed)) {
        ts_tree_delete(t);
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->trees.push_back(t);
    } catch (const std::exception&) {
        ts_tree_delete(t);
        return;
    }
    w->wake.notify_one();
}

// Hands a job to the worker; false when there is none.
bool queue_job(const std::shared_ptr<SyntaxJob>& job) {
    SyntaxWorker* w = syntax_worker();
    if (!w) return false;
    job->forkGeneration = fork_generation();
    job->started = Clock::now();
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->jobs.push_back(job);
        ++w->jobsPending;
    }
    w->wake.notify_one();
    return true;
}

void hold_jobs(bool SyntaxWorker::*flag, py::object hold) {
    SyntaxWorker* w = syntax_worker();
    if (!w) return;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->*flag = truthy(hold);
    }
    w->wake.notify_one();
}
void hold_checks(py::object hold) { hold_jobs(&SyntaxWorker::holdChecks, std::move(hold)); }
void hold_reparses(py::object hold) { hold_jobs(&SyntaxWorker::holdReparses, std::move(hold)); }

int running_checks() {
    SyntaxWorker* w = g_worker;
    if (!w || w->failed) return 0;
    std::lock_guard<std::mutex> lock(w->mutex);
    return w->jobsPending;
}

// Brings the session's text up to the edits handed over.
void apply_handed_edits(ParseSession& s) {
    std::vector<TextEdit> edits;
    std::u16string replacement;
    bool replace;
    uint64_t handed;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        edits.swap(s.queued);
        replace = s.replace;
        s.replace = false;
        if (replace) replacement.swap(s.replacement);
        handed = s.handed;
    }
    if (replace) s.text.assign(replacement);
    for (const TextEdit& e : edits) s.text.replace(e.pos, e.count, e.text);
    s.applied = handed;
}

const char* session_read(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
    GapText& text = static_cast<ParseSession*>(payload)->text;
    const size_t pos = byte_index / 2;
    if (pos >= text.size()) {
        *bytes_read = 0;
        return "";
    }
    size_t len = 0;
    const char16_t* data = text.chunk(pos, &len);
    *bytes_read = static_cast<uint32_t>(std::min<size_t>(len * 2, UINT32_MAX & ~1u));
    return reinterpret_cast<const char*>(data);
}

bool job_cancelled(const SyntaxJob& job) {
    return job.cancelled.load(std::memory_order_relaxed) ||
           (g_worker && g_worker->closing.load(std::memory_order_relaxed));
}

bool job_stops(TSParseState* state) {
    const SyntaxJob& job = *static_cast<const SyntaxJob*>(state->payload);
    return job_cancelled(job) ||
           std::chrono::duration<double, std::milli>(Clock::now() - job.started).count() > job.giveUpMs;
}

// Parses the session's text, from `old` (null: from scratch), in one go or
// until the job is cancelled or gives up.
LocalTreePtr job_parse(SyntaxJob& job, const TSTree* old) {
    ParseSession& s = *job.session;
    if (!s.parser) s.parser = ts_parser_new();
    if (!s.parser) return nullptr;
    if (ts_parser_language(s.parser) != job.language && !ts_parser_set_language(s.parser, job.language))
        return nullptr;
    TSInput input{&s, session_read, TSInputEncodingUTF16LE, nullptr};
    TSParseOptions options{&job, job_stops};
    const Clock::time_point t0 = Clock::now();
    LocalTreePtr tree(ts_parser_parse_with_options(s.parser, old, input, options));
    job.parseSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!tree) ts_parser_reset(s.parser);  // a stopped parse is not resumed
    return tree;
}

// A re-parse: the new tree, what it changed against the edited one, and
// whether it has errors near that.  A check: the parse from scratch, and
// where it gives other nodes than the re-parse's tree.  Nothing may leave
// the function: a job that fails (out of memory) leaves no tree, and the
// highlighter keeps the one it shows.
void run_job(SyntaxJob& job) noexcept {
    try {
        apply_handed_edits(*job.session);
        job.failed = true;
        if (job_cancelled(job) || job.session->applied != job.version) return;
        if (job.kind == SyntaxJob::Check) {
            LocalTreePtr fresh = job_parse(job, nullptr);
            if (!fresh || job_cancelled(job)) return;
            job.spans = compare_checked(job.old.get(), job.checked.get(), fresh.get());
            if (job.spans.changed) job.result = fresh.release();
            job.failed = false;
            return;
        }
        LocalTreePtr tree = job_parse(job, job.old.get());
        if (!tree) return;
        uint32_t n = 0;
        const Clock::time_point t0 = Clock::now();
        TSRange* ranges = ts_tree_get_changed_ranges(job.old.get(), tree.get(), &n);
        job.rangesSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        StaleSpan near;
        if (job.nearAny) near.add(job.nearFrom, job.nearTo);
        if (ranges && n > 0) {
            job.changedAny = true;
            job.changedFrom = ranges[0].start_byte / 2;
            job.changedTo = (ranges[0].end_byte + 1) / 2;
            for (uint32_t i = 1; i < n; ++i) {
                job.changedFrom = std::min<int64_t>(job.changedFrom, ranges[i].start_byte / 2);
                job.changedTo = std::max<int64_t>(job.changedTo, (ranges[i].end_byte + 1) / 2);
            }
            near.add(job.changedFrom, job.changedTo);
        }
        free(ranges);
        job.errorsNear = near.any && errors_near(tree.get(), near.from, near.to);
        job.result = tree.release();
        job.failed = false;
    } catch (...) {
        job.failed = true;
    }
}

void finish_job(SyntaxJob& job) {
    job.old.reset();
    job.checked.reset();
    {
        std::lock_guard<std::mutex> lock(job.doneMutex);
        job.done.store(true, std::memory_order_release);
    }
    job.finished.notify_all();
}

// The first job the worker may run now; jobs.end() when none.
std::deque<std::shared_ptr<SyntaxJob>>::iterator next_job(SyntaxWorker* w) {
    return std::find_if(w->jobs.begin(), w->jobs.end(), [w](const std::shared_ptr<SyntaxJob>& j) {
        return !(j->kind == SyntaxJob::Check ? w->holdChecks : w->holdReparses);
    });
}

// Jobs first (a user waits for their colours), then the trees to free.
void worker_main(SyntaxWorker* w) noexcept {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        if (next_job(w) == w->jobs.end() && w->trees.empty()) {
            w->busy = false;
            w->idle.notify_all();
            w->wake.wait(lock, [&] { return next_job(w) != w->jobs.end() || !w->trees.empty(); });
        }
        w->busy = true;
        std::shared_ptr<SyntaxJob> job;
        std::vector<TSTree*> trees;
        const auto it = next_job(w);
        if (it != w->jobs.end()) {
            job = std::move(*it);
            w->jobs.erase(it);
        } else {
            trees.swap(w->trees);
        }
        const bool ran = job != nullptr;
        lock.unlock();
        if (job) {
            run_job(*job);
            finish_job(*job);
        }
        for (TSTree* t : trees) ts_tree_delete(t);
        job.reset();  // (a tree the highlighter did not take comes back to the queue)
        lock.lock();
        if (ran) --w->jobsPending;
    }
}

// ---------------------------------------------------------------------------
// Re-parses
// ---------------------------------------------------------------------------

// True when `self` reads its text through an overridden `read`, which only
// this thread may call: its re-parses run here.
bool reads_through_method(const Names& n, py::handle self) {
    return py::getattr(py::type::of(self), "read", py::none()).ptr() != n.treeRead.ptr();
}

// The session `self` shares with the worker, brought up to the parser's
// text: the whole text is handed over when the session is new (or was made
// before a fork), otherwise `edit`.
ParseSession& session_for(State& st, const TextEdit* edit) {
    const bool fresh = !st.session || st.session->forkGeneration != fork_generation();
    if (fresh) {
        // A session of the parent process may be locked for good in a forked child: it is left alone.
        if (st.session && st.session->forkGeneration != fork_generation())
            new std::shared_ptr<ParseSession>(std::move(st.session));
        st.session = std::make_shared<ParseSession>();
        st.session->forkGeneration = fork_generation();
    }
    ParseSession& s = *st.session;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (fresh || !edit) {
        s.queued.clear();
        s.replace = true;
        s.replacement.clear();
        s.replacement.reserve(st.mirror.size());
        s.replacement.append(st.mirror.buf.begin(),
                             st.mirror.buf.begin() + static_cast<std::ptrdiff_t>(st.mirror.gapStart));
        s.replacement.append(st.mirror.buf.begin() + static_cast<std::ptrdiff_t>(st.mirror.gapEnd),
                             st.mirror.buf.end());
    } else {
        s.queued.push_back(*edit);
    }
    st.handed = ++s.handed;
    return s;
}

// A job on the session of `self`, for its text as it is now.
std::shared_ptr<SyntaxJob> new_job(py::handle self, State& st, SyntaxJob::Kind kind, const TSTree* old,
                                   const TSLanguage* language) {
    auto job = std::make_shared<SyntaxJob>();
    job->kind = kind;
    job->session = st.session;
    job->version = st.handed;
    job->language = language;
    job->old.reset(ts_tree_copy(old));
    job->giveUpMs = ms_setting(self, "PARSE_GIVE_UP_MS", 30000);
    return job;
}

// True while the pending job is one this process can wait for (a job of the
// parent process never ends in a forked child).
bool job_live(const PendingParse& pp) {
    return pp.job && pp.job->forkGeneration == fork_generation();
}

// True while a re-parse (not the check of one) is pending: what is formatted
// meanwhile is formatted again once it is over.
bool reparsing(const State& st) {
    const PendingParse& pp = st.pending;
    return pp.running && !pp.checked && !(pp.job && pp.job->kind == SyntaxJob::Check);
}

// Ends a check without a tree to install: it ran too long or failed (the
// check stays owed, for the next re-parse), or the parse from scratch gave
// the re-parse's nodes.  The re-parse's tree stays either way.
void end_check(State& st, bool confirmed) {
    st.pending.abandon();
    if (confirmed) st.checkOwed = false;
}

// Formats again what was formatted while the re-parse ran.
void note_stale(State& st) {
    if (st.stale.any) {
        note_span(st, st.stale.from, st.stale.to);
        st.stale.any = false;
    }
}

// Takes a finished re-parse: notes what it changed, installs its tree; true
// when the tree owes a check by a parse from scratch.
//
// In error recovery a re-parse that re-uses the old tree's nodes can end in
// another tree than a parse of the whole text, and every highlight of a text
// must show the same; such a tree is checked by a parse from scratch (on the
// syntax worker).  Only a tree with errors near what the edits since the
// last parse changed needs it: where the re-parse left the errors as they
// were (an error elsewhere in the file), it parsed around them as a parse
// from scratch does.  A check that an edit cut short stays owed until one
// ends, and a parse that could re-use nothing (the whole text was replaced)
// is a parse from scratch.
bool take_reparse(const Names& n, py::handle self, State& st, TreePtr result, bool changedAny,
                  int64_t changedFrom, int64_t changedTo, bool errorsNear) {
    if (changedAny) note_span(st, changedFrom, changedTo);
    note_stale(st);
    bool check = false;
    if (!ts_node_has_error(ts_tree_root_node(result.get())) || st.freshParse)
        st.checkOwed = false;
    else if (st.checkOwed || errorsNear)
        st.checkOwed = check = true;
    st.freshParse = false;
    st.unparsed = StaleSpan();
    install_tree(n, self, st, std::move(result));
    return check;
}

// Takes a finished check: installs the parse from scratch where it gives
// other nodes (`fresh` null: the same nodes, the re-parse's tree stays).
void take_check(const Names& n, py::handle self, State& st, TreePtr fresh, const CheckedSpans& spans) {
    note_checked_parse(st, spans);
    st.checkOwed = false;
    if (fresh) install_tree(n, self, st, std::move(fresh));
}

// --- On the syntax worker --------------------------------------------------

// Waits, with the interpreter's lock released, until the job is over or the
// tick's time is up.  The state counts as parsing meanwhile, so no edit reaches it.
void wait_for_job(State& st, const Deadline& deadline) {
    if (!job_live(st.pending) || Clock::now() >= deadline.at) return;
    ParseScope busy(st);
    std::shared_ptr<SyntaxJob> job = st.pending.job;
    py::gil_scoped_release unlocked;
    std::unique_lock<std::mutex> lock(job->doneMutex);
    job->finished.wait_until(lock, deadline.at, [&] { return job->done.load(std::memory_order_acquire); });
}

// Takes over the worker's finished jobs, waiting for them until `deadline`
// (a check only while its last run would end by then), and starts the check
// a re-parse's tree owes; true when nothing is left.
bool advance_on_worker(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    while (pp.running) {
        if (!job_live(pp)) {
            end_check(st, false);
            return true;
        }
        const bool check = pp.job->kind == SyntaxJob::Check;
        if (!pp.job->done.load(std::memory_order_acquire)) {
            const auto expected = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(check ? pp.lastCheckMs : 0));
            if (Clock::now() + expected < deadline.at) wait_for_job(st, deadline);
            if (!pp.job || !pp.job->done.load(std::memory_order_acquire)) {
                if (pp.job && check)
                    pp.lastCheckMs = std::max(pp.lastCheckMs, std::chrono::duration<double, std::milli>(
                                                                  Clock::now() - pp.job->started).count());
                return !pp.running;
            }
        }
        std::shared_ptr<SyntaxJob> job = std::move(pp.job);
        st.parseSeconds += job->parseSeconds;
        st.rangesSeconds += job->rangesSeconds;
        TreePtr result(job->result);
        job->result = nullptr;
        if (check) {
            pp.lastCheckMs = std::chrono::duration<double, std::milli>(Clock::now() - job->started).count();
            if (!job->failed) take_check(n, self, st, std::move(result), job->spans);
            end_check(st, !job->failed);
            return true;
        }
        if (job->failed) {
            // Given up (or out of memory): the edited tree stays until the next edit.
            pp.abandon();
            return true;
        }
        TreePtr startedFrom = std::move(pp.old);
        if (!take_reparse(n, self, st, std::move(result), job->changedAny, job->changedFrom, job->changedTo,
                          job->errorsNear)) {
            pp.abandon();
            return true;
        }
        // The check reads the same text, and compares with the tree the re-parse started from.
        const TSTree* now = tree_or_null(py::getattr(self, "_tree", py::none()));
        if (!now || !startedFrom) {
            pp.abandon();
            return true;
        }
        auto next = new_job(self, st, SyntaxJob::Check, startedFrom.get(), job->language);
        next->checked.reset(ts_tree_copy(now));
        if (!queue_job(next)) {
            pp.abandon();
            return true;
        }
        ++st.checksStarted;
        pp.job = std::move(next);
        pp.looks = 0;
    }
    return true;
}

// Starts the re-parse of the text as it is now on the worker; false when
// there is no worker.
bool start_on_worker(py::handle self, State& st, const TSTree* edited, const TSLanguage* language) {
    if (!st.session) return false;
    auto job = new_job(self, st, SyntaxJob::Reparse, edited, language);
    job->nearAny = st.unparsed.any;
    job->nearFrom = st.unparsed.from;
    job->nearTo = st.unparsed.to;
    if (!queue_job(job)) return false;
    PendingParse& pp = st.pending;
    pp.job = std::move(job);
    pp.looks = 0;
    pp.old.reset(ts_tree_copy(edited));
    pp.running = true;
    return true;
}

// --- In this thread (an overridden `read`, or no worker) ---------------------

// Starts a re-parse of the document from `old` (the edited current tree)
// with `self._parser`, or with a spare parser of the same language while
// that one is busy with another highlighter's unfinished parse.
void begin_parse_here(const Names& n, py::handle self, State& st, TreePtr old) {
    PendingParse& pp = st.pending;
    pp.abandon();
    py::object parserObj = self.attr("_parser");
    TSParser* own = unwrap<TSParser>(parserObj, vireo::ts::kParserCapsule, "a Parser");
    try {
        pp.lease = std::make_unique<ParserLease>(parserObj);
        pp.parser = pp.lease->get();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_RuntimeError)) throw;
        if (!st.spare.parser) st.spare.parser = ts_parser_new();
        if (!st.spare.parser || !ts_parser_set_language(st.spare.parser, ts_parser_language(own))) throw;
        pp.parser = st.spare.parser;
    }
    prepare_read(n, self, st, pp.payload);
    pp.old = std::move(old);
    pp.running = true;
}

// Runs the pending parse until it is over or `deadline` passes; true when it
// is over.  A parse that has taken more than PARSE_GIVE_UP_MS is dropped: the
// tree shown stays (the edited old tree, or the re-parse's tree a parse from
// scratch was checking) until the next edit parses again.  A check runs in
// one go: tree-sitter resumes a stopped parse exactly only while its stack
// has one version, and in error recovery a resumed parse can end in another
// tree.
bool advance_here(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    const double giveUpMs = ms_setting(self, "PARSE_GIVE_UP_MS", 30000);
    bool ran = false;  // a parse call was made in this tick
    try {
        while (pp.running) {
            if (pp.spentMs > giveUpMs) {
                pp.abandon();
                return true;
            }
            if (pp.checked && ran && Clock::now() >= deadline.at) return false;
            ran = true;
            TSTree* result;
            {
                ParseScope busy(st);
                const Clock::time_point t0 = Clock::now();
                result = pp.checked ? run_parse(pp.parser, nullptr, pp.payload, nullptr)
                                    : run_parse(pp.parser, pp.old.get(), pp.payload, &deadline);
                pp.spentMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
            if (!result) return false;
            TreePtr tree(result);
            if (pp.checked) {
                const CheckedSpans spans = compare_checked(pp.old.get(), pp.checked.get(), tree.get());
                if (!spans.changed) tree.reset();
                take_check(n, self, st, std::move(tree), spans);
                pp.abandon();
                return true;
            }
            Span changed{0, 0};
            const bool any = note_changed_ranges(st, pp.old.get(), tree.get(), changed);
            StaleSpan near = st.unparsed;
            if (any) near.add(changed.from, changed.to);
            const bool errorsNear = near.any && errors_near(tree.get(), near.from, near.to);
            TreePtr copy(ts_tree_copy(tree.get()));
            if (!take_reparse(n, self, st, std::move(tree), false, 0, 0, errorsNear)) {
                pp.abandon();
                return true;
            }
            pp.checked = std::move(copy);
            ++st.checksStarted;
            pp.spentMs = 0;
            pp.payload.lastBytes = py::object();
        }
    } catch (...) {
        pp.abandon();
        throw;
    }
    return !pp.running;
}

// --- Both ------------------------------------------------------------------

bool advance_parse(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    return st.pending.job ? advance_on_worker(n, self, st, deadline) : advance_here(n, self, st, deadline);
}

// Starts the parse timer: at once for a parse that goes on in this thread;
// to look for the worker's results after 1, 2, 4, 8 and then every 16 ms
// (a long parse costs this thread a look every frame, a short one a look
// soon after it ends).
void schedule_parse(py::handle self, State& st) {
    PendingParse& pp = st.pending;
    const int delay = pp.job ? 1 << std::min(pp.looks++, 4) : 0;
    call(attr0(self, "_p_parseTimer"), "start", py::int_(delay));
}

// Drops the node lookups' hold on the tree they last searched.
void release_lookup_tree(State& st) {
    const Clock::time_point t0 = Clock::now();
    st.finder.clear();
    st.freeSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

// Applies an edit record to the tree and re-parses incrementally: on the
// syntax worker, waiting for it at most PARSE_BUDGET_MS (the rest of the
// parse goes on there while the blocks keep the colours of the edited old
// tree); for a subclass with an overridden `read`, here for at most
// PARSE_BUDGET_MS and in later ticks.  The parser is then held and marked
// busy, and the parse reads a copy of the edited tree: a read callback may
// drop or edit `_tree` and `_parser` meanwhile.
void tree_content_changed(const Names& n, py::object self, py::object change) {
    StateRef st = state_of(self);
    ParseScope::refuse_nested(*st);
    const Deadline deadline = deadline_after(self);
    st->pending.abandon();  // the text changes: an unfinished parse starts again
    py::object treeObj = self.attr("_tree");
    TSTree* tree = unwrap<TSTree>(treeObj, vireo::ts::kTreeCapsule, "a Tree");
    py::object doc = self.attr("_document");
    TSInputEdit e = tree_edit_of(doc, change);
    const int64_t start = to_i64(change.attr("startCharacter"));
    const int64_t oldEnd = to_i64(change.attr("oldEndCharacter"));
    const int64_t newEnd = to_i64(change.attr("newEndCharacter"));
    // The parser's text ends with a line feed after the document's last block.
    if (st->mirrorValid && start == 0 && oldEnd + 1 >= static_cast<int64_t>(st->mirror.size()))
        st->freshParse = true;
    TextEdit edit{0, 0, {}};
    const bool incremental =
        !doc.is_none() && sync_mirror(*st, doc, start, oldEnd, newEnd, change.attr("addedText"), edit);
    ts_tree_edit(tree, &e);
    st->generation++;
    st->stale.follow(start, oldEnd, newEnd);
    st->unparsed.follow(start, oldEnd, newEnd);
    st->unparsed.add(start, newEnd);
    bool onWorker = false;
    if (!reads_through_method(n, self) && st->mirrorValid && syntax_worker()) {
        // The worker parses with a parser of its own, set to `_parser`'s language.
        const TSLanguage* language =
            ts_parser_language(unwrap<TSParser>(self.attr("_parser"), vireo::ts::kParserCapsule, "a Parser"));
        if (!language) vireo::raise(PyExc_ValueError, "the parser has no language");
        session_for(*st, incremental ? &edit : nullptr);
        onWorker = start_on_worker(self, *st, tree, language);
    } else {
        st->session.reset();  // handed over anew when the worker parses again
    }
    if (!onWorker) begin_parse_here(n, self, *st, TreePtr(ts_tree_copy(tree)));
    if (!advance_parse(n, self, *st, deadline)) schedule_parse(self, *st);
    release_lookup_tree(*st);
}

// A tick of a parse spread over several: goes on with it (or looks for the
// worker's results, without waiting), then formats what it changed.
void resume_parse(const Names& n, py::object self) {
    StateRef st = state_of(self);
    if (!st->pending.running) return;
    if (self.attr("_document").is_none()) {
        st->pending.abandon();
        return;
    }
    st->havePending = false;
    const Deadline deadline = st->pending.job ? Deadline{Clock::now()} : deadline_after(self);
    if (!advance_parse(n, self, *st, deadline)) {
        const PendingParse& pp = st->pending;
        if (pp.job && ms_setting(self, "PARSE_GIVE_UP_MS", 30000) <
                          std::chrono::duration<double, std::milli>(Clock::now() - pp.job->started).count()) {
            // A job past its time stops at its next progress check; it is not waited for.
            const bool check = pp.job->kind == SyntaxJob::Check;
            if (check)
                end_check(*st, false);
            else
                st->pending.abandon();
        } else {
            schedule_parse(self, *st);
        }
    }
    if (st->havePending) {
        st->havePending = false;
        self.attr("rehighlightBlocks")(py::int_(st->pendFrom), py::int_(0),
                                       py::int_(std::max<int64_t>(0, st->pendTo - st->pendFrom)));
    }
}

bool is_parsing(py::object self) { return state_of(self)->pending.running; }

// `(row, column)` of a read request; the interpreter's unpacking errors.
std::pair<int64_t, int64_t> read_point(py::handle point) {
    py::object seq = py::reinterpret_steal<py::object>(PySequence_Tuple(point.ptr()));
    if (!seq) throw py::error_already_set();
    Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
    if (n > 2) vireo::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (n < 2)
        vireo::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
    return {vireo::arg_int64(PyTuple_GET_ITEM(seq.ptr(), 0), "point"),
            vireo::arg_int64(PyTuple_GET_ITEM(seq.ptr(), 1), "point")};
}

py::object tree_read(py::object self, py::object, py::object point) {
    auto [row, col] = read_point(point);
    std::u16string line;
    if (row < 0 || !load_line(self, row, line)) return py::none();
    const int64_t total = static_cast<int64_t>(line.size()) * 2;
    if (col >= total) return py::none();
    // A negative column counts from the end of the line, as a slice does.
    if (col < 0) col = std::max<int64_t>(0, total + col);
    return py::bytes(reinterpret_cast<const char*>(line.data()) + col, static_cast<size_t>(total - col));
}

// ---------------------------------------------------------------------------
// PythonColorizer
// ---------------------------------------------------------------------------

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
        if (st.cachedIdx[c] < 0) st.cachedIdx[c] = colour_format(st, n, scheme.attr(kColourFields[c]));
        return static_cast<uint32_t>(st.cachedIdx[c]);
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

// One scan step at `wordPos`: colours the node found there; the next scan position.
int64_t python_step(PythonBlock& pb, const py::object& treeObj, const TSTree* tree, int64_t lineno,
                    int64_t wordPos, int64_t blockEnd) {
    State& st = pb.st;
    const uint32_t qs = static_cast<uint32_t>(2 * wordPos);
    TSNode node = st.finder.find(treeObj, tree, st.generation, qs, qs + 2);
    TSPoint sp = ts_node_start_point(node), ep = ts_node_end_point(node);
    const int64_t startLine = sp.row, endLine = ep.row;
    const int64_t startCol = sp.column / 2, endCol = ep.column / 2;
    const int64_t startPos = ts_node_start_byte(node) / 2, endPos = ts_node_end_byte(node) / 2;
    const TSSymbol sym = ts_node_symbol(node);
    const bool content = sym < st.symbolKinds.size() && st.symbolKinds[sym] == K_STRING_CONTENT;
    // Every position up to the node's next child gives this same node: pass them at once.
    const int64_t skip = std::max<int64_t>(wordPos + 1, st.finder.limit / 2);

    if (startLine == lineno && endLine == lineno && wordPos == startPos) {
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
        reads.scheme = attr0(self, "_scheme");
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

py::int_ lookup_moves(py::object self) { return py::int_(state_of(self)->finder.moves); }

py::int_ checks_started(py::object self) { return py::int_(state_of(self)->checksStarted); }

py::tuple tree_sitter_seconds(py::object self) {
    StateRef st = state_of(self);
    return py::make_tuple(st->parseSeconds, st->rangesSeconds, st->freeSeconds);
}

void python_highlight_block(const Names& n, py::object self, py::object blockText) {
    StateRef st = state_of(self);
    highlight_python(n, self, *st, blockText);
}

// ---------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------

void def_scheduling(ClassBuilder& b, const NamesP& n) {
    b.def("setEnabled", "enable", set_enabled,
          "Switches highlighting on (the whole document is highlighted again) or off (every "
          "format range is removed) by the truth of `enable`; the same state does nothing.");
    b.def("isEnabled", "", is_enabled, "True while highlighting is switched on.");
    b.def("scheme", "", vireo::with(n, scheme),
          "A deep copy of the colour scheme: changing it changes nothing here.");
    b.def("setScheme", "scheme", set_scheme,
          "Stores the scheme itself (no copy) and highlights the whole document again.");
    b.def("rehighlight", "", vireo::with(n, rehighlight),
          "Highlights the whole document again: at once up to HIGHLIGHT_BATCH_CHARACTERS "
          "characters, as a timed batch above.  A hook's error propagates.");
    b.def("rehighlightBlocks", "from_: int, charsRemoved: int, charsAdded: int",
          vireo::with(n, rehighlight_blocks),
          "Highlights the blocks a change touched (positions in UTF-16 units): at once, as a "
          "batch when longer than HIGHLIGHT_BATCH_CHARACTERS, or 100 ms later while busy.");
    b.def("destroy", "", destroy,
          "Detaches from the document; the formats last set stay.  A second call does nothing.");
    b.def("_p_unsetDocument", "obj=None", vireo::with(n, unset_document),
          "Forgets the document (slot of its destroyed signal; `obj` is ignored).");
    b.def("_p_onTextEditChanged", "change", on_text_edit_changed,
          "Slot of the document's textEditChanged: contentChanged(change), then the blocks "
          "the change touched are highlighted.");
    b.def("_p_clearFormats", "", vireo::with(n, clear_formats),
          "Removes the format ranges of every block; nothing without a document.");
    b.def("_p_timedRehighlightCoroutine", "", vireo::with(n, timed_rehighlight),
          "Batch tick: highlights the next ten blocks; the last chunk, or a failing one, ends "
          "the batch.");
    b.def("_p_retryRehighlight", "", retry_rehighlight,
          "Highlights the span of the changes deferred while the document was busy.");
}

void def_formatting(ClassBuilder& b, const NamesP& n) {
    b.def_property("_formatChanges", format_changes, vireo::with(n, set_format_changes),
                   "The formats recorded for the block being formatted, one per position; "
                   "empty outside the block loop.");
    b.def_property("_currentBlock", vireo::with(n, current_block), vireo::with(n, set_current_block),
                   "The block being formatted (after a loop, the last one formatted).");
    b.def_property("syntaxTree", no_syntax_tree, "The syntax tree: None here; subclasses give theirs.");
    b.def("contentChanged", "change", base_content_changed,
          "Hook called with every edit record before it is highlighted; raises "
          "NotImplementedError here.");
    b.def("highlightBlock", "blockText: str", base_highlight_block,
          "Hook called once per block to format, with the block's text; raises "
          "NotImplementedError here.");
    b.def("setFormat", "start: int, count: int, colorOrFontOrFormat", vireo::with(n, set_format),
          "Records a QColor (foreground), QFont or QTextCharFormat for positions [start, start + "
          "count) of the current block, clipped to it; TypeError for another format value.");
    b.def("currentBlock", "", vireo::with(n, current_block), "The block being formatted.");
    b.def("_p_reformatBlocks", "from_: int, charsRemoved: int, charsAdded: int, *, noPropagation",
          vireo::with(n, reformat_blocks_method),
          "The block loop: formats the blocks a change touched, and on while blocks change "
          "unless `noPropagation`.");
    b.def("_p_applyFormatChanges", "", vireo::with(n, apply_format_changes_method),
          "Sets the current block's format ranges from the recorded formats; True when set.");
}

py::object build_qcolorizer(py::module_ m, const NamesP& n) {
    ClassBuilder b(m, "QColorizer", py::make_tuple(n->QObject),
                   py::str("Highlighting engine that keeps the character formats of a document's blocks "
                           "up to date, at once for short changes and in timed batches for long ones."));
    b.attr("HIGHLIGHT_BATCH_CHARACTERS", py::int_(50000));
    b.attr("HIGHLIGHT_BARCH_TIME_MS_INTERVAL", py::int_(5));
    b.def("__init__", "scheme, document", vireo::with(n, colorizer_init),
          "Attaches to a QTextDocumentEx and clears its formats; the text is highlighted only "
          "by rehighlight() or by switching on.");
    def_formatting(b, n);
    def_scheduling(b, n);
    return b.build();
}

py::object build_tree_sitter_colorizer(py::module_ m, const NamesP& n, py::object blankProg) {
    ClassBuilder b(m, "QTreeSitterColorizer", py::make_tuple(n->QColorizer),
                   py::str("\n    Syntax highlighter based on tree sitter\n    "));
    b.attr("BLANK_PROG", blankProg);
    b.attr("BLANK_ALPHA_FACTOR", py::float_(0.31));
    b.attr("PARSE_BUDGET_MS", py::int_(10));
    b.attr("PARSE_GIVE_UP_MS", py::int_(30000));
    b.def("__init__", "parser, scheme, document", vireo::with(n, tree_init),
          "Attaches to the document and parses it with `parser` (a _treesitter Parser set to a "
          "language); TypeError for another parser.");
    b.def_property("syntaxTree", syntax_tree, "The current syntax tree (a _treesitter Tree).");
    b.def("contentChanged", "change", vireo::with(n, tree_content_changed),
          "Applies an edit record to the syntax tree and re-parses incrementally on the syntax "
          "worker thread, waiting for it up to PARSE_BUDGET_MS (a subclass that overrides `read` "
          "parses here, for up to PARSE_BUDGET_MS a tick); a longer parse goes on meanwhile.");
    b.def_property("_p_treeSitterSeconds", tree_sitter_seconds,
                   "Seconds spent inside tree-sitter so far, as (parsing, changed ranges, freeing "
                   "replaced trees): tree-sitter's share of the highlighter's time, for benchmarks.");
    b.def_property("_p_checksStarted", checks_started,
                   "Parses from scratch this highlighter has started to check its re-parses (an int), "
                   "for tests.");
    b.def("isParsing", "", is_parsing,
          "True while a re-parse goes on after the edit returned (syntaxTree is then the edited "
          "old tree), or its check by a parse from scratch.");
    b.def("_p_resumeParse", "", vireo::with(n, resume_parse),
          "Parse tick: takes the worker's finished re-parse or check (or goes on with a re-parse "
          "made here for up to PARSE_BUDGET_MS), then formats what the finished parts changed.");
    b.def_static("_p_runningChecks", "", running_checks,
                 "Number of syntax jobs (re-parses and their checks) queued or running on the "
                 "syntax worker thread, in the whole process (an int), for tests.");
    b.def_static("_p_holdChecks", "hold", hold_checks,
                 "While `hold` is true the syntax worker leaves the checks of re-parses with errors "
                 "in its queue (re-parses still run), for tests.");
    b.def_static("_p_holdReparses", "hold", hold_reparses,
                 "While `hold` is true the syntax worker leaves re-parses in its queue (checks still "
                 "run), for tests.");
    // The parser reads through the C++ callback unless a subclass overrides `read`.
    b.def("read", "bytes: int, point", tree_read,
          "The parser's read callback: block `point[0]` and a line feed, UTF-16-LE, from byte "
          "column `point[1]` on; None past the text.  `bytes` is not used.");
    return b.build();
}

py::object build_python_colorizer(py::module_ m, const NamesP& n) {
    ClassBuilder b(m, "PythonColorizer", py::make_tuple(n->QTreeSitterColorizer),
                   py::str("Highlights Python source in the scheme's colours from a tree-sitter "
                           "syntax tree."));
    b.def("__init__", "scheme, document", vireo::with(n, python_init),
          "Attaches to the document with its own Python parser; keyword and builtin name sets "
          "come from the running interpreter.");
    b.def("highlightBlock", "blockText: str", vireo::with(n, python_highlight_block),
          "Colours the current block's keywords, names, numbers, strings and comments.");
    b.def_property("_p_lookupMoves", lookup_moves,
                   "Syntax-tree cursor moves made by the node lookups of highlightBlock so far "
                   "(an int): the cost of the lookups, for tests.");
    return b.build();
}

void exec(py::module_ m) {
    auto n = std::make_shared<Names>();
    n->QObject = vireo::import_from(m, "..qt", "QObject");
    n->QTimer = vireo::import_from(m, "..qt", "QTimer");
    n->QTextCharFormat = vireo::import_from(m, "..qt", "QTextCharFormat");
    n->QTextBlock = vireo::import_from(m, "..qt", "QTextBlock");
    n->QColor = vireo::import_from(m, "..qt", "QColor");
    n->QFont = vireo::import_from(m, "..qt", "QFont");
    py::object QTextLayout = vireo::import_from(m, "..qt", "QTextLayout");
    n->QTextDocumentCursor = vireo::import_from(m, "..caretkit", "QTextDocumentCursor");
    n->QTextCursor = vireo::import_from(m, "..qt", "QTextCursor");
    py::object QTextEditChange = vireo::import_from(m, "..document", "QTextEditChange");
    py::object QTextDocumentEx = vireo::import_from(m, "..document", "QTextDocumentEx");
    py::object QCodeScheme = vireo::import_from(m, ".scheme", "QCodeScheme");
    n->Tree = vireo::import_from(m, "._treesitter", "Tree");
    n->python_parser = vireo::import_from(m, "._treesitter", "python_parser");
    n->FormatRange = QTextLayout.attr("FormatRange");
    n->End = n->QTextDocumentCursor.attr("MoveOperation").attr("End");
    n->MoveAnchor = n->QTextDocumentCursor.attr("MoveMode").attr("MoveAnchor");
    n->QApplication = vireo::import_from(m, "..qt", "QApplication");
    n->QPoint = vireo::import_from(m, "..qt", "QPoint");
    n->textViews = py::make_tuple(vireo::import_from(m, "..qt", "QPlainTextEdit"),
                                  vireo::import_from(m, "..qt", "QTextEdit"));
    n->stateType = make_state_type();
    m.attr("QTextEditChange") = QTextEditChange;
    m.attr("QTextDocumentEx") = QTextDocumentEx;
    m.attr("QCodeScheme") = QCodeScheme;
    m.attr("QTextDocumentCursor") = n->QTextDocumentCursor;
    py::object blankProg = py::module_::import("re").attr("compile")(py::str("\\s+"));

    n->QColorizer = build_qcolorizer(m, n);
    n->QTreeSitterColorizer = build_tree_sitter_colorizer(m, n, blankProg);
    n->treeRead = py::getattr(n->QTreeSitterColorizer, "read");
    py::object PythonColorizer = build_python_colorizer(m, n);
    n->pyHighlight = py::getattr(PythonColorizer, "highlightBlock");
}

}  // namespace

VIREO_MODULE(colorizer, exec)
