#include "sched/scheduler.h"

#include <chrono>

namespace {

// Bounds a wait whose wake-up went missing; never the normal way out.
constexpr std::chrono::seconds kSafetyWait(5);

}  // namespace

Scheduler::Worker::~Worker() { delete task.exchange(nullptr); }

void Scheduler::Worker::start(Scheduler* owner_) {
    std::lock_guard<std::mutex> control(controlMutex);
    running = true;
    owner = owner_;
    thread = std::thread(&Worker::run, this);
}

void Scheduler::Worker::stop() {
    std::lock_guard<std::mutex> control(controlMutex);
    running = false;
    {
        // Under workMutex: the thread is either waiting (and gets the wake-up)
        // or has yet to look at running (and sees it cleared).
        std::lock_guard<std::mutex> work(workMutex);
        wake.notify_all();
    }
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
    std::unique_lock<std::mutex> work(workMutex);
    while (running) {
        while (task.load() == nullptr) {
            if (!running) return;
            wake.wait_for(work, kSafetyWait);
        }
        Task* current = task.load();
        while (running && !current->isDone()) {
            current->runNext();
            remaining = static_cast<int32_t>(current->remaining());
            if (owner) owner->nudgeDispatcher();
        }
        delete task.exchange(nullptr);
        if (owner) {
            // The dispatcher holds stateMutex while it assigns (and so takes
            // workMutex): report the empty slot without holding workMutex.
            work.unlock();
            owner->signalDispatcher();
            work.lock();
        }
    }
}

Scheduler::Scheduler(int threadCount) : workers(static_cast<size_t>(threadCount > 1 ? threadCount : 1)) {
    idleWorkers.reserve(workers.size());
    busyWorkers.reserve(workers.size());
    for (size_t i = workers.size(); i-- > 0;) {
        workers[i].start(this);
        idleWorkers.push_back(&workers[i]);
    }
    dispatcher = std::thread(&Scheduler::dispatch, this);
}

Scheduler::~Scheduler() {
    {
        std::lock_guard<std::mutex> state(stateMutex);
        running = false;
        signalled = true;
        wake.notify_all();
    }
    dispatcher.join();
    for (size_t i = workers.size(); i-- > 0;) workers[i].stop();
    std::lock_guard<std::mutex> queue(queueMutex);
    pendingTasks.clear();
}

bool Scheduler::hasPendingTasks() const {
    std::lock_guard<std::mutex> queue(queueMutex);
    return !pendingTasks.empty();
}

bool Scheduler::hasBusyWorkers() const {
    std::lock_guard<std::mutex> state(stateMutex);
    return !busyWorkers.empty();
}

void Scheduler::signalDispatcher() {
    std::lock_guard<std::mutex> state(stateMutex);
    signalled = true;
    wake.notify_all();
}

void Scheduler::dispatch() {
    std::unique_lock<std::mutex> state(stateMutex);
    while (running) {
        if (!signalled) wake.wait_for(state, kSafetyWait);
        signalled = false;
        if (!running) break;  // shutting down: leave queued tasks unrun

        int64_t sum = 0;
        for (size_t i = busyWorkers.size(); i-- > 0;) {
            Worker* w = busyWorkers[i];
            if (w->task.load() == nullptr) {
                // Slot empty: nothing of its task is left to count.
                busyWorkers[i] = busyWorkers.back();
                busyWorkers.pop_back();
                idleWorkers.push_back(w);
            } else {
                sum += w->remaining.load();
            }
        }

        {
            std::lock_guard<std::mutex> queue(queueMutex);
            while (!pendingTasks.empty() && !idleWorkers.empty()) {
                Worker* w = idleWorkers.back();
                idleWorkers.pop_back();
                busyWorkers.push_back(w);
                w->assign(pendingTasks.back());
                pendingTasks.pop_back();  // destroys the idle worker's empty task, if any
                sum += w->remaining.load();
            }
            // Counted on every pass, so the count only ever goes down.
            for (size_t i = pendingTasks.size(); i-- > 0;) sum += static_cast<int64_t>(pendingTasks[i]->remaining());
            // Under queueMutex, so a pass that began before add() cannot
            // overwrite the count that add() has just raised.
            remaining = static_cast<int32_t>(sum);
        }
    }
}
