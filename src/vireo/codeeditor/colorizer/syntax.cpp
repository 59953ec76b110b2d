// QTreeSitterColorizer's tree-sitter glue: the parser's text and read
// callback, the tree edit of an edit record, what a re-parse changed, where
// a tree has errors, and the installing of a new tree.
#include "state.hpp"

#include <thread>

namespace vireo::colorizer {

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
    py::object pause = n.QTimer(self);
    pause.attr("setSingleShot")(true);
    pause.attr("timeout").attr("connect")(vireo::method_slot(self, "_p_checkAtPause", false));
    self.attr("_p_pauseTimer") = pause;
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
void note_span(State& st, int64_t from, int64_t to) { st.reformat.add(from, to); }

// The positions where tree-sitter finds that `fresh` differs from `old`, the
// tree it was re-parsed from.
std::vector<Span> changed_spans(const TSTree* old, const TSTree* fresh) {
    uint32_t n = 0;
    TSRange* ranges = ts_tree_get_changed_ranges(old, fresh, &n);
    std::vector<Span> out;
    try {
        for (uint32_t i = 0; ranges && i < n; ++i)
            out.push_back(Span{ranges[i].start_byte / 2, (static_cast<int64_t>(ranges[i].end_byte) + 1) / 2});
    } catch (...) {
        free(ranges);
        throw;
    }
    free(ranges);
    return out;
}

// Keeps the positions the re-parse changed beyond the edit, for the engine
// to format, and returns them.
std::vector<Span> note_changed_ranges(State& st, const TSTree* old, const TSTree* fresh) {
    const Clock::time_point t0 = Clock::now();
    std::vector<Span> spans = changed_spans(old, fresh);
    st.rangesSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    for (const Span& s : spans) note_span(st, s.from, s.to);
    return spans;
}

// Thrown by a walk whose job was cancelled; the worker drops the job.
struct WalkCancelled {};

// A walk of a tree's visible nodes in document order (each node before its
// children).  With `stop` set, the walk gives up (WalkCancelled) once it is:
// a check that a new edit overtakes must not keep the worker walking a large
// tree while the edit's re-parse waits.
class NodeWalk {
   public:
    NodeWalk(const TSTree* t, const std::atomic<bool>* stop)
        : c_(ts_tree_cursor_new(ts_tree_root_node(t))), stop_(stop) {}
    // The walk of the subtree of `n`, a node at `depth` in its tree.
    NodeWalk(TSNode n, uint32_t depth, const std::atomic<bool>* stop)
        : c_(ts_tree_cursor_new(n)), stop_(stop), depth_(depth) {}
    ~NodeWalk() { ts_tree_cursor_delete(&c_); }
    NodeWalk(const NodeWalk&) = delete;
    NodeWalk& operator=(const NodeWalk&) = delete;

    bool done() const { return done_; }
    NodeMark mark() const {
        TSNode n = ts_tree_cursor_current_node(&c_);
        return NodeMark{ts_node_start_byte(n), ts_node_end_byte(n), depth_, ts_node_symbol(n)};
    }
    void next() {
        if (stop_ && (++steps_ & 4095) == 0 && stop_->load(std::memory_order_relaxed)) throw WalkCancelled{};
        if (ts_tree_cursor_goto_first_child(&c_)) {
            ++depth_;
            return;
        }
        while (!ts_tree_cursor_goto_next_sibling(&c_)) {
            if (!ts_tree_cursor_goto_parent(&c_)) {
                done_ = true;
                return;
            }
            --depth_;
        }
    }

   private:
    TSTreeCursor c_;
    const std::atomic<bool>* stop_;
    uint32_t depth_ = 0;
    uint32_t steps_ = 0;
    bool done_ = false;
};

// The positions where the nodes of two walks of trees of the same text
// differ: outside them the two trees have the same nodes, so every position
// there lies in the same nodes in both.  False when the walks are equal.
bool differing_span(const NodeMark* a, size_t na, const NodeMark* b, size_t nb, int64_t& from, int64_t& to) {
    size_t head = 0, tail = 0;
    const size_t n = std::min(na, nb);
    while (head < n && a[head] == b[head]) ++head;
    while (tail < n - head && a[na - 1 - tail] == b[nb - 1 - tail]) ++tail;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const auto& [marks, count] : {std::pair{a, na}, std::pair{b, nb}})
        for (size_t i = head; i + tail < count; ++i) {
            lo = std::min(lo, marks[i].start);
            hi = std::max(hi, marks[i].end);
        }
    if (lo > hi) return false;
    from = lo / 2;
    to = (static_cast<int64_t>(hi) + 1) / 2;
    return true;
}

