#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A run of inputs that one worker processes one after the other.
class Task {
public:
    virtual ~Task() = default;
    virtual void runNext() = 0;
    virtual bool isDone() const = 0;
    virtual size_t remaining() const = 0;
};

// A small thread pool: add() cuts a list of inputs into about one task per
// worker, the dispatcher thread hands queued tasks to idle workers.
//
// Every wait is a condition-variable wait of at most 5 seconds, but each
// wake-up that ends a wait (a task assigned, a worker stopped, a worker's slot
// emptied, work added, shutdown) is sent under the waiter's mutex, so the
// timeout is only a safety net and never the normal way out of a wait.
//
// A thread count below 1 is treated as 1: the scheduler always has a worker.
class Scheduler {
public:
    template <typename Input, typename Context>
    class TaskImpl : public Task {
    public:
        size_t next = 0;
        const Input* items = nullptr;  // inside the caller's list, not owned
        size_t count = 0;
        Context* context = nullptr;  // shared by all tasks, not owned

        TaskImpl(const Input* items_, size_t count_, Context* context_)
            : items(items_), count(count_), context(context_) {}

        void runNext() override {
            Input copy = items[next];
            context->process(copy);
            ++next;
        }
        bool isDone() const override { return remaining() == 0; }
        size_t remaining() const override { return count - next; }
    };

    class Worker {
    public:
        std::atomic<bool> running{false};
        std::atomic<int32_t> remaining{0};
        std::atomic<Task*> task{nullptr};  // owned; empty while idle
        std::thread thread;
        std::mutex controlMutex;  // serialises start, stop and assign
        std::mutex workMutex;     // held by the worker's thread except while it waits or reports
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
        // Takes the task out of slot; the worker's previous (empty) task is left there.
        void assign(std::unique_ptr<Task>& slot);
        void run();
    };

    std::vector<Worker> workers;
    std::vector<Worker*> idleWorkers;  // used from the back
    std::vector<Worker*> busyWorkers;
    std::vector<std::unique_ptr<Task>> pendingTasks;  // taken from the back
    std::thread dispatcher;
    mutable std::mutex queueMutex;  // guards pendingTasks
    mutable std::mutex stateMutex;  // guards idleWorkers, busyWorkers, running, signalled
    std::condition_variable wake;
    std::atomic<int32_t> remaining{0};
    bool running = true;
    bool signalled = false;  // a wake-up arrived while the dispatcher was not waiting

    explicit Scheduler(int threadCount);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // Queues tasks over all of inputs; inputs and context must outlive the scheduler.
    template <typename Input, typename Context>
    void add(const std::vector<Input>& inputs, Context* context);

    bool hasPendingTasks() const;
    bool hasBusyWorkers() const;
    int32_t remainingItems() const { return remaining.load(); }

    void dispatch();

    // Wakes the dispatcher so that no wake-up is lost (takes stateMutex).
    void signalDispatcher();
    // Wakes the dispatcher if it waits; a wake-up during its pass is dropped.
    // Used for progress after every input, where a lost one costs nothing.
    void nudgeDispatcher() { wake.notify_all(); }
};

template <typename Input, typename Context>
void Scheduler::add(const std::vector<Input>& inputs, Context* context) {
    const size_t n = inputs.size();
    // Fewer inputs than workers: one input per task rather than empty tasks.
    const size_t per = std::max<size_t>(1, n / workers.size());
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (size_t start = 0; start < n; start += per) {
            pendingTasks.push_back(
                std::make_unique<TaskImpl<Input, Context>>(&inputs[start], std::min(per, n - start), context));
        }
        remaining += static_cast<int32_t>(n);
    }
    signalDispatcher();
}
