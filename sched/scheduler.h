#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/threads.h"

namespace levelray {

// A run of consecutive inputs that one worker processes one after the other:
// first to first + count - 1, of the work of one addIndices().
struct Task {
    size_t first = 0;
    size_t count = 0;
    const void* work = nullptr;  // the Scheduler's record of that call
};

// Shares a range of indices out over workers of a pool: addIndices() cuts
// it into tasks of consecutive indices and queues them, and up to
// threadCount workers of the pool (each a lane) take the queued tasks one
// after the other until none is left, so that they finish together.
//
// Every wait blocks on a condition variable; each change that ends one (the
// last lane running out of work) is made under the waiter's mutex, so no
// wake-up is lost. A lane is a worker of the pool, not a thread of its own:
// drive a scheduler from a thread that is not working for the same pool.
//
// A thread count below 1 is treated as 1: the scheduler always has a lane.
class Scheduler {
public:
    // Starts the pool's workers for threadCount lanes (as many as the pool's
    // size allows) and throws std::system_error when they cannot be started.
    explicit Scheduler(int threadCount, WorkerPool& pool = WorkerPool::ofRun());
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    // Drops the queued tasks, lets each running task finish its current
    // input and waits for every lane to leave.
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
        const size_t tasks = lanes_.size() * kTasksPerWorker;
        return std::max<size_t>(1, (n + tasks - 1) / tasks);
    }

    // Inputs not yet processed; never rises between two calls without an addIndices().
    int32_t remainingItems() const;
    // Blocks until no task is queued or running, or until the timeout; true
    // when the work is done.
    bool waitUntilDone(std::chrono::milliseconds timeout) const;

private:
    // Tests look at the stop flag.
    friend struct SchedulerInspector;

    // Whether a context of addIndices wants to hear of each task it ends:
    // context->taskDone(first, count) after the task's last input.
    template <typename C, typename = void>
    struct HearsOfTasks : std::false_type {};
    template <typename C>
    struct HearsOfTasks<C, std::void_t<decltype(std::declval<C&>().taskDone(size_t(), size_t()))>> : std::true_type {};

    // The context of one addIndices() and what its tasks call on it.
    struct Work {
        void* context = nullptr;
        void (*process)(void* context, size_t index) = nullptr;
        void (*taskDone)(void* context, size_t first, size_t count) = nullptr;  // null when it does not hear of tasks
    };

    // Own cache line each: a lane stores its count after every input.
    struct alignas(64) Lane {
        std::atomic<int32_t> remaining{0};  // inputs left in the lane's task
    };

    static void help(WorkerPool& pool, WorkerPool::Share& share);
    // One lane's work, on a worker of the pool: tasks until none is left.
    void runLane();
    void queue(const Work& work, size_t count);
    // A lane has run out of work; under mutex_.
    void laneEnded();
    bool done() const;

    WorkerPool& pool_;
    std::vector<Lane> lanes_;
    std::vector<Lane*> freeLanes_;  // lanes no worker runs
    std::deque<Work> works_;        // one per addIndices(); stays put for the tasks
    std::vector<Task> tasks_;       // taken from the back
    int64_t pendingInputs_ = 0;     // inputs of tasks_
    size_t activeLanes_ = 0;        // lanes offered to the pool or running that have not run out of work
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // guards all of the above but the lanes' counts
    mutable std::condition_variable finished_;  // with mutex_: no task is queued or running
    WorkerPool::Share share_;
};

template <typename Context>
void Scheduler::addIndices(size_t n, Context* context) {
    Work work;
    work.context = const_cast<void*>(static_cast<const void*>(context));
    work.process = [](void* c, size_t i) { static_cast<Context*>(c)->process(i); };
    if constexpr (HearsOfTasks<Context>::value)
        work.taskDone = [](void* c, size_t first, size_t count) { static_cast<Context*>(c)->taskDone(first, count); };
    queue(work, n);
}

}  // namespace levelray
