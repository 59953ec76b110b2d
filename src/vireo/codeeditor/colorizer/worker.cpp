// The syntax worker: one thread that re-parses the highlighters' texts,
// checks re-parses with errors and frees the trees they let go of.
#include "state.hpp"

#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace vireo::colorizer {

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

// Read by the worker too (a job asks whether the interpreter is finalizing).
std::atomic<SyntaxWorker*> g_worker{nullptr};

std::atomic<uint64_t> g_forkGeneration{0};

void worker_main(SyntaxWorker* w) noexcept;

#ifndef _WIN32
// In a forked child the worker thread is gone: its state is left as it was
// (its lock may be held) and a new worker is made at the next need.  Jobs
// and sessions made before the fork are never used in the child.
void forget_worker_in_child() {
    g_worker.store(nullptr);
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}
#endif

uint64_t fork_generation() { return g_forkGeneration.load(std::memory_order_relaxed); }

// True while the interpreter is finalizing: jobs stop, trees are freed in place.
bool closing(const SyntaxWorker* w) { return w && w->closing.load(std::memory_order_relaxed); }

void stop_syntax_worker();

// The worker, started when first asked for; null while the interpreter is
// finalizing or when no thread can be started.  Called with the GIL held.
SyntaxWorker* syntax_worker() {
    static const bool stopAtExit = Py_AtExit(stop_syntax_worker) == 0;
    if (!stopAtExit) return nullptr;
    SyntaxWorker* w = g_worker.load();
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
        g_worker.store(w);
    }
    if (w->failed || closing(w)) return nullptr;
    return w;
}

// Run by Py_FinalizeEx: the running job stops at its next progress check,
// and the interpreter waits (a bounded time) until the worker is idle.
void stop_syntax_worker() {
    SyntaxWorker* w = g_worker.load();
    if (!w || w->failed) return;
    w->closing.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(w->mutex);
    w->idle.wait_for(lock, std::chrono::seconds(2), [&] { return !w->busy; });
}

void dispose_tree(TSTree* t) {
    if (!t) return;
    SyntaxWorker* w = g_worker.load();
    if (!w || w->failed || closing(w)) {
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
    // The truth value is taken before the lock: it may run Python code,
    // which could queue a job and take the lock itself.
    const bool on = truthy(hold);
    SyntaxWorker* w = syntax_worker();
    if (!w) return;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->*flag = on;
    }
    w->wake.notify_one();
}

void hold_checks(py::object hold) { hold_jobs(&SyntaxWorker::holdChecks, std::move(hold)); }

void hold_reparses(py::object hold) { hold_jobs(&SyntaxWorker::holdReparses, std::move(hold)); }

int running_checks() {
    SyntaxWorker* w = g_worker.load();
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
           closing(g_worker.load());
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

}  // namespace vireo::colorizer
