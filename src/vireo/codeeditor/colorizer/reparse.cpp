// Re-parses after an edit: on the syntax worker (the edit waits for it at
// most PARSE_BUDGET_MS), or, for an overridden `read`, in this thread a
// budget at a time; the checks a re-parse with errors near the edits owes,
// and the check at the pause after the edits.
#include "state.hpp"

#include <cstring>

namespace vireo::colorizer {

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
        s.replacement = st.mirror.whole();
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
// check stays owed, for the next re-parse, and is not tried again at the
// pause), or the parse from scratch gave the re-parse's nodes.  The
// re-parse's tree stays either way.
void end_check(State& st, bool confirmed) {
    st.pending.abandon();
    if (confirmed)
        st.checkOwed = false;
    else
        st.pauseDue = false;
}

// Formats again what was formatted while the re-parse ran.
void note_stale(State& st) {
    st.reformat.add(st.stale);
    st.stale.clear();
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
bool take_reparse(const Names& n, py::handle self, State& st, TreePtr result, const std::vector<Span>& changed,
                  bool errorsNear) {
    for (const Span& s : changed) note_span(st, s.from, s.to);
    note_stale(st);
    bool check = false;
    if (st.freshParse) st.verified = true;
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
    st.verified = true;
    if (fresh) install_tree(n, self, st, std::move(fresh));
}

// --- On the syntax worker -------------------------------------------------

bool start_on_worker(py::handle self, State& st, const TSTree* edited, const TSLanguage* language);
void begin_parse_here(const Names& n, py::handle self, State& st, TreePtr old);
void begin_read_check(const Names& n, py::handle self, State& st, TreePtr startedFrom, TreePtr checked,
                      const TSLanguage* language);

// True when `self`'s parses run on the syntax worker: it reads through the
// built-in `read`, its parser text is whole, and the worker is there.
bool parses_on_worker(const Names& n, py::handle self, const State& st) {
    return !reads_through_method(n, self) && st.mirrorValid && syntax_worker();
}

// Queues the check of the current tree `now` by a parse from scratch,
// compared also with `startedFrom` (what the text was formatted from), as the
// pending job; false, the pending parse left alone, when no worker takes it.
bool start_check_on_worker(py::handle self, State& st, const TSTree* now, TreePtr startedFrom,
                           const TSLanguage* language) {
    auto job = new_job(self, st, SyntaxJob::Check, startedFrom.get(), language);
    job->checked.reset(ts_tree_copy(now));
    if (!queue_job(job)) return false;
    PendingParse& pp = st.pending;
    ++st.checksStarted;
    pp.job = std::move(job);
    pp.looks = 0;
    pp.old = std::move(startedFrom);
    pp.running = true;
    return true;
}

// In a process forked while a job was pending, the job (made for the
// parent's worker, gone here) is made again on this process's worker, from
// the whole text handed over anew: the re-parse from the edited tree it
// started from (in this thread when no worker can be had), or the check of
// the current tree (its text read again through an overridden `read`).
void restart_in_child(const Names& n, py::handle self, State& st) {
    PendingParse& pp = st.pending;
    const SyntaxJob::Kind kind = pp.job->kind;            // (set before the fork, never changed)
    const TSLanguage* language = pp.job->language;
    TreePtr startedFrom = std::move(pp.old);
    pp.abandon();
    if (!startedFrom) return;
    const bool onWorker = st.mirrorValid && syntax_worker();
    if (kind == SyntaxJob::Reparse) {
        if (onWorker) {
            session_for(st, nullptr);
            if (start_on_worker(self, st, startedFrom.get(), language)) return;
        }
        begin_parse_here(n, self, st, std::move(startedFrom));
        return;
    }
    const TSTree* now = tree_or_null(py::getattr(self, "_tree", py::none()));
    if (!now) return;  // (the check stays owed, for the next re-parse)
    if (!onWorker || reads_through_method(n, self)) {
        begin_read_check(n, self, st, std::move(startedFrom), TreePtr(ts_tree_copy(now)), language);
        return;
    }
    session_for(st, nullptr);
    start_check_on_worker(self, st, now, std::move(startedFrom), language);
}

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

constexpr size_t kReparsesTimed = 3;

void note_reparse_time(State& st, double ms) {
    if (st.reparseMs.size() >= kReparsesTimed) st.reparseMs.erase(st.reparseMs.begin());
    st.reparseMs.push_back(ms);
}

// Times the re-parse that a new edit is about to cancel.  One that finished
// meanwhile (its tree not taken yet) counts as any finished one; one still
// running counts once it has used more than PARSE_QUICK_MS of the worker's
// CPU, which already tells that the text is slow to re-parse: keys that come
// faster than their re-parses let none finish, and each would wait the whole
// PARSE_BUDGET_MS again.
void time_cancelled_reparse(py::handle self, State& st) {
    const PendingParse& pp = st.pending;
    if (!pp.running || !pp.job || pp.job->kind != SyntaxJob::Reparse) return;
    const SyntaxJob& job = *pp.job;
    if (job.done.load(std::memory_order_acquire)) {
        if (job.ranMs > 0) note_reparse_time(st, job.cpuMs);
        return;
    }
    const double used = job.cpuSoFar.load(std::memory_order_relaxed);
    if (used > ms_setting(self, "PARSE_QUICK_MS", 1)) note_reparse_time(st, used);
}

// True for a long document (more than HIGHLIGHT_BATCH_CHARACTERS) whose
// last re-parses each took more than PARSE_QUICK_MS of the worker's CPU
// time: an edit would wait for its own longer than a key should take, so it
// is formatted from the edited old tree at once, and again where the new
// tree changes colours once it lands.  (CPU time tells what the text costs,
// whatever else the machine is doing; in a short text only error recovery
// is that slow, and there the edit still waits.)
bool waiting_in_vain(py::handle self, const State& st) {
    // (Read as the time settings are: inside the change notification, a
    // setting that is no number falls back to the default.)
    const double longText = ms_setting(self, "HIGHLIGHT_BATCH_CHARACTERS", 50000);
    if (st.reparseMs.size() < kReparsesTimed || static_cast<double>(st.mirror.size()) <= longText) return false;
    const double quick = ms_setting(self, "PARSE_QUICK_MS", 1);
    return std::all_of(st.reparseMs.begin(), st.reparseMs.end(), [&](double ms) { return ms > quick; });
}

// Takes over the worker's finished jobs, waiting for them until `deadline`
// (a check only while its last run would end by then), and starts the check
// a re-parse's tree owes; true when nothing is left.
bool advance_on_worker(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    while (pp.running) {
        if (!job_live(pp)) {
            restart_in_child(n, self, st);
            if (!pp.running || !pp.job) return !pp.running;
            continue;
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
        if (job->ranMs > 0) note_reparse_time(st, job->cpuMs);
        if (job->failed) {
            // Given up (or out of memory): the edited tree stays until the next edit.
            pp.abandon();
            return true;
        }
        if (!take_reparse(n, self, st, std::move(result), job->changed, job->errorsNear)) {
            pp.abandon();
            return true;
        }
        // The check reads the same text, and compares with the tree the re-parse started from.
        const TSTree* now = tree_or_null(py::getattr(self, "_tree", py::none()));
        if (!now || !pp.old || !start_check_on_worker(self, st, now, std::move(pp.old), job->language)) {
            pp.abandon();
            return true;
        }
    }
    return true;
}

// Starts the re-parse of the text as it is now on the worker; false when
// there is no worker.
bool start_on_worker(py::handle self, State& st, const TSTree* edited, const TSLanguage* language) {
    if (!st.session) return false;
    auto job = new_job(self, st, SyntaxJob::Reparse, edited, language);
    job->near = st.unparsed;
    if (!queue_job(job)) return false;
    PendingParse& pp = st.pending;
    pp.job = std::move(job);
    pp.looks = 0;
    pp.old.reset(ts_tree_copy(edited));
    pp.running = true;
    return true;
}

// --- In this thread (an overridden `read`, or no worker) --------------------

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

bool advance_reading(const Names& n, py::handle self, State& st, const Deadline& deadline);

// Runs the pending re-parse until it is over or `deadline` passes; true when
// it is over.  A re-parse that has taken more than PARSE_GIVE_UP_MS is
// dropped: the edited old tree stays until the next edit parses again.  A
// re-parse stopped at a tick's end goes on at the next: in error recovery a
// resumed parse can end in another tree than an unbroken one, and such a tree
// has errors near the edit, so it is checked, by an unbroken parse from
// scratch (its text read here in ticks, then parsed on the worker).
bool advance_here(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    const double giveUpMs = ms_setting(self, "PARSE_GIVE_UP_MS", 30000);
    try {
        if (pp.spentMs > giveUpMs) {
            pp.abandon();
            return true;
        }
        TSTree* result;
        {
            ParseScope busy(st);
            const Clock::time_point t0 = Clock::now();
            result = run_parse(pp.parser, pp.old.get(), pp.payload, &deadline);
            pp.spentMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        if (!result) return false;
        TreePtr tree(result);
        const bool errorsNear =
            errors_near(tree.get(), st.unparsed, note_changed_ranges(st, pp.old.get(), tree.get()));
        TreePtr copy(ts_tree_copy(tree.get()));
        if (!take_reparse(n, self, st, std::move(tree), {}, errorsNear)) {
            pp.abandon();
            return true;
        }
        TreePtr startedFrom = std::move(pp.old);
        begin_read_check(n, self, st, std::move(startedFrom), std::move(copy), ts_parser_language(pp.parser));
    } catch (...) {
        pp.abandon();
        throw;
    }
    return advance_reading(n, self, st, deadline);
}

// --- The checks of a highlighter that reads through `read` --------------------
//
// Its parse from scratch must be unbroken, as a fresh highlight's is (a parse
// resumed at a tick's end can end in another tree), yet only this thread may
// call `read`, and a whole text's parse is far longer than a tick.  So the
// text is read first, through `read`, in ticks of PARSE_BUDGET_MS, at the
// positions the parser would ask for (each read starts where the last one's
// bytes end); then the parse from scratch and the comparison run on the syntax
// worker, from that text, in one go (here, where no worker can be had).  An
// edit drops the check wherever it is.

// Starts the check of `checked` (compared also with `startedFrom`, what the
// text was formatted from) by a parse from scratch in `language`.  A
// highlighter that reads through the built-in `read` has its text at hand.
void begin_read_check(const Names& n, py::handle self, State& st, TreePtr startedFrom, TreePtr checked,
                      const TSLanguage* language) {
    PendingParse& pp = st.pending;
    pp.abandon();
    if (!language || !startedFrom || !checked) return;
    prepare_read(n, self, st, pp.payload);
    if (!pp.payload.useMethod) {
        pp.readText = st.mirror.whole();
        pp.readByte = UINT32_MAX;  // (read whole)
    }
    pp.old = std::move(startedFrom);
    pp.checked = std::move(checked);
    pp.readLanguage = language;
    pp.reading = true;
    pp.running = true;
    ++st.checksStarted;
}

// Reads through `read` until the text is whole (true) or `deadline` passes,
// at least once.
bool read_some(PendingParse& pp, const Deadline& deadline) {
    constexpr uint32_t kMostBytes = UINT32_MAX & ~1u;  // what the parser's byte offsets reach
    for (bool first = true;; first = false) {
        if (pp.readByte >= kMostBytes) return true;
        if (!first && Clock::now() >= deadline.at) return false;
        py::object r = pp.payload.readMethod(py::int_(pp.readByte), py::make_tuple(pp.readPoint.row, pp.readPoint.column));
        if (r.is_none()) return true;
        if (!PyBytes_Check(r.ptr()))
            vireo::raise(PyExc_TypeError, "read must return bytes or None, not " + vireo::type_name(r));
        // (An odd last byte is no UTF-16 unit: the parser ends the text there too.)
        const size_t bytes = std::min<size_t>(static_cast<size_t>(PyBytes_GET_SIZE(r.ptr())) & ~size_t{1},
                                              kMostBytes - pp.readByte);
        if (bytes == 0) return true;
        const size_t at = pp.readText.size(), units = bytes / 2;
        pp.readText.resize(at + units);
        std::memcpy(&pp.readText[at], PyBytes_AS_STRING(r.ptr()), bytes);
        for (size_t i = at; i < at + units; ++i) {
            if (pp.readText[i] == u'\n') {
                ++pp.readPoint.row;
                pp.readPoint.column = 0;
            } else {
                pp.readPoint.column += 2;
            }
        }
        pp.readByte += static_cast<uint32_t>(bytes);
    }
}

// Hands the text read to the worker, whose job parses it from scratch and
// compares the trees (run here in one go where no worker takes it); then goes
// on as with any check on the worker.
bool hand_check_to_worker(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    auto session = std::make_shared<ParseSession>();
    session->forkGeneration = fork_generation();
    session->replace = true;
    session->replacement = std::move(pp.readText);
    session->handed = 1;
    auto job = std::make_shared<SyntaxJob>();
    job->kind = SyntaxJob::Check;
    job->session = std::move(session);
    job->version = 1;
    job->language = pp.readLanguage;
    job->old.reset(ts_tree_copy(pp.old.get()));
    job->checked.reset(ts_tree_copy(pp.checked.get()));
    job->giveUpMs = ms_setting(self, "PARSE_GIVE_UP_MS", 30000);
    pp.reading = false;
    std::u16string().swap(pp.readText);
    pp.checked.reset();
    pp.payload.readMethod = py::object();
    pp.spentMs = 0;
    if (!queue_job(job)) run_job_here(job);
    pp.job = std::move(job);
    pp.looks = 0;
    return advance_on_worker(n, self, st, deadline);
}

// A tick of a check that reads its text through `read`: reads on until the
// text is whole or `deadline` passes, then hands it to the worker; true when
// the check is over.  Reading longer than PARSE_GIVE_UP_MS gives the check up;
// a read that fails ends it and raises.  Either way it is not tried again at
// the pause.
bool advance_reading(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    PendingParse& pp = st.pending;
    bool whole = false;
    try {
        ParseScope busy(st);
        const Clock::time_point t0 = Clock::now();
        whole = read_some(pp, deadline);
        pp.spentMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    } catch (...) {
        end_check(st, false);
        throw;
    }
    if (pp.spentMs > ms_setting(self, "PARSE_GIVE_UP_MS", 30000)) {
        end_check(st, false);
        return true;
    }
    return whole ? hand_check_to_worker(n, self, st, deadline) : false;
}

// --- The check at a pause ---------------------------------------------------
//
// Once the user pauses, every line must show the colours of a fresh
// highlight of the text.  A re-parse is checked at once only where its tree
// has errors near the edits; tree-sitter's re-parse can also end in another
// tree than a parse from scratch where an error further away decides it (a
// stray quote some lines up, the edit a few hundred characters below), and
// nothing then mends the lines between.  So a tree with errors anywhere that
// no parse from scratch has given or confirmed since its last edit is
// checked once no edit has come for PAUSE_CHECK_MS: on the syntax worker (an
// overridden `read`: its text read here in ticks first, as its other checks
// do), the current tree
// standing for both the re-parse's tree and the tree the text was formatted
// from.  Where the two differ the fresh tree replaces it and those lines are
// formatted again.  An edit drops the check, and the pause starts again.

void schedule_parse(py::handle self, State& st);

// The parser a binding Parser holds, or null for anything else.
TSParser* parser_or_null(py::handle obj) {
    try {
        return unwrap<TSParser>(obj, vireo::ts::kParserCapsule, "a Parser");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return nullptr;
    }
}

// True when the current tree owes the check at a pause.
bool owes_pause_check(py::handle self, const State& st) {
    if (st.verified) return false;
    const TSTree* now = tree_or_null(py::getattr(self, "_tree", py::none()));
    return now && ts_node_has_error(ts_tree_root_node(now));
}

// Starts the check of the current tree by a parse from scratch; its result
// is taken, and what it changes formatted, by the parse timer's ticks.
void start_pause_check(const Names& n, py::handle self, State& st) {
    const TSTree* now = tree_or_null(py::getattr(self, "_tree", py::none()));
    if (!now) return;
    PendingParse& pp = st.pending;
    pp.abandon();
    // (A parser the application replaced by something else is left to the next edit to refuse.)
    TSParser* own = parser_or_null(py::getattr(self, "_parser", py::none()));
    const TSLanguage* language = own ? ts_parser_language(own) : nullptr;
    if (!language) return;
    bool onWorker = false;
    if (parses_on_worker(n, self, st)) {
        // The session follows every edit made while it lives; a new one is handed the whole text.
        if (!st.session || st.session->forkGeneration != fork_generation()) session_for(st, nullptr);
        onWorker = start_check_on_worker(self, st, now, TreePtr(ts_tree_copy(now)), language);
    }
    if (!onWorker) begin_read_check(n, self, st, TreePtr(ts_tree_copy(now)), TreePtr(ts_tree_copy(now)), language);
    if (pp.running) schedule_parse(self, st);
}

// --- Both ------------------------------------------------------------------

bool advance_parse(const Names& n, py::handle self, State& st, const Deadline& deadline) {
    if (st.pending.job) return advance_on_worker(n, self, st, deadline);
    return st.pending.reading ? advance_reading(n, self, st, deadline) : advance_here(n, self, st, deadline);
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
    time_cancelled_reparse(self, *st);
    const Deadline deadline = waiting_in_vain(self, *st) ? Deadline{Clock::now()} : deadline_after(self);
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
    st->verified = false;
    st->pauseDue = false;
    st->stale.follow(start, oldEnd, newEnd);
    st->unparsed.follow(start, oldEnd, newEnd);
    st->unparsed.add(start, newEnd);
    bool onWorker = false;
    if (parses_on_worker(n, self, *st)) {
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
    call(attr0(self, "_p_pauseTimer"), "start", py::int_(static_cast<int64_t>(
                                                     ms_setting(self, "PAUSE_CHECK_MS", 300))));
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
    st->reformat.clear();
    const Deadline deadline = st->pending.job ? Deadline{Clock::now()} : deadline_after(self);
    if (!advance_parse(n, self, *st, deadline)) {
        // The worker gives the job up once it has run PARSE_GIVE_UP_MS as it is set now.
        if (job_live(st->pending))
            st->pending.job->giveUpMs.store(ms_setting(self, "PARSE_GIVE_UP_MS", 30000), std::memory_order_relaxed);
        schedule_parse(self, *st);
    } else if (st->pauseDue) {
        st->pauseDue = false;
        if (owes_pause_check(self, *st)) start_pause_check(n, self, *st);
    }
    rehighlight_noted(self, *st, false, 0, 0, 0);
}

// The pause timer's slot: no edit has come for PAUSE_CHECK_MS.  A parse
// still running is left to end first.
void check_at_pause(const Names& n, py::object self) {
    StateRef st = state_of(self);
    if (st->detached || self.attr("_document").is_none() || !owes_pause_check(self, *st)) return;
    if (st->pending.running)
        st->pauseDue = true;
    else
        start_pause_check(n, self, *st);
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

py::int_ checks_started(py::object self) { return py::int_(state_of(self)->checksStarted); }

py::tuple tree_sitter_seconds(py::object self) {
    StateRef st = state_of(self);
    return py::make_tuple(st->parseSeconds, st->rangesSeconds, st->freeSeconds);
}

}  // namespace vireo::colorizer
