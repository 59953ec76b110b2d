// A highlighter's C++ state, what its parts share with the syntax worker,
// and the functions the parts of the colorizer call across files.
#pragma once

#include "common.hpp"
#include "finder.hpp"
#include "gaptext.hpp"

namespace vireo::colorizer {

struct State;
struct SyntaxWorker;
struct DirtySpans;

// The capsule of a binding object (its `_capsule` attribute) when it carries
// `capsuleName`; a TypeError naming `what` otherwise.
py::object capsule_of(py::handle obj, const char* capsuleName, const char* what);

// A highlighter's `_p_native` attribute, or None.
py::object native_attr(py::handle self);

// The object of type T a binding object wraps; a TypeError naming `what` otherwise.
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

// One visible node in a walk of a tree in document order.
struct NodeMark {
    uint32_t start, end, depth;
    TSSymbol symbol;
    bool operator==(const NodeMark& o) const {
        return start == o.start && end == o.end && depth == o.depth && symbol == o.symbol;
    }
};

// The visible nodes of a tree in document order, listed ahead of the
// comparison that reads them (`ready` once the list is whole).
struct TreeMarks {
    bool ready = false;
    std::vector<NodeMark> marks;
    std::vector<size_t> topLevel;  // where each child of the root begins in `marks`
};

struct SyntaxJob;

// Disjoint spans of document positions that follow the edits made after
// they were noted: places to format again, kept apart so that two places
// far from each other are formatted as two short runs, not as all that lies
// between them.  Spans that meet are merged; past kMost spans, the two
// nearest ones are.
struct SpanSet {
    static constexpr size_t kMost = 16;
    std::vector<Span> spans;  // in order, disjoint, never touching

    bool empty() const { return spans.empty(); }
    void clear() { spans.clear(); }
    void add(int64_t from, int64_t to) {
        to = std::max(from, to);
        auto it = std::lower_bound(spans.begin(), spans.end(), from,
                                   [](const Span& s, int64_t p) { return s.to < p; });
        auto last = it;
        while (last != spans.end() && last->from <= to) {
            from = std::min(from, last->from);
            to = std::max(to, last->to);
            ++last;
        }
        it = spans.erase(it, last);
        spans.insert(it, Span{from, to});
        if (spans.size() > kMost) {
            size_t nearest = 0;
            for (size_t i = 1; i + 1 < spans.size(); ++i)
                if (spans[i + 1].from - spans[i].to < spans[nearest + 1].from - spans[nearest].to) nearest = i;
            spans[nearest].to = spans[nearest + 1].to;
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(nearest) + 1);
        }
    }
    void add(const SpanSet& other) {
        for (const Span& s : other.spans) add(s.from, s.to);
    }
    // Moves the spans with an edit that replaced [start, oldEnd) by [start, newEnd).
    void follow(int64_t start, int64_t oldEnd, int64_t newEnd) {
        if (spans.empty()) return;
        std::vector<Span> was;
        was.swap(spans);
        for (Span s : was) {
            StaleSpan one{true, s.from, s.to};
            one.follow(start, oldEnd, newEnd);
            add(one.from, one.to);
        }
    }
    // True when one span holds all of [from, to).
    bool covers(int64_t from, int64_t to) const {
        return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return s.from <= from && to <= s.to; });
    }
};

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
    TreePtr old;      // the edited tree the re-parse started from (kept while its check runs)
    TreePtr checked;  // in this thread, during a parse from scratch: the re-parse's tree it checks
    ReadPayload payload;
    // A check of a highlighter that reads through an overridden `read` reads
    // the text first, in ticks (`reading`): the text read so far, and where the
    // next read starts.  The parse from scratch then runs on the worker, in
    // one go, from that text (`job`).
    bool reading = false;
    std::u16string readText;
    uint32_t readByte = 0;
    TSPoint readPoint{0, 0};
    const TSLanguage* readLanguage = nullptr;
    double spentMs = 0;  // parse (or read) time spent on this parse so far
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