// Lists the visible nodes of `t` in document order into `out`.
void list_marks(const TSTree* t, const std::atomic<bool>* stop, TreeMarks& out) {
    out.ready = false;
    out.marks.clear();
    out.topLevel.clear();
    for (NodeWalk w(t, stop); !w.done(); w.next()) {
        const NodeMark m = w.mark();
        if (m.depth == 1) out.topLevel.push_back(out.marks.size());
        out.marks.push_back(m);
    }
    out.ready = true;
}

// The visible children of the root of `t`, in order.
std::vector<TSNode> top_level(const TSTree* t) {
    std::vector<TSNode> out;
    TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(t));
    try {
        if (ts_tree_cursor_goto_first_child(&c)) {
            do out.push_back(ts_tree_cursor_current_node(&c));
            while (ts_tree_cursor_goto_next_sibling(&c));
        }
    } catch (...) {
        ts_tree_cursor_delete(&c);
        throw;
    }
    ts_tree_cursor_delete(&c);
    return out;
}

// Below this many listed nodes a part, a thread of its own gains too little
// to be worth it.  A walk passes some 10 000 nodes a millisecond; measured
// here, 60 000 nodes compared in two parts took some 0.7 ms less than in one
// (starting, feeding and joining a thread, and its cold caches, cost most of
// the 3 ms it could save).  Parts of 50 000 nodes lengthened the step that
// takes a check's result at 100 000 lines, on two cores, from some 19 ms to
// 38 ms against parts of 20 000.
constexpr size_t kMarksPerPart = 20000;

// How the comparison of one part of the root's children ended.
struct PartResult {
    enum { Same, Differs, Passed, Stopped, Failed } how = Failed;
    size_t child = 0;  // Differs: the first child of the part whose nodes differ
};

// Compares the children of the root k0..k1 of a tree (`nodes`, its root's
// children) with their nodes listed in `a`.  `firstSeen` is the first child
// any part has found to differ so far: a part that comes to a later child
// stops there (Passed), as an earlier part decides the result.
PartResult compare_part(const TreeMarks& a, const std::vector<TSNode>& nodes, size_t k0, size_t k1,
                        const std::atomic<bool>* stop, std::atomic<size_t>& firstSeen) noexcept {
    const std::vector<NodeMark>& listed = a.marks;
    const size_t n = nodes.size();
    try {
        for (size_t k = k0; k < k1; ++k) {
            if (k > firstSeen.load(std::memory_order_relaxed)) return {PartResult::Passed, 0};
            size_t i = a.topLevel[k];
            const size_t end = k + 1 < n ? a.topLevel[k + 1] : listed.size();
            bool same = true;
            for (NodeWalk w(nodes[k], 1, stop); same && !w.done(); w.next(), ++i)
                same = i < end && listed[i] == w.mark();
            if (!same || i != end) {  // (a child with fewer nodes than listed differs too)
                size_t seen = firstSeen.load(std::memory_order_relaxed);
                while (k < seen && !firstSeen.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
                }
                return {PartResult::Differs, k};
            }
        }
        return {PartResult::Same, 0};
    } catch (const WalkCancelled&) {
        return {PartResult::Stopped, 0};
    } catch (...) {
        return {PartResult::Failed, 0};
    }
}

