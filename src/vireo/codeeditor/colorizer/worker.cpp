// The syntax worker: a small pool of threads that re-parse the highlighters'
// texts, check re-parses with errors and free the trees they let go of.
#include "state.hpp"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace vireo::colorizer {

// The worker's threads, the first started at the first need, re-parse the
// highlighters' texts after their edits, check re-parses with errors by
// parses from scratch and free the trees the highlighters let go of.  They
// touch no Python object; trees cross threads safely, as tree-sitter counts
// the references to shared nodes atomically and copies a shared node before
// an edit changes it.  The worker is made once and never destroyed (its
// threads may still be busy while the process runs its static destructors);
// a forked child, which has none of its threads, leaves its parent's worker
// alone and makes one of its own.
//
// A thread takes the first job of the queue that can run and runs it to its
// end: a parse never stops to make way for another and goes on later (a
// parse stopped part-way resumes as an unbroken one only in some states of
// tree-sitter's parse stack, and long parses, error recovery, are seldom in
// them).  Instead, when a job could run while every thread runs a job that
// has run kLongJobMs, another thread is started, up to max_threads(); a
// thread beyond the first that has had nothing to do for kIdleExit ends.  So
// one document's long parse (error recovery in a large file can take
// seconds) holds no other document's re-parse back while fewer than
// max_threads() long jobs run.  A parse stopped because its job was
// cancelled, gave up or the interpreter is finalizing is dropped.  A session
// serves one thread at a time: a job whose session is busy (with a cancelled
// job that has not stopped yet) waits for it, so a highlighter's jobs run in
// turn; and a highlighter has one job at a time (a new edit cancels the last).
struct SyntaxWorker {
    std::mutex mutex;
    std::condition_variable wake;  // work has come
    std::condition_variable idle;  // a thread has nothing left to do, or has ended
    std::deque<std::shared_ptr<SyntaxJob>> jobs;  // queued, in order; the running ones are not among them
    // The threads running a job (since when) or freeing trees.
    struct Work {
        std::thread::id thread;
        Clock::time_point since;
        bool freeing;
    };
    std::vector<Work> working;  // (room for max_threads() is reserved)
    std::vector<TSTree*> trees;    // to free
    int jobsPending = 0;           // queued or running
    int threads = 0;               // started and not ended
    int idleThreads = 0;           // waiting for work
    std::atomic<int> waiting{0};   // queued jobs a thread could take now
    bool holdChecks = false;       // checks wait in the queue (for tests)
    bool holdReparses = false;     // re-parses wait in the queue (for tests)
    bool failed = false;           // no thread could be started: everything is done in place
    int borrowed = 0;              // threads the checks have started beside these to list or compare trees
    std::atomic<bool> closing{false};  // the interpreter is finalizing
};

// A job that has run this long is a long one (milliseconds): tree-sitter's
// re-parse of an edit takes less in files of up to some 20 000 lines.
constexpr double kLongJobMs = 5;

// How long a thread beyond the first waits for work before it ends.
constexpr auto kIdleExit = std::chrono::seconds(2);

// The most threads: four (a short job beside up to three long ones, which
// matters even on a machine with fewer cores, as the system shares them out
// in turns), as many as the machine has cores where it has more, never more
// than eight (more long jobs at once only share the cores more thinly).
int max_threads() {
    static const int n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 4, 8);
    return n;
}

// Read by the worker's threads too (a job asks whether the interpreter is finalizing).
std::atomic<SyntaxWorker*> g_worker{nullptr};

std::atomic<uint64_t> g_forkGeneration{0};

void worker_main(SyntaxWorker* w) noexcept;

#ifndef _WIN32
// In a forked child the worker's threads are gone: its state is left as it
// was (its lock may be held) and a new worker is made at the next need.  Jobs
// and sessions made before the fork are never used in the child.
void forget_worker_in_child() {
    g_worker.store(nullptr);
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}
#endif

uint64_t fork_generation() { return g_forkGeneration.load(std::memory_order_relaxed); }

// True while the interpreter is finalizing: jobs stop, trees are freed in place.
bool closing(const SyntaxWorker* w) { return w && w->closing.load(std::memory_order_relaxed); }