// A copy of a highlighter's parser text on the syntax worker, kept in step
// by the edits the highlighter hands over, and a parser of its own.  Only the
// worker thread running one of its jobs reads or changes `text` and `parser`
// (one thread at a time: `busy`); the hand-over goes through `mutex`.
struct ParseSession {
    std::mutex mutex;
    std::vector<TextEdit> queued;  // handed over, not applied yet, in order
    bool replace = false;          // `replacement` is the whole text anew (`queued` follows it)
    std::u16string replacement;
    uint64_t handed = 0;           // edits handed over so far (a replacement counts as one)
    uint64_t forkGeneration = 0;
    // The worker's own:
    bool busy = false;  // a thread runs a job on it (under the worker's lock)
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
// A job runs on one worker thread from start to end (worker.cpp).
struct SyntaxJob {
    enum Kind { Reparse, Check } kind = Reparse;
    std::shared_ptr<ParseSession> session;
    uint64_t version = 0;  // the text it is for: the session's edits handed over by then
    const TSLanguage* language = nullptr;
    LocalTreePtr old;      // the edited tree the re-parse starts from (a check: started from)
    LocalTreePtr checked;  // a check: the re-parse's tree
    // A re-parse: what the edits changed (positions), where an error makes its tree owe a check.
    StaleSpan near;
    // Running time after which the job gives up (waiting in the queue does
    // not count); the highlighter keeps it at its PARSE_GIVE_UP_MS.
    std::atomic<double> giveUpMs{30000};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::mutex doneMutex;  // with `finished`: wakes a wait for `done`
    std::condition_variable finished;
    // Written by the worker before `done`.  `result`: a re-parse's tree; a
    // check's parse from scratch when it gives other nodes than the tree it
    // checks (freed on the worker otherwise).
    TSTree* result = nullptr;
    bool failed = false;        // cancelled, given up, run on another text, or out of memory
    std::vector<Span> changed;  // a re-parse: the positions it changed
    bool errorsNear = false;    // a re-parse: its tree has errors near what changed
    CheckedSpans spans;         // a check: what `result` changes
    double parseSeconds = 0, rangesSeconds = 0;
    uint64_t forkGeneration = 0;  // a job of the parent process is never done in a forked child
    std::chrono::steady_clock::time_point started;  // when it was queued
    // The worker's own: when a thread took it (its running time counts from
    // then), and whether it has been found to have run long.
    Clock::time_point runStart;
    bool ranLong = false;
    // Written by the worker before `done`: the parse's running time, and the
    // worker's CPU time on it (what the text costs, whatever the load).
    double ranMs = 0, cpuMs = 0;
    // The worker's CPU time on the job so far, brought up to date every
    // quarter of a millisecond while it parses: a re-parse that a new edit
    // cancels tells by it how slow the text is to re-parse.  The worker's own
    // marks: the thread's CPU time when the parse started, and the running
    // time at the last update.
    std::atomic<double> cpuSoFar{0};
    double cpuStart = 0, cpuNotedAt = 0;

    SyntaxJob() = default;
    SyntaxJob(const SyntaxJob&) = delete;
    SyntaxJob& operator=(const SyntaxJob&) = delete;
    ~SyntaxJob() { dispose_tree(result); }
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
    // What the re-parses and checks that ended since the last formatting
    // changed, and what was formatted from a tree a re-parse then replaced.
    SpanSet reformat;
    SpareParser spare;
    // Positions formatted while a re-parse was unfinished (from a tree the
    // re-parse replaces): formatted again once it is over.
    SpanSet stale;
    PendingParse pending;  // a re-parse that goes on in later ticks (after `spare`: it may use it)
    // What the edits since the last finished re-parse changed (positions in
    // the text as it is now); whether that re-parse could re-use no node (the
    // whole text was replaced); whether the tree still owes a check by a
    // parse from scratch (one was cut short by an edit, or gave up).
    StaleSpan unparsed;
    bool freshParse = false;
    bool checkOwed = false;
    // Whether a parse from scratch has given the current tree, or confirmed
    // it, since the last edit; and whether the pause after the edits came
    // while a parse ran (the tree is checked once that is over).
    bool verified = true;
    bool pauseDue = false;
    uint64_t checksStarted = 0;  // for tests
    // The worker's CPU time on each of the last re-parses, in milliseconds,
    // the newest last: while each of them took more than PARSE_QUICK_MS in a
    // long document, an edit does not wait for its re-parse.
    std::vector<double> reparseMs;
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
    // What the running batch has formatted ahead of its start cursor because
    // a view showed it.
    SpanSet shownAhead;
    // Formatting loops running now (a hook may edit the document inside one).
    int formatting = 0;
    // Calls of the document's markContentsDirty of the highlighter's own
    // running now: the contentsChange they bring is no edit.
    int marking = 0;
    // The document has just reported the edit Qt is notifying (set by the
    // edit record's slot, taken by the contentsChange slot).
    bool noticed = false;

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

// Counts the document's contentsChange notifications that the highlighter's
// own markContentsDirty brings, for as long as it lives.
class OwnMarking {
   public:
    explicit OwnMarking(State* st) : st_(st) {
        if (st_) ++st_->marking;
    }
    ~OwnMarking() {
        if (st_) --st_->marking;
    }
    OwnMarking(const OwnMarking&) = delete;
    OwnMarking& operator=(const OwnMarking&) = delete;