// Compares the tree `b` with the nodes listed in `a`, its root's children
// (`kids`, filled here) shared out in parts of about equal length of text,
// each part on a thread of its own but the first, which this thread takes:
// the index of the first child of the root whose nodes differ, kids.size()
// when none does, or SIZE_MAX when the two roots do not have the same
// children to share out.  A new parse from scratch, walked after it ends, is
// the one walk a check makes on its way to the colours: shared out, it takes
// a part of the time.  There are as many parts as the machine has cores, at
// most four, with at least kMarksPerPart listed nodes each, and the threads
// are borrowed from the syntax worker's allowance (borrow_threads): where it
// has none to spare, this thread compares those parts too.  Each thread
// reads a copy of the tree of its own, made here before any thread starts,
// as tree-sitter asks of a tree read on several threads; each part's result
// has a slot of its own, read once all have ended, so the answer is the
// first child that differs whichever thread finds its difference first.
size_t compare_in_parts(const TreeMarks& a, const TSTree* b, const std::atomic<bool>* stop,
                        std::vector<TSNode>& kids, size_t* partsUsed) {
    constexpr size_t kNot = SIZE_MAX;
    const std::vector<NodeMark>& listed = a.marks;
    kids = top_level(b);
    const size_t n = kids.size();
    if (listed.empty() || n != a.topLevel.size() || n == 0) return kNot;
    TSNode root = ts_tree_root_node(b);
    if (!(listed[0] == NodeMark{ts_node_start_byte(root), ts_node_end_byte(root), 0, ts_node_symbol(root)}))
        return kNot;
    static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t wanted = std::min<size_t>({4, cores, n, std::max<size_t>(1, listed.size() / kMarksPerPart)});
    BorrowedThreads borrowed(static_cast<int>(wanted) - 1);
    const size_t parts = 1 + static_cast<size_t>(borrowed.count());
    // Parts of about equal length in the text.
    std::vector<size_t> cut{0};
    const uint64_t total = ts_node_end_byte(kids[n - 1]) - ts_node_start_byte(kids[0]);
    for (size_t k = 1; k < n && cut.size() < parts; ++k)
        if ((ts_node_start_byte(kids[k]) - ts_node_start_byte(kids[0])) * parts >= total * cut.size()) cut.push_back(k);
    cut.push_back(n);
    const size_t made = cut.size() - 1;
    if (partsUsed) *partsUsed = std::max(*partsUsed, made);
    std::vector<PartResult> results(made);
    std::vector<LocalTreePtr> copies(made);
    std::vector<std::vector<TSNode>> nodes(made);
    std::atomic<size_t> firstSeen{n};
    std::vector<std::thread> threads;
    for (size_t p = 1; p < made; ++p) {
        copies[p].reset(ts_tree_copy(b));
        try {
            threads.emplace_back([&, p]() noexcept {
                try {
                    nodes[p] = top_level(copies[p].get());
                } catch (...) {
                    results[p] = {PartResult::Failed, 0};
                    return;
                }
                results[p] = nodes[p].size() == n ? compare_part(a, nodes[p], cut[p], cut[p + 1], stop, firstSeen)
                                                  : PartResult{PartResult::Failed, 0};
            });
        } catch (...) {  // no thread: this one compares that part too
            results[p] = compare_part(a, kids, cut[p], cut[p + 1], stop, firstSeen);
        }
    }
    results[0] = compare_part(a, kids, cut[0], cut[1], stop, firstSeen);
    for (std::thread& t : threads) t.join();
    for (const PartResult& r : results)
        if (r.how == PartResult::Stopped) throw WalkCancelled{};
    for (const PartResult& r : results) {
        if (r.how == PartResult::Differs) return r.child;
        // (A part passes its children only once an earlier one has found a difference.)
        if (r.how != PartResult::Same) return kNot;
    }
    return n;
}

// Where the visible nodes of two trees of the same text differ, walked side
// by side in document order (those of `a` read from `aMarks` where they were
// listed ahead): the walk that finds them equal (the common answer of a
// check) lists no node; where they differ, each side's nodes from the first
// difference on are listed and compared from their ends.
bool differing_nodes(const TSTree* a, const TreeMarks* aMarks, const TSTree* b, const std::atomic<bool>* stop,
                     int64_t& from, int64_t& to, size_t* partsUsed = nullptr) {
    std::vector<NodeMark> restA, restB;
    if (aMarks && aMarks->ready) {
        // The children of the root before the first that differs are passed over.
        std::vector<TSNode> kids;
        const size_t k = compare_in_parts(*aMarks, b, stop, kids, partsUsed);
        if (k == kids.size()) return false;
        if (k != SIZE_MAX) {
            const std::vector<NodeMark>& listed = aMarks->marks;
            const size_t i = aMarks->topLevel[k];
            for (size_t j = k; j < kids.size(); ++j)
                for (NodeWalk w(kids[j], 1, stop); !w.done(); w.next()) restB.push_back(w.mark());
            return differing_span(listed.data() + i, listed.size() - i, restB.data(), restB.size(), from, to);
        }
    }
    NodeWalk y(b, stop);
    const NodeMark* restOfA = nullptr;
    size_t restCount = 0;
    if (aMarks && aMarks->ready) {
        const std::vector<NodeMark>& listed = aMarks->marks;
        size_t i = 0;
        for (; i < listed.size() && !y.done() && listed[i] == y.mark(); ++i) y.next();
        if (i == listed.size() && y.done()) return false;
        restOfA = listed.data() + i;
        restCount = listed.size() - i;
    } else {
        NodeWalk x(a, stop);
        for (; !x.done() && !y.done() && x.mark() == y.mark(); x.next()) y.next();
        if (x.done() && y.done()) return false;
        for (; !x.done(); x.next()) restA.push_back(x.mark());
        restOfA = restA.data();
        restCount = restA.size();
    }
    for (; !y.done(); y.next()) restB.push_back(y.mark());
    return differing_span(restOfA, restCount, restB.data(), restB.size(), from, to);
}

