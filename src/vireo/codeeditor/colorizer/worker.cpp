// The syntax worker: one thread that re-parses the highlighters' texts,
// checks re-parses with errors and frees the trees they let go of.
#include "state.hpp"

#include <thread>

#include <vireo/tsresume.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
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
//
// The jobs of several highlighters share the thread in turns: a job that has
// run kSliceMs while another waits stops at the next point where its parse
// can be resumed exactly and goes to the back of the queue, its parse held in
// its session's parser, and goes on when its turn comes again.  So one
// document's long parse (error recovery in a large file can take seconds)
// holds another's short re-parse back by one slice at most.  A highlighter
// has one job at a time (a new edit cancels the last), so one document's
// jobs never overtake each other.
struct SyntaxWorker {
    std::mutex mutex;
    std::condition_variable wake;  // work has come
    std::condition_variable idle;  // nothing left to do
    std::deque<std::shared_ptr<SyntaxJob>> jobs;  // in turn; the running one is not among them
    std::vector<TSTree*> trees;    // to free
    int jobsPending = 0;           // queued or running
    std::atomic<int> waiting{0};   // queued jobs that may run now (the running job makes way for them)
    uint64_t lastId = 0;
    bool holdChecks = false;       // checks wait in the queue (for tests)
    bool holdReparses = false;     // re-parses wait in the queue (for tests)
    bool busy = false;
    bool failed = false;           // no thread could be started: everything is done in place
    std::atomic<bool> closing{false};  // the interpreter is finalizing
};

// How long a job runs before it makes way for a waiting one, in milliseconds.
constexpr double kSliceMs = 5;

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

// True when the hold flags let the worker run `job` now.
bool may_run(const SyntaxWorker* w, const SyntaxJob& job) {
    return !(job.kind == SyntaxJob::Check ? w->holdChecks : w->holdReparses);
}

// Counts the queued jobs the worker may run now; with the lock held.
void count_waiting(SyntaxWorker* w) {
    w->waiting.store(static_cast<int>(std::count_if(w->jobs.begin(), w->jobs.end(),
                                                    [w](const std::shared_ptr<SyntaxJob>& j) {
                                                        return may_run(w, *j);
                                                    })),
                     std::memory_order_relaxed);
}