   private:
    State* st_;
};

// ---------------------------------------------------------------------------
// What the parts call across files, by the file that defines it
// ---------------------------------------------------------------------------

// state.cpp: the state's holder
py::object make_state_type();
py::object make_state(const Names& n);
State* native_of(py::handle holder);
StateRef state_of(py::handle self);
[[noreturn]] void state_replaced();

// formats.cpp: the block engine
void reset_format_table(State& st, const Names& n);
uint32_t intern_format(State& st, const Names& n, const py::object& fmt);
uint32_t colour_format(State& st, const Names& n, const py::object& colour);
const py::object& format_at(const State& st, uint32_t idx);
uint32_t format_index(State& st, const Names& n, const py::object& arg);
void record_format(State& st, int64_t start, int64_t count, uint32_t idx);
void ensure_block_info(State& st);
int64_t block_number(State& st);
void mark_dirty_quietly(py::handle doc, int64_t s, int64_t l);
bool apply_format_changes(State& st, const Names& n, DirtySpans& dirty);
int64_t change_end(py::handle doc, int64_t from, int64_t removed, int64_t added);
void reformat_blocks(const Names& n, py::handle self, int64_t from, int64_t removed,
                     int64_t added, bool noPropagation, const std::vector<Span>* dirtyOnly = nullptr);

// engine.cpp: QColorizer
void colorizer_init(const Names& n, py::object self, py::object scheme, py::object document);
py::list format_changes(py::object self);
void set_format_changes(const Names& n, py::object self, py::object value);
py::object current_block(const Names& n, py::object self);
void set_current_block(const Names& n, py::object self, py::object block);
py::object no_syntax_tree(py::object);
void base_content_changed(py::object, py::object);
void base_highlight_block(py::object, py::object);
void set_enabled(py::object self, py::object enable);
py::object is_enabled(py::object self);
py::object scheme(const Names& n, py::object self);
void set_scheme(py::object self, py::object scheme);
bool can_format(py::handle self);
void end_batch(py::handle self);
void rehighlight(const Names& n, py::object self);
void retry_rehighlight(py::object self);
void rehighlight_blocks(const Names& n, py::object self, py::object from_, py::object removed_,
                        py::object added_);
void set_format(const Names& n, py::object self, py::object start, py::object count, py::object fmt);
void destroy(py::object self);
void unset_document(const Names& n, py::object self, py::object);
void on_text_edit_changed(py::object self, py::object change);
void on_contents_change(py::object self, py::object position, py::object removed, py::object added);
void rehighlight_noted(py::handle self, State& st, bool change, int64_t start, int64_t removed, int64_t added);
void clear_formats(const Names& n, py::object self);

// batches.cpp: timed batches
bool shows(py::handle view, py::handle doc);
void timed_rehighlight(const Names& n, py::object self);
void reformat_blocks_method(const Names& n, py::object self, py::object from_, py::object removed_,
                            py::object added_, py::object noPropagation);
bool apply_format_changes_method(const Names& n, py::object self);

// syntax.cpp: tree-sitter glue
bool load_line(py::handle self, int64_t row, std::u16string& out);
bool sync_mirror(State& st, const py::object& doc, int64_t start, int64_t oldEnd, int64_t newEnd,
                 const py::object& added, TextEdit& edit);
void prepare_read(const Names& n, py::handle self, State& st, ReadPayload& payload);
TSTree* run_parse(TSParser* parser, const TSTree* old, ReadPayload& payload, const Deadline* deadline);
void tree_init(const Names& n, py::object self, py::object parser, py::object scheme, py::object document);
py::object syntax_tree(py::object self);
TSInputEdit tree_edit_of(py::handle doc, py::handle change);
void note_span(State& st, int64_t from, int64_t to);
std::vector<Span> changed_spans(const TSTree* old, const TSTree* fresh);
std::vector<Span> note_changed_ranges(State& st, const TSTree* old, const TSTree* fresh);
CheckedSpans compare_checked(const TSTree* old, const TSTree* checked, const TSTree* fresh,
                             const std::atomic<bool>* stop = nullptr, const TreeMarks* oldMarks = nullptr,
                             const TreeMarks* checkedMarks = nullptr, size_t* partsUsed = nullptr);
py::tuple compare_trees(py::object old, py::object checked, py::object fresh);
void list_marks(const TSTree* t, const std::atomic<bool>* stop, TreeMarks& out);
void note_checked_parse(State& st, const CheckedSpans& d);
bool errors_near(const TSTree* t, StaleSpan edited, const std::vector<Span>& changed);
double ms_setting(py::handle self, const char* name, double fallback);
Deadline deadline_after(py::handle self);
const TSTree* tree_or_null(py::handle obj);
void install_tree(const Names& n, py::handle self, State& st, TreePtr tree);

// worker.cpp: the syntax worker
uint64_t fork_generation();
SyntaxWorker* syntax_worker();
void dispose_tree(TSTree* t);
bool queue_job(const std::shared_ptr<SyntaxJob>& job);
void run_job_here(const std::shared_ptr<SyntaxJob>& job);
void hold_checks(py::object hold);
void hold_reparses(py::object hold);
int running_checks();
int syntax_threads();

// Threads a check starts beside the worker's own to list or compare trees,
// taken from what the worker leaves of its allowance (max_threads()) for as
// long as this lives: count() may be fewer than wanted, none at all.
class BorrowedThreads {
   public:
    explicit BorrowedThreads(int want) noexcept;
    ~BorrowedThreads();
    BorrowedThreads(const BorrowedThreads&) = delete;
    BorrowedThreads& operator=(const BorrowedThreads&) = delete;
    int count() const { return count_; }