// What a parse from scratch `fresh` changes against the re-parse's tree
// `checked` it replaces, and against the edited tree `old` the re-parse was
// made from (what the text was formatted from).  Unlike tree-sitter's changed
// ranges (which take subtrees of equal kind, size and parse state for equal),
// every node is compared: in error recovery the re-parse's changed ranges can
// leave out a token that changed (a keyword that became a name), even where
// the re-parse agrees with the parse from scratch.  Reads the trees only: a
// worker may compare copies of the highlighter's trees.  A check at a pause
// passes the current tree as both `old` and `checked`.  With `stop` set, a
// comparison that is stopped throws WalkCancelled.
CheckedSpans compare_checked(const TSTree* old, const TSTree* checked, const TSTree* fresh,
                             const std::atomic<bool>* stop, const TreeMarks* oldMarks,
                             const TreeMarks* checkedMarks, size_t* partsUsed) {
    CheckedSpans d;
    d.changed = differing_nodes(checked, checkedMarks, fresh, stop, d.from, d.to, partsUsed);
    // (Copies of one tree share its root; an edit gives the edited tree a root of its own.)
    if (ts_tree_root_node(old).id == ts_tree_root_node(checked).id) {
        d.changedFromOld = d.changed;
        d.oldFrom = d.from;
        d.oldTo = d.to;
    } else {
        d.changedFromOld = differing_nodes(old, oldMarks, fresh, stop, d.oldFrom, d.oldTo, partsUsed);
    }
    return d;
}

// What a check finds of `fresh` against `checked` and `old` (three binding
// Trees), their nodes listed ahead as the worker lists them: ((from, to) or
// None, the same against `old`, the most parts a comparison was shared out
// in); for tests.
py::tuple compare_trees(py::object old, py::object checked, py::object fresh) {
    const TSTree* trees[3];
    const char* names[3] = {"old", "checked", "fresh"};
    py::object objs[3] = {old, checked, fresh};
    for (int i = 0; i < 3; ++i) {
        trees[i] = tree_or_null(objs[i]);
        if (!trees[i]) vireo::raise(PyExc_TypeError, std::string(names[i]) + " must be a Tree, not " +
                                                         vireo::type_name(objs[i]));
    }
    TreeMarks oldMarks, checkedMarks;
    list_marks(trees[1], nullptr, checkedMarks);
    if (ts_tree_root_node(trees[0]).id != ts_tree_root_node(trees[1]).id) list_marks(trees[0], nullptr, oldMarks);
    size_t parts = 0;
    const CheckedSpans d = compare_checked(trees[0], trees[1], trees[2], nullptr, &oldMarks, &checkedMarks, &parts);
    const auto span = [](bool changed, int64_t from, int64_t to) -> py::object {
        return changed ? py::object(py::make_tuple(from, to)) : py::object(py::none());
    };
    return py::make_tuple(span(d.changed, d.from, d.to), span(d.changedFromOld, d.oldFrom, d.oldTo), parts);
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
    // tree-sitter's descent finds no child where a hidden node ends past `lo`
    // without a visible child there (error recovery makes such nodes, a
    // broken string's content); the children are then looked at from the first.
    if (ts_tree_cursor_goto_first_child_for_byte(c, lo) < 0 && !ts_tree_cursor_goto_first_child(c))
        return false;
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

// Whether `t` has an error within kCheckReach characters of what the edits
// changed (`edited`) or of what the re-parse changed (`changed`), taken as one
// span of positions.  Only the nodes holding an error near it are visited.
// Reads the tree only: the worker looks at its own copies.
bool errors_near(const TSTree* t, StaleSpan edited, const std::vector<Span>& changed) {
    for (const Span& c : changed) edited.add(c.from, c.to);
    if (!edited.any) return false;
    TSNode root = ts_tree_root_node(t);
    if (!ts_node_has_error(root)) return false;
    const uint32_t lo = u32(2 * (edited.from - kCheckReach)), hi = u32(2 * vireo::add_sat(edited.to, kCheckReach));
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

}  // namespace vireo::colorizer
