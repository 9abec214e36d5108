#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sched/scheduler.h"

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

    void process(int input) {
        Entry& e = entries[static_cast<size_t>(input)];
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

    void process(int input) {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
        ++done[static_cast<size_t>(input)];
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

std::vector<int> iota(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

void waitUntilDone(const Scheduler& scheduler) {
    while (scheduler.hasPendingTasks() || scheduler.hasBusyWorkers()) std::this_thread::yield();
}

struct RunOfInputs {
    int start;
    int count;
    int worker;
    int64_t firstSequence;
};

// Rebuilds the tasks from the record: a task is a run of consecutive inputs on
// one worker. Tasks leave the queue from the back, so two tasks that one worker
// runs in a row never join into one run.
std::vector<RunOfInputs> runsOf(const RecordingContext& ctx, const Scheduler& scheduler) {
    std::map<std::thread::id, int> workerIndex;
    for (size_t i = 0; i < scheduler.workers.size(); ++i)
        workerIndex[scheduler.workers[i].thread.get_id()] = static_cast<int>(i);
    std::vector<std::pair<int64_t, int>> order;
    for (size_t i = 0; i < ctx.entries.size(); ++i) order.push_back({ctx.entries[i].sequence, static_cast<int>(i)});
    std::sort(order.begin(), order.end());

    std::map<int, std::vector<RunOfInputs>> perWorker;
    for (const auto& [sequence, input] : order) {
        const int w = workerIndex.at(ctx.entries[static_cast<size_t>(input)].thread);
        std::vector<RunOfInputs>& runs = perWorker[w];
        if (!runs.empty() && runs.back().start + runs.back().count == input) {
            ++runs.back().count;
        } else {
            runs.push_back({input, 1, w, sequence});
        }
    }
    std::vector<RunOfInputs> all;
    for (const auto& [w, runs] : perWorker) all.insert(all.end(), runs.begin(), runs.end());
    std::sort(all.begin(), all.end(), [](const RunOfInputs& a, const RunOfInputs& b) { return a.start < b.start; });
    return all;
}

struct SplitCase {
    int inputs;
    int threads;
    std::vector<std::pair<int, int>> tasks;  // (first input, count), by first input
    std::vector<int> firstWave;               // task starts given to workers[0], [1], ... at once
};

}  // namespace

TEST(Scheduler, SplitsInputsIntoTasksAndHandsThemOutFromTheBack) {
    const std::vector<SplitCase> cases = {
        {8, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}, {6, 4, 2, 0}},
        {10, 3, {{0, 3}, {3, 3}, {6, 3}, {9, 1}}, {9, 6, 3}},
        {11, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 1}}, {10, 8, 6, 4}},
        // Fewer inputs than workers: one input per task, nothing lost.
        {3, 8, {{0, 1}, {1, 1}, {2, 1}}, {2, 1, 0}},
        {1, 16, {{0, 1}}, {0}},
        // A thread count below 1 still gets one worker.
        {5, 0, {{0, 5}}, {0}},
        {5, -3, {{0, 5}}, {0}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs on " << c.threads << " threads");
        const std::vector<int> inputs = iota(c.inputs);
        RecordingContext ctx(inputs.size());
        Scheduler scheduler(c.threads);
        scheduler.add(inputs, &ctx);
        waitUntilDone(scheduler);

        for (size_t i = 0; i < ctx.entries.size(); ++i) EXPECT_EQ(ctx.entries[i].times.load(), 1) << "input " << i;

        const std::vector<RunOfInputs> runs = runsOf(ctx, scheduler);
        std::vector<std::pair<int, int>> tasks;
        for (const RunOfInputs& r : runs) tasks.push_back({r.start, r.count});
        EXPECT_EQ(tasks, c.tasks);

        for (const RunOfInputs& r : runs) {
            auto wave = std::find(c.firstWave.begin(), c.firstWave.end(), r.start);
            if (wave != c.firstWave.end()) {
                EXPECT_EQ(r.worker, wave - c.firstWave.begin()) << "task at " << r.start;
            } else {
                // Waited in the queue for a worker that had finished its first task.
                bool ranEarlier = false;
                for (const RunOfInputs& other : runs)
                    ranEarlier |= other.worker == r.worker && other.firstSequence < r.firstSequence;
                EXPECT_TRUE(ranEarlier) << "task at " << r.start;
            }
        }
        EXPECT_EQ(scheduler.remainingItems(), 0);
    }
}

TEST(Scheduler, AddWithNoInputsQueuesNothing) {
    RecordingContext ctx(0);
    Scheduler scheduler(4);
    scheduler.add(std::vector<int>{}, &ctx);
    EXPECT_FALSE(scheduler.hasPendingTasks());
    EXPECT_FALSE(scheduler.hasBusyWorkers());
    EXPECT_EQ(scheduler.remainingItems(), 0);
}

TEST(Scheduler, RemainingCountsEveryInputRightAfterAdd) {
    const std::vector<int> inputs = iota(10);
    GateContext ctx(inputs.size());
    Scheduler scheduler(3);
    scheduler.add(inputs, &ctx);
    EXPECT_EQ(scheduler.remainingItems(), 10);
    while (ctx.entered < 3) std::this_thread::yield();
    // All three workers hold a task and the fourth is queued; nothing has finished.
    EXPECT_TRUE(scheduler.hasPendingTasks());
    EXPECT_TRUE(scheduler.hasBusyWorkers());
    EXPECT_EQ(scheduler.remainingItems(), 10);
    scheduler.add(std::vector<int>{}, &ctx);
    EXPECT_EQ(scheduler.remainingItems(), 10);

    ctx.openGate();
    waitUntilDone(scheduler);
    EXPECT_EQ(scheduler.remainingItems(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(ctx.done[i].load(), 1) << "input " << i;
}

TEST(Scheduler, DestructionDropsQueuedTasksAndTheRestOfRunningOnes) {
    // 5 inputs on 2 workers: workers[0] takes {4}, workers[1] takes {2, 3}, {0, 1} waits.
    const std::vector<int> inputs = iota(5);
    GateContext ctx(inputs.size());
    auto scheduler = std::make_unique<Scheduler>(2);
    Scheduler::Worker* second = &scheduler->workers[1];
    scheduler->add(inputs, &ctx);
    while (ctx.entered < 2) std::this_thread::yield();

    std::thread destroyer([&] { scheduler.reset(); });
    // workers[1] is stopped first; let its current input finish only after that.
    while (second->running) std::this_thread::yield();
    ctx.openGate();
    destroyer.join();

    const std::vector<int> expected = {0, 0, 1, 0, 1};
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(ctx.done[i].load(), expected[i]) << "input " << i;
}

TEST(Scheduler, ManyWorkersFinishAndShutDownWithoutWaitingOut) {
    // Lost wake-ups would show here as 5-second stalls: when the last slot
    // empties, and once per idle worker on shutdown.
    for (int round = 0; round < 3; ++round) {
        const std::vector<int> inputs = iota(40);
        RecordingContext ctx(inputs.size());
        Scheduler scheduler(16);
        scheduler.add(inputs, &ctx);
        waitUntilDone(scheduler);
        for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(ctx.entries[i].times.load(), 1);
    }
    Scheduler idle(16);
}
