#include "sched/scheduler.h"

#include <chrono>

namespace levelray {

Scheduler::Worker::~Worker() { delete task.exchange(nullptr); }

void Scheduler::Worker::start(Scheduler* owner_) {
    std::lock_guard<std::mutex> control(controlMutex);
    running = true;
    owner = owner_;
    thread = std::thread(&Worker::run, this);
}

void Scheduler::Worker::requestStop() {
    std::lock_guard<std::mutex> control(controlMutex);
    running = false;
    // Under workMutex: the thread is either waiting (and gets the wake-up)
    // or has yet to look at running (and sees it cleared).
    std::lock_guard<std::mutex> work(workMutex);
    wake.notify_all();
}

void Scheduler::Worker::stop() {
    requestStop();
    std::lock_guard<std::mutex> control(controlMutex);
    if (thread.joinable()) thread.join();
}

void Scheduler::Worker::assign(std::unique_ptr<Task>& slot) {
    std::lock_guard<std::mutex> control(controlMutex);
    std::lock_guard<std::mutex> work(workMutex);
    // Counted before the handover: once in `task` the worker may already run it.
    remaining = slot ? static_cast<int32_t>(slot->remaining()) : 0;
    Task* previous = task.exchange(slot.release());
    slot.reset(previous);
    wake.notify_all();
}

void Scheduler::Worker::run() {
    for (;;) {
        Task* current = nullptr;
        {
            std::unique_lock<std::mutex> work(workMutex);
            while (running && task.load() == nullptr) wake.wait_for(work, owner ? owner->safetyWait : kSafetyWait);
            if (!running) return;
            current = task.load();
        }
        // A slot that holds a task is written by this thread alone.
        while (current) {
            while (running && !current->isDone()) {
                current->runNext();
                remaining.store(static_cast<int32_t>(current->remaining()), std::memory_order_relaxed);
            }
            Task* next = running && owner ? owner->takeNextTask(*this) : nullptr;
            if (!next) break;
            delete task.exchange(next);
            current = next;
        }
        // Out of work: the dispatcher moves this worker to the idle list.
        if (owner) {
            owner->workerIdle(*this);
        } else {
            delete task.exchange(nullptr);
        }
    }
}

Scheduler::Scheduler(int threadCount, std::chrono::milliseconds safetyWait_)
    : safetyWait(safetyWait_), workers(static_cast<size_t>(threadCount > 1 ? threadCount : 1)) {
    idleWorkers.reserve(workers.size());
    busyWorkers.reserve(workers.size());
    // A thread that cannot be started (out of memory or of threads) fails
    // the construction; the workers already running are stopped first,
    // since a running thread must not be destroyed.
    try {
        for (size_t i = workers.size(); i-- > 0;) {
            workers[i].start(this);
            idleWorkers.push_back(&workers[i]);
        }
        dispatcher = std::thread(&Scheduler::dispatch, this);
    } catch (...) {
        for (Worker& worker : workers) worker.stop();
        throw;
    }
}

Scheduler::~Scheduler() {
    {
        std::lock_guard<std::mutex> state(stateMutex);
        running = false;
        signalled = true;
        wake.notify_all();
    }
    dispatcher.join();
    {
        // Emptied first, so that no worker takes a queued task on its way out.
        std::lock_guard<std::mutex> queue(queueMutex);
        pendingTasks.clear();
        pendingInputs = 0;
    }
    // All asked first, so that the workers wind down together.
    for (size_t i = workers.size(); i-- > 0;) workers[i].requestStop();
    for (size_t i = workers.size(); i-- > 0;) workers[i].stop();
}

void Scheduler::queue(std::unique_ptr<Task> task, size_t inputs) {
    pendingTasks.push_back(std::move(task));
    pendingInputs += static_cast<int64_t>(inputs);
}

Task* Scheduler::takeNextTask(Worker& worker) {
    std::lock_guard<std::mutex> queue(queueMutex);
    if (pendingTasks.empty()) return nullptr;
    Task* next = pendingTasks.back().release();
    pendingTasks.pop_back();
    // Moved from the queue's count to the worker's under one lock, so a
    // reading of remainingItems() sees the task counted exactly once.
    const size_t count = next->remaining();
    pendingInputs -= static_cast<int64_t>(count);
    worker.remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    return next;
}

int32_t Scheduler::remainingItems() const {
    std::lock_guard<std::mutex> queue(queueMutex);
    int64_t sum = pendingInputs;
    for (const Worker& w : workers) sum += w.remaining.load(std::memory_order_relaxed);
    return static_cast<int32_t>(sum);
}

void Scheduler::workerIdle(Worker& worker) {
    std::lock_guard<std::mutex> state(stateMutex);
    // Emptied under stateMutex with the count lowered, so that the dispatcher
    // never sees an empty slot of a worker still counted as active.
    delete worker.task.exchange(nullptr);
    signalled = true;
    wake.notify_all();
    // The last worker to run out ends the caller's wait itself, without a
    // round through the dispatcher.
    if (--activeWorkers == 0) finished.notify_all();
}

bool Scheduler::done() const {
    if (activeWorkers != 0) return false;
    std::lock_guard<std::mutex> queue(queueMutex);
    return pendingTasks.empty();
}

bool Scheduler::waitUntilDone(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> state(stateMutex);
    return finished.wait_for(state, timeout, [this] { return done(); });
}

void Scheduler::signalDispatcher() {
    std::lock_guard<std::mutex> state(stateMutex);
    signalled = true;
    wake.notify_all();
}

void Scheduler::dispatch() {
    std::unique_lock<std::mutex> state(stateMutex);
    while (running) {
        if (!signalled) wake.wait_for(state, safetyWait);
        signalled = false;
        if (!running) break;  // shutting down: leave queued tasks unrun

        for (size_t i = busyWorkers.size(); i-- > 0;) {
            Worker* w = busyWorkers[i];
            if (w->task.load() == nullptr) {
                busyWorkers[i] = busyWorkers.back();
                busyWorkers.pop_back();
                idleWorkers.push_back(w);
            }
        }
        bool queueEmpty;
        {
            std::lock_guard<std::mutex> queue(queueMutex);
            while (!pendingTasks.empty() && !idleWorkers.empty()) {
                Worker* w = idleWorkers.back();
                idleWorkers.pop_back();
                // Busy before the task leaves the queue, so that no reading
                // sees neither a queued task nor a busy worker while work is left.
                busyWorkers.push_back(w);
                ++activeWorkers;
                pendingInputs -= static_cast<int64_t>(pendingTasks.back()->remaining());
                w->assign(pendingTasks.back());
                pendingTasks.pop_back();  // destroys the idle worker's empty task, if any
            }
            queueEmpty = pendingTasks.empty();
        }
        if (queueEmpty && activeWorkers == 0) finished.notify_all();
    }
}

}  // namespace levelray
