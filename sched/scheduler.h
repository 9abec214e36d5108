#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace levelray {

// A run of inputs that one worker processes one after the other. Own cache
// line each: the worker advances its task after every input, and tasks made
// one after the other would otherwise share lines across workers.
class alignas(64) Task {
public:
    virtual ~Task() = default;
    virtual void runNext() = 0;
    virtual bool isDone() const = 0;
    virtual size_t remaining() const = 0;
};

// A small thread pool: addIndices() cuts a range of indices into tasks of
// consecutive indices and queues them. The dispatcher thread hands queued
// tasks to idle workers; a worker that finishes a task takes the next queued
// one itself, so it wakes the dispatcher only when the queue is empty and it
// runs out of work.
//
// Every wait blocks on a condition variable, with a 5-second timeout that is
// only a safety net: each wake-up that ends a wait (a task assigned, a worker
// stopped, a worker out of work, work added, all work done, shutdown) is sent
// under the waiter's mutex, so none is lost.
//
// A thread count below 1 is treated as 1: the scheduler always has a worker.
class Scheduler {
public:
    // Bounds every wait whose wake-up went missing; never the normal way out.
    static constexpr std::chrono::milliseconds kSafetyWait{5000};

    // Tests pass a safety wait longer than any test runs, so that a lost
    // wake-up shows as a hang rather than as a slow pass.
    explicit Scheduler(int threadCount, std::chrono::milliseconds safetyWait = kSafetyWait);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    // Drops the queued tasks, lets each running task finish its current
    // input and joins every thread.
    ~Scheduler();

    // Queues tasks over the indices 0 to count - 1: context->process(i) for
    // each, and context->taskDone(first, count) after a task's last index when
    // the context has it. The context must outlive the scheduler.
    template <typename Context>
    void addIndices(size_t count, Context* context);

    // Inputs per task for n inputs: many small tasks, so that the workers
    // finish together, but a number that grows with the workers, not with n.
    static constexpr size_t kTasksPerWorker = 64;
    size_t taskSize(size_t n) const {
        const size_t tasks = workers.size() * kTasksPerWorker;
        return std::max<size_t>(1, (n + tasks - 1) / tasks);
    }

    // Inputs not yet processed; never rises between two calls without an addIndices().
    int32_t remainingItems() const;
    // Blocks until no task is queued or running, or until the timeout; true
    // when the work is done.
    bool waitUntilDone(std::chrono::milliseconds timeout) const;

private:
    // Tests look at the workers' stop flags.
    friend struct SchedulerInspector;

    // Whether a context of addIndices wants to hear of each task it ends:
    // context->taskDone(first, count) after the task's last input.
    template <typename C, typename = void>
    struct HearsOfTasks : std::false_type {};
    template <typename C>
    struct HearsOfTasks<C, std::void_t<decltype(std::declval<C&>().taskDone(size_t(), size_t()))>> : std::true_type {};

    // Inputs that are indices: context->process(i) for i in [first, first + count).
    template <typename Context>
    class IndexTask : public Task {
    public:
        size_t next = 0;
        size_t first = 0;
        size_t count = 0;
        Context* context = nullptr;  // shared by all tasks, not owned

        IndexTask(size_t first_, size_t count_, Context* context_) : first(first_), count(count_), context(context_) {}

        void runNext() override {
            context->process(first + next);
            ++next;
            if constexpr (HearsOfTasks<Context>::value) {
                if (next == count) context->taskDone(first, count);
            }
        }
        bool isDone() const override { return remaining() == 0; }
        size_t remaining() const override { return count - next; }
    };

    // Own cache line each: a worker stores its count after every input.
    class alignas(64) Worker {
    public:
        std::atomic<bool> running{false};
        std::atomic<int32_t> remaining{0};  // inputs left in the current task
        std::atomic<Task*> task{nullptr};  // owned; empty while idle
        std::thread thread;
        std::mutex controlMutex;  // serialises start, stop and assign
        std::mutex workMutex;     // guards the wait for a task
        std::condition_variable wake;
        Scheduler* owner = nullptr;

        Worker() = default;
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;
        ~Worker();

        void start(Scheduler* owner);
        // Clears running, wakes the thread and joins it; a task in progress
        // finishes its current input and drops the rest.
        void stop();
        // The first half of stop(): clears running and wakes the thread.
        void requestStop();
        // Takes the task out of slot; the worker's previous (empty) task is left there.
        void assign(std::unique_ptr<Task>& slot);
        void run();
    };

    void dispatch();
    // Wakes the dispatcher so that no wake-up is lost (takes stateMutex).
    void signalDispatcher();
    // Called by a worker that has run out of work: empties its slot.
    void workerIdle(Worker& worker);
    // The next queued task for a worker that has finished its own, or null.
    Task* takeNextTask(Worker& worker);
    void queue(std::unique_ptr<Task> task, size_t inputs);
    bool done() const;

    const std::chrono::milliseconds safetyWait;
    std::vector<Worker> workers;
    std::vector<Worker*> idleWorkers;  // used from the back
    std::vector<Worker*> busyWorkers;
    std::vector<std::unique_ptr<Task>> pendingTasks;  // taken from the back
    int64_t pendingInputs = 0;                        // inputs of pendingTasks
    std::thread dispatcher;
    mutable std::mutex queueMutex;  // guards pendingTasks, pendingInputs
    mutable std::mutex stateMutex;  // guards idleWorkers, busyWorkers, running, signalled, activeWorkers
    std::condition_variable wake;
    mutable std::condition_variable finished;  // with stateMutex: no task is queued or running
    bool running = true;
    bool signalled = false;  // a wake-up arrived while the dispatcher was not waiting
    size_t activeWorkers = 0;  // workers given a task that have not run out of work yet
};

template <typename Context>
void Scheduler::addIndices(size_t n, Context* context) {
    const size_t per = taskSize(n);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Last first: the queue is taken from the back, so the indices start in order.
        for (size_t tasks = (n + per - 1) / per; tasks-- > 0;) {
            const size_t start = tasks * per;
            const size_t count = std::min(per, n - start);
            queue(std::make_unique<IndexTask<Context>>(start, count, context), count);
        }
    }
    signalDispatcher();
}

}  // namespace levelray
