#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "sched/scheduler.h"

namespace levelray {

// The stop flag, so that a test can tell when the scheduler's shutdown has
// asked every lane to stop.
struct SchedulerInspector {
    static const std::atomic<bool>& stopping(const Scheduler& scheduler) { return scheduler.stopping_; }
};

namespace {

// Records which thread processed each input, when, and how often.
struct RecordingContext {
    struct Entry {
        std::atomic<int> times{0};
        std::thread::id thread;
        int64_t sequence = -1;
    };
    explicit RecordingContext(size_t n) : entries(n) {}

    std::vector<Entry> entries;
    std::atomic<int64_t> clock{0};

    void process(size_t input) {
        Entry& e = entries[input];
        e.thread = std::this_thread::get_id();
        e.sequence = clock++;
        ++e.times;
    }
};

// Blocks every input until opened; counts the inputs that have begun.
struct GateContext {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    std::vector<std::atomic<int>> done;
    explicit GateContext(size_t n) : done(n) {}

    void process(size_t input) {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
        ++done[input];
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// Counts the inputs in progress at once; each takes a little while, so that
// the lanes overlap.
struct OverlapContext {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    std::atomic<int> processed{0};
    std::vector<std::atomic<int>> times;
    explicit OverlapContext(size_t n) : times(n) {}

    void process(size_t input) {
        const int n = ++now;
        int m = most.load();
        while (n > m && !most.compare_exchange_weak(m, n)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++times[input];
        ++processed;
        --now;
    }
    // Waits until `count` more inputs have been processed.
    void waitForInputs(int count) {
        const int until = processed.load() + count;
        while (processed.load() < until) std::this_thread::yield();
    }
};

// Waits in short steps, so that each step's wait ends by a wake-up or a timeout.
void waitUntilDone(const Scheduler& scheduler) {
    while (!scheduler.waitUntilDone(std::chrono::milliseconds(10))) {
    }
}

// Each task, inputs [start, start + per), runs on one worker in input order.
void expectEachTaskOnOneWorker(const RecordingContext& ctx, size_t per) {
    for (size_t start = 0; start < ctx.entries.size(); start += per) {
        const size_t end = std::min(ctx.entries.size(), start + per);
        for (size_t i = start + 1; i < end; ++i) {
            EXPECT_EQ(ctx.entries[i].thread, ctx.entries[start].thread) << "input " << i;
            EXPECT_GT(ctx.entries[i].sequence, ctx.entries[i - 1].sequence) << "input " << i;
        }
    }
}

struct SplitCase {
    int inputs;
    int threads;
    int per;  // inputs per task; the last task holds what is left
};

}  // namespace

// Which worker runs which task is the scheduler's own affair: only the cut
// into tasks, each run whole by one worker, and every input once are fixed.
TEST(Scheduler, CutsSmallTasksEachRunByOneWorker) {
    const std::vector<SplitCase> cases = {
        // Up to 64 tasks per worker, so small lists go one input per task.
        {8, 4, 1},
        {3, 8, 1},
        {1, 16, 1},
        {256, 4, 1},
        {257, 4, 2},
        {1000, 3, 6},
        {12801, 2, 101},
        // A thread count below 1 still gets one worker.
        {5, 0, 1},
        {5, -3, 1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs on " << c.threads << " threads");
        RecordingContext ctx(size_t(c.inputs));
        Scheduler scheduler(c.threads);
        scheduler.addIndices(ctx.entries.size(), &ctx);
        waitUntilDone(scheduler);

        for (size_t i = 0; i < ctx.entries.size(); ++i) EXPECT_EQ(ctx.entries[i].times.load(), 1) << "input " << i;

        EXPECT_EQ(scheduler.taskSize(ctx.entries.size()), size_t(c.per));
        expectEachTaskOnOneWorker(ctx, size_t(c.per));
        EXPECT_EQ(scheduler.remainingItems(), 0);
        EXPECT_TRUE(scheduler.waitUntilDone(std::chrono::milliseconds(0)));
    }
}

TEST(Scheduler, IndexTasksCoverEveryIndexOnce) {
    RecordingContext ctx(5000);
    // Hears of each task it ends, after the task's last index.
    struct Indices {
        RecordingContext* record;
        std::mutex mutex;
        std::vector<std::pair<size_t, size_t>> ended;
        void process(size_t i) { record->process(i); }
        void taskDone(size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i) EXPECT_EQ(record->entries[i].times.load(), 1) << i;
            std::lock_guard<std::mutex> lock(mutex);
            ended.push_back({first, count});
        }
    } indices{&ctx, {}, {}};
    Scheduler scheduler(7);
    scheduler.addIndices(ctx.entries.size(), &indices);
    while (!scheduler.waitUntilDone(std::chrono::milliseconds(100))) {
    }
    std::set<std::thread::id> threads;
    for (size_t i = 0; i < ctx.entries.size(); ++i) {
        EXPECT_EQ(ctx.entries[i].times.load(), 1) << "index " << i;
        threads.insert(ctx.entries[i].thread);
    }
    EXPECT_LE(threads.size(), 7u);
    EXPECT_EQ(scheduler.remainingItems(), 0);
    std::sort(indices.ended.begin(), indices.ended.end());
    const size_t per = scheduler.taskSize(5000);
    ASSERT_EQ(indices.ended.size(), (5000 + per - 1) / per);
    for (size_t k = 0; k < indices.ended.size(); ++k) {
        EXPECT_EQ(indices.ended[k].first, k * per);
        EXPECT_EQ(indices.ended[k].second, std::min(per, 5000 - k * per));
    }
}

TEST(Scheduler, AddWithNoInputsQueuesNothing) {
    RecordingContext ctx(0);
    Scheduler scheduler(4);
    scheduler.addIndices(0, &ctx);
    EXPECT_TRUE(scheduler.waitUntilDone(std::chrono::milliseconds(0)));
    EXPECT_EQ(scheduler.remainingItems(), 0);
}

TEST(Scheduler, RemainingCountsEveryInputRightAfterAdd) {
    GateContext ctx(10);
    WorkerPool pool(3);
    Scheduler scheduler(3, pool);
    scheduler.addIndices(10, &ctx);
    EXPECT_EQ(scheduler.remainingItems(), 10);
    while (ctx.entered < 3) std::this_thread::yield();
    // All three workers hold a task and the rest is queued; nothing has finished.
    EXPECT_FALSE(scheduler.waitUntilDone(std::chrono::milliseconds(0)));
    EXPECT_EQ(scheduler.remainingItems(), 10);
    scheduler.addIndices(0, &ctx);
    EXPECT_EQ(scheduler.remainingItems(), 10);

    ctx.openGate();
    waitUntilDone(scheduler);
    EXPECT_EQ(scheduler.remainingItems(), 0);
    for (size_t i = 0; i < ctx.done.size(); ++i) EXPECT_EQ(ctx.done[i].load(), 1) << "input " << i;
}

TEST(Scheduler, DestructionDropsQueuedTasksAndTheRestOfRunningOnes) {
    // 129 inputs on 2 workers, in tasks of 2 (and one of 1): each worker
    // holds one input at the gate when the scheduler goes.
    GateContext ctx(129);
    WorkerPool pool(2);
    auto scheduler = std::make_unique<Scheduler>(2, pool);
    const std::atomic<bool>& stopping = SchedulerInspector::stopping(*scheduler);
    scheduler->addIndices(129, &ctx);
    while (ctx.entered < 2) std::this_thread::yield();

    std::thread destroyer([&] { scheduler.reset(); });
    // Let the held inputs finish only once every lane has been told to stop.
    while (!stopping.load()) std::this_thread::yield();
    ctx.openGate();
    destroyer.join();

    // The two held inputs finish; nothing else starts.
    EXPECT_EQ(ctx.entered.load(), 2);
    int finished = 0;
    for (size_t i = 0; i < ctx.done.size(); ++i) {
        EXPECT_LE(ctx.done[i].load(), 1) << "input " << i;
        finished += ctx.done[i].load();
    }
    EXPECT_EQ(finished, 2);
}

TEST(Scheduler, RunsNoMoreLanesAtOnceThanItsPoolAllows) {
    // Cut for eight lanes, run by the two workers a pool of two allows.
    WorkerPool pool(2);
    OverlapContext ctx(600);
    Scheduler scheduler(8, pool);
    EXPECT_EQ(scheduler.taskSize(600), 2u);
    scheduler.addIndices(600, &ctx);
    waitUntilDone(scheduler);
    for (size_t i = 0; i < ctx.times.size(); ++i) EXPECT_EQ(ctx.times[i].load(), 1) << "input " << i;
    EXPECT_LE(ctx.most.load(), 2);
    EXPECT_EQ(scheduler.remainingItems(), 0);
}

TEST(Scheduler, ALaneGivesItsSeatToAThreadOfTheProgramWorkingBeside) {
    // With a safety wait of a day, a lane that is not woken again hangs the test.
    const std::chrono::hours day(24);
    WorkerPool pool(2, day);
    OverlapContext ctx(1000000);
    Scheduler scheduler(2, pool);
    scheduler.addIndices(ctx.times.size(), &ctx);
    while (ctx.most.load() < 2) std::this_thread::yield();
    {
        const WorkerPool::Seat seat(pool);
        // One lane pauses after its input in progress; the other goes on.
        while (pool.overbooked()) std::this_thread::yield();
        ctx.most = 0;
        ctx.waitForInputs(200);
        EXPECT_EQ(ctx.most.load(), 1);
    }
    // Both again once the seat is given back.
    ctx.most = 0;
    while (ctx.most.load() < 2) std::this_thread::yield();
}

TEST(Scheduler, ManyWorkersFinishAndShutDownWithoutWaitingOut) {
    // With a safety wait of a day, a lost wake-up (when the last lane runs
    // out of work, at the end of the work, or for an idle worker on
    // shutdown) hangs the test until the test runner's timeout fails it.
    const std::chrono::hours day(24);
    WorkerPool pool(16, day);
    for (int round = 0; round < 3; ++round) {
        RecordingContext ctx(40);
        Scheduler scheduler(16, pool);
        scheduler.addIndices(40, &ctx);
        EXPECT_TRUE(scheduler.waitUntilDone(day));
        for (size_t i = 0; i < ctx.entries.size(); ++i) EXPECT_EQ(ctx.entries[i].times.load(), 1);
    }
    Scheduler idle(16, pool);
    WorkerPool unused(16, day);
}

}  // namespace levelray