// Starts a thread; false when none can be started.  With the lock held.
bool start_thread(SyntaxWorker* w) noexcept {
    try {
        std::thread(worker_main, w).detach();
    } catch (...) {
        return false;
    }
    ++w->threads;
    return true;
}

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
        w->working.reserve(static_cast<size_t>(max_threads()));
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->failed = !start_thread(w);
        }
        g_worker.store(w);
    }
    if (w->failed || closing(w)) return nullptr;
    return w;
}

// Run by Py_FinalizeEx: the running jobs stop at their next progress check,
// and the interpreter waits (a bounded time) until every thread is idle.
void stop_syntax_worker() {
    SyntaxWorker* w = g_worker.load();
    if (!w || w->failed) return;
    w->closing.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(w->mutex);
    w->idle.wait_for(lock, std::chrono::seconds(2), [&] { return w->idleThreads == w->threads; });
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

// True when a thread may take `job` now: its session is free, and the hold
// flags let it run (a cancelled job only has to end).  With the lock held.
bool can_run(const SyntaxWorker* w, const SyntaxJob& job) {
    if (job.session->busy) return false;
    return job.cancelled.load(std::memory_order_relaxed) ||
           !(job.kind == SyntaxJob::Check ? w->holdChecks : w->holdReparses);
}

// The first job a thread may take now; jobs.end() when none.  With the lock held.
std::deque<std::shared_ptr<SyntaxJob>>::iterator next_job(SyntaxWorker* w) {
    return std::find_if(w->jobs.begin(), w->jobs.end(),
                        [w](const std::shared_ptr<SyntaxJob>& j) { return can_run(w, *j); });
}

// Counts the queued jobs a thread may take now; with the lock held.
void count_waiting(SyntaxWorker* w) {
    w->waiting.store(static_cast<int>(std::count_if(w->jobs.begin(), w->jobs.end(),
                                                    [w](const std::shared_ptr<SyntaxJob>& j) {
                                                        return can_run(w, *j);
                                                    })));
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Starts another thread when a queued job could run, no thread is free to take
// it (idle, starting, or between two jobs) and every thread runs a long job
// or frees trees (a large tree takes tens of milliseconds, with no progress
// check to ask again meanwhile).  Asked when a job is queued or held back no
// longer, and when a running job becomes long; the thread it starts counts as
// free until it takes a job, so one need starts one thread.  With the lock held.
//
// The threads the checks borrow (BorrowedThreads) do not hold this back: they
// only ever take what the working threads leave of max_threads(), and a
// re-parse that a user waits for does not wait for a check's comparison.  So
// while they run, the threads at work can number a few more than
// max_threads(), for as long as a comparison (tens of milliseconds) or the
// listing beside a check's parse takes.
void grow_if_needed(SyntaxWorker* w) noexcept {
    if (w->waiting.load() == 0 || w->threads >= max_threads() || closing(w)) return;
    if (static_cast<int>(w->working.size()) < w->threads) return;
    const Clock::time_point now = Clock::now();
    for (const SyntaxWorker::Work& work : w->working)
        if (!work.freeing && ms_between(work.since, now) < kLongJobMs) return;
    start_thread(w);
}

BorrowedThreads::BorrowedThreads(int want) noexcept {
    SyntaxWorker* w = g_worker.load();
    if (want <= 0 || !w || w->failed || closing(w)) return;
    try {
        std::lock_guard<std::mutex> lock(w->mutex);
        const int spare = max_threads() - static_cast<int>(w->working.size()) - w->borrowed;
        count_ = std::clamp(want, 0, std::max(0, spare));
        w->borrowed += count_;
        worker_ = w;
    } catch (...) {  // (the lock could not be taken: no thread is borrowed)
        count_ = 0;
    }
}

BorrowedThreads::~BorrowedThreads() {
    if (!worker_ || count_ == 0) return;
    try {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->borrowed -= count_;
    } catch (...) {  // (the lock could not be taken: the allowance stays smaller)
    }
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
        count_waiting(w);
        grow_if_needed(w);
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
        grow_if_needed(w);
    }
    w->wake.notify_all();
}

void hold_checks(py::object hold) { hold_jobs(&SyntaxWorker::holdChecks, std::move(hold)); }

void hold_reparses(py::object hold) { hold_jobs(&SyntaxWorker::holdReparses, std::move(hold)); }

int running_checks() {
    SyntaxWorker* w = g_worker.load();
    if (!w || w->failed) return 0;
    std::lock_guard<std::mutex> lock(w->mutex);
    return w->jobsPending;
}

int syntax_threads() {
    SyntaxWorker* w = g_worker.load();
    if (!w || w->failed) return 0;
    std::lock_guard<std::mutex> lock(w->mutex);
    return w->threads;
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

// The running job has just become a long one: another thread is started if
// every thread now runs one while a job could run.
void note_long_job() noexcept {
    SyntaxWorker* w = g_worker.load();
    if (!w || w->waiting.load() == 0) return;
    try {
        std::lock_guard<std::mutex> lock(w->mutex);
        grow_if_needed(w);
    } catch (...) {  // (the lock could not be taken: the next need asks again)
    }
}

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

// How often (running time, ms) a parse brings its job's CPU time so far up to
// date: the thread's CPU clock is a system call, the progress callback comes
// every hundred steps of the parser.
constexpr double kCpuNoteMs = 0.25;

// The parse's progress callback: stops a job that was cancelled or has run
// its give-up time, notes the CPU time it has used, and when it becomes a
// long one.
bool job_stops(TSParseState* state) {
    SyntaxJob& job = *static_cast<SyntaxJob*>(state->payload);
    if (job_cancelled(job)) return true;
    const double ms = ms_between(job.runStart, Clock::now());
    if (ms > job.giveUpMs.load(std::memory_order_relaxed)) return true;
    if (ms - job.cpuNotedAt >= kCpuNoteMs) {
        job.cpuNotedAt = ms;
        job.cpuSoFar.store(job.cpuMs + thread_cpu_ms() - job.cpuStart, std::memory_order_relaxed);
    }
    if (!job.ranLong && ms >= kLongJobMs) {
        job.ranLong = true;
        note_long_job();
    }
    return false;
}

// Parses the session's text, from `old` (null: from scratch), until the
// parse is over or the job is cancelled or gives up; a stopped parse is
// dropped (the session's parser is idle afterwards either way).
LocalTreePtr job_parse(SyntaxJob& job, const TSTree* old) {
    ParseSession& s = *job.session;
    if (!s.parser) s.parser = ts_parser_new();
    if (!s.parser) return nullptr;
    if (ts_parser_language(s.parser) != job.language && !ts_parser_set_language(s.parser, job.language))
        return nullptr;
    TSInput input{&s, session_read, TSInputEncodingUTF16LE, nullptr};
    TSParseOptions options{&job, job_stops};
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = thread_cpu_ms();
    job.cpuStart = cpu0;
    LocalTreePtr tree(ts_parser_parse_with_options(s.parser, old, input, options));
    const double ms = ms_between(t0, Clock::now());
    job.cpuMs += thread_cpu_ms() - cpu0;
    job.cpuSoFar.store(job.cpuMs, std::memory_order_relaxed);
    job.ranMs += ms;
    job.parseSeconds += ms / 1000;
    if (!tree) ts_parser_reset(s.parser);
    return tree;
}

// Lists the visible nodes of a check's trees (the re-parse's tree, and the
// edited tree it was made from where that is another) on a thread of its
// own (borrowed), from copies of them, until joined; without a thread,
// nothing is listed and the comparison walks them itself.  A cancelled job
// stops it.
class ListedAhead {
   public:
    ListedAhead(SyntaxJob& job, TreeMarks& oldMarks, TreeMarks& checkedMarks) noexcept {
        if (!job.old || !job.checked || borrowed_.count() == 0) return;
        const bool sameTree = ts_tree_root_node(job.old.get()).id == ts_tree_root_node(job.checked.get()).id;
        checked_.reset(ts_tree_copy(job.checked.get()));
        if (!sameTree) old_.reset(ts_tree_copy(job.old.get()));
        try {
            thread_ = std::thread([this, &job, &oldMarks, &checkedMarks]() noexcept {
                try {
                    list_marks(checked_.get(), &job.cancelled, checkedMarks);
                    if (old_) list_marks(old_.get(), &job.cancelled, oldMarks);
                } catch (...) {  // cancelled, or out of memory: what is not listed is walked later
                }
            });
        } catch (...) {
        }
    }
    ~ListedAhead() { join(); }
    ListedAhead(const ListedAhead&) = delete;
    ListedAhead& operator=(const ListedAhead&) = delete;
    void join() noexcept {
        if (thread_.joinable()) thread_.join();
    }

   private:
    BorrowedThreads borrowed_{1};
    LocalTreePtr old_, checked_;
    std::thread thread_;
};

// Runs the job: a re-parse gives the new tree, what it changed against the
// edited one, and whether it has errors near that; a check, the parse from
// scratch and where it gives other nodes than the re-parse's tree.  Nothing
// may leave the function: a job that fails (out of memory) leaves no tree,
// and the highlighter keeps the one it shows.
void run_job(SyntaxJob& job) noexcept {
    try {
        ParseSession& s = *job.session;
        job.failed = true;
        if (job_cancelled(job)) return;
        apply_handed_edits(s);
        if (s.applied != job.version) return;
        if (job.kind == SyntaxJob::Check) {
            // The nodes of the trees the parse from scratch is compared with are
            // listed on a thread of their own while it parses: the comparison then
            // walks only the new tree.
            TreeMarks oldMarks, checkedMarks;
            ListedAhead ahead(job, oldMarks, checkedMarks);
            LocalTreePtr fresh = job_parse(job, nullptr);
            ahead.join();
            if (!fresh || job_cancelled(job)) return;
            const Clock::time_point t0 = Clock::now();
            job.spans = compare_checked(job.old.get(), job.checked.get(), fresh.get(), &job.cancelled, &oldMarks,
                                        &checkedMarks);
            job.rangesSeconds += ms_between(t0, Clock::now()) / 1000;
            if (job_cancelled(job)) return;
            if (job.spans.changed) job.result = fresh.release();
            job.failed = false;
            return;
        }
        LocalTreePtr tree = job_parse(job, job.old.get());
        if (!tree) return;
        const Clock::time_point t0 = Clock::now();
        job.changed = changed_spans(job.old.get(), tree.get());
        job.rangesSeconds += ms_between(t0, Clock::now()) / 1000;
        job.errorsNear = errors_near(tree.get(), job.near, job.changed);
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

// Runs a job in this thread, start to end, where no worker takes it.
void run_job_here(const std::shared_ptr<SyntaxJob>& job) {
    job->forkGeneration = fork_generation();
    job->started = Clock::now();
    job->runStart = job->started;
    {
        py::gil_scoped_release unlocked;
        run_job(*job);
        finish_job(*job);
    }
}

// A thread of the worker: jobs first (a user waits for their colours), then
// the trees to free; ends after kIdleExit without work unless it is the last.
void worker_main(SyntaxWorker* w) noexcept {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        auto it = next_job(w);
        if (it == w->jobs.end() && w->trees.empty()) {
            ++w->idleThreads;
            w->idle.notify_all();
            const bool woken = w->wake.wait_for(
                lock, kIdleExit, [&] { return next_job(w) != w->jobs.end() || !w->trees.empty(); });
            --w->idleThreads;
            if (!woken && w->threads > 1) {
                --w->threads;
                w->idle.notify_all();
                return;
            }
            continue;
        }
        const std::thread::id self = std::this_thread::get_id();
        const Clock::time_point now = Clock::now();
        std::shared_ptr<SyntaxJob> job;
        std::vector<TSTree*> trees;
        if (it != w->jobs.end()) {
            job = std::move(*it);
            w->jobs.erase(it);
            job->session->busy = true;
            job->runStart = now;
            count_waiting(w);
        } else {
            trees.swap(w->trees);
        }
        w->working.push_back({self, now, !job});  // (never beyond the room reserved)
        lock.unlock();
        if (job) run_job(*job);
        for (TSTree* t : trees) ts_tree_delete(t);
        lock.lock();
        w->working.erase(std::find_if(w->working.begin(), w->working.end(),
                                      [&](const SyntaxWorker::Work& work) { return work.thread == self; }));
        if (job) {
            job->session->busy = false;
            --w->jobsPending;
            count_waiting(w);
            lock.unlock();
            finish_job(*job);
            job.reset();  // (a tree the highlighter did not take comes back to the queue)
            lock.lock();
        }
    }
}

}  // namespace vireo::colorizer