   private:
    SyntaxWorker* worker_ = nullptr;
    int count_ = 0;
};

// reparse.cpp: re-parses
bool reparsing(const State& st);
void tree_content_changed(const Names& n, py::object self, py::object change);
void resume_parse(const Names& n, py::object self);
void check_at_pause(const Names& n, py::object self);
bool is_parsing(py::object self);
py::object tree_read(py::object self, py::object, py::object point);
py::int_ checks_started(py::object self);
py::tuple tree_sitter_seconds(py::object self);

// python.cpp: PythonColorizer
void highlight_python(const Names& n, py::handle self, State& st, py::handle blockText, bool inLoop = false);
void python_init(const Names& n, py::object self, py::object scheme, py::object document);
void python_set_scheme(const Names& n, py::object self, py::object scheme);
py::int_ lookup_moves(py::object self);
void python_highlight_block(const Names& n, py::object self, py::object blockText);

// Collects the spans to mark dirty so that the blocks one loop formats are
// marked in one call (with the blocks between them that had no ranges to
// set: those are only laid out again).  Setting a block's format ranges has
// already told the document that the block changed, and marking it dirty
// passes that on to the document's layout; a QPlainTextDocumentLayout then asks its views to
// repaint all they show.  With `only` set, a span that meets none of those
// spans is marked quietly, so no view repaints for blocks it does not show.
// (Left unmarked, the blocks would be reported with the document's next
// edit, as if their text had changed.)
struct DirtySpans {
    py::object doc;
    State* st = nullptr;  // counts the marking as the highlighter's own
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
            OwnMarking own(st);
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

}  // namespace vireo::colorizer