// Hands a job to the worker; false when there is none.
bool queue_job(const std::shared_ptr<SyntaxJob>& job) {
    SyntaxWorker* w = syntax_worker();
    if (!w) return false;
    job->forkGeneration = fork_generation();
    job->started = Clock::now();
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        job->id = ++w->lastId;
        w->jobs.push_back(job);
        ++w->jobsPending;
        count_waiting(w);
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
        count_waiting(w);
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

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The CPU time this thread has used, in milliseconds.
double thread_cpu_ms() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& f) {
        return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;  // 100 ns units
#else
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

// The parse's progress callback: stops a job that was cancelled or has run
// its give-up time, and one whose slice is over while another job waits, at
// a point where its parse resumes exactly (it then goes on later).
bool job_stops(TSParseState* state) {
    SyntaxJob& job = *static_cast<SyntaxJob*>(state->payload);
    if (job_cancelled(job)) return true;
    const double slice = ms_since(job.sliceStart);
    if (job.ranMs + slice > job.giveUpMs.load(std::memory_order_relaxed)) return true;
    if (slice < kSliceMs) return false;
    const SyntaxWorker* w = g_worker.load();
    if (!w || w->waiting.load(std::memory_order_relaxed) == 0 || !vireo_ts_parse_resumes_exactly(state))
        return false;
    job.madeWay = true;
    return true;
}

// Drops the stopped parse the session's parser holds, if any.
void drop_stopped_parse(ParseSession& s) {
    if (s.stoppedJob != 0 && s.parser) ts_parser_reset(s.parser);
    s.stoppedJob = 0;
}

// Parses the session's text, from `old` (null: from scratch), or goes on
// with the job's parse the parser holds; until the parse is over, the job is
// cancelled or gives up, or its slice is over (`madeWay`: it goes on later).
LocalTreePtr job_parse(SyntaxJob& job, const TSTree* old) {
    ParseSession& s = *job.session;
    job.madeWay = false;
    if (!s.parser) s.parser = ts_parser_new();
    if (!s.parser) return nullptr;
    if (ts_parser_language(s.parser) != job.language && !ts_parser_set_language(s.parser, job.language))
        return nullptr;
    TSInput input{&s, session_read, TSInputEncodingUTF16LE, nullptr};
    TSParseOptions options{&job, job_stops};
    job.sliceStart = Clock::now();
    const double cpu0 = thread_cpu_ms();
    LocalTreePtr tree(ts_parser_parse_with_options(s.parser, old, input, options));
    const double ms = ms_since(job.sliceStart);
    job.cpuMs += thread_cpu_ms() - cpu0;
    job.ranMs += ms;
    job.parseSeconds += ms / 1000;
    if (tree || !job.madeWay) {
        s.stoppedJob = 0;
        if (!tree) ts_parser_reset(s.parser);  // a cancelled or given-up parse is not resumed
    } else {
        s.stoppedJob = job.id;
    }
    return tree;
}

// Runs a slice of the job; false when it stopped to make way and goes on
// later.  A re-parse gives the new tree, what it changed against the edited
// one, and whether it has errors near that; a check, the parse from scratch
// and where it gives other nodes than the re-parse's tree.  Nothing may
// leave the function: a job that fails (out of memory) leaves no tree, and
// the highlighter keeps the one it shows.
bool run_slice(SyntaxJob& job) noexcept {
    try {
        ParseSession& s = *job.session;
        job.failed = true;
        if (job_cancelled(job)) {
            if (s.stoppedJob == job.id) drop_stopped_parse(s);
            return true;
        }
        if (!job.began) {
            job.began = true;
            drop_stopped_parse(s);  // (of a job cancelled since)
            apply_handed_edits(s);
            if (s.applied != job.version) return true;
        } else if (s.stoppedJob != job.id) {
            return true;  // (another job of the session ran meanwhile: this one was cancelled)
        }
        if (job.kind == SyntaxJob::Check) {
            LocalTreePtr fresh = job_parse(job, nullptr);
            if (job.madeWay) return false;
            if (!fresh || job_cancelled(job)) return true;
            job.spans = compare_checked(job.old.get(), job.checked.get(), fresh.get());
            if (job.spans.changed) job.result = fresh.release();
            job.failed = false;
            return true;
        }
        LocalTreePtr tree = job_parse(job, job.old.get());
        if (job.madeWay) return false;
        if (!tree) return true;
        const Clock::time_point t0 = Clock::now();
        job.changed = changed_spans(job.old.get(), tree.get());
        job.rangesSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        StaleSpan near;
        if (job.nearAny) near.add(job.nearFrom, job.nearTo);
        for (const Span& c : job.changed) near.add(c.from, c.to);
        job.errorsNear = near.any && errors_near(tree.get(), near.from, near.to);
        job.result = tree.release();
        job.failed = false;
    } catch (...) {
        job.failed = true;
        if (job.session->stoppedJob == job.id) drop_stopped_parse(*job.session);
    }
    return true;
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
    return std::find_if(w->jobs.begin(), w->jobs.end(),
                        [w](const std::shared_ptr<SyntaxJob>& j) { return may_run(w, *j); });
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
            count_waiting(w);
        } else {
            trees.swap(w->trees);
        }
        lock.unlock();
        const bool over = !job || run_slice(*job);
        if (job && over) finish_job(*job);
        for (TSTree* t : trees) ts_tree_delete(t);
        if (!over) {
            // Its turn comes again after the jobs queued meanwhile (the queue
            // shares the job: the reference here is not the last).
            lock.lock();
            try {
                w->jobs.push_back(job);
                count_waiting(w);
                continue;
            } catch (const std::exception&) {  // (out of memory: the job fails)
                lock.unlock();
                drop_stopped_parse(*job->session);
                job->failed = true;
                finish_job(*job);
            }
        }
        const bool ran = job != nullptr;
        job.reset();  // (a tree the highlighter did not take comes back to the queue)
        lock.lock();
        if (ran) --w->jobsPending;
    }
}

}  // namespace vireo::colorizer
