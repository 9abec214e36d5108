#include "sched/scheduler.h"

namespace levelray {

Scheduler::Scheduler(int threadCount, WorkerPool& pool)
    : pool_(pool), lanes_(static_cast<size_t>(threadCount > 1 ? threadCount : 1)) {
    freeLanes_.reserve(lanes_.size());
    for (size_t i = lanes_.size(); i-- > 0;) freeLanes_.push_back(&lanes_[i]);
    share_.help = &Scheduler::help;
    share_.owner = this;
    // Started here, so that a lane that could not have a thread fails the
    // construction, not the render later.
    pool_.startWorkers(lanes_.size());
}

Scheduler::~Scheduler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        pendingInputs_ = 0;
    }
    pool_.withdraw(share_);
}

void Scheduler::help(WorkerPool&, WorkerPool::Share& share) { static_cast<Scheduler*>(share.owner)->runLane(); }

void Scheduler::queue(const Work& work, size_t n) {
    const size_t per = taskSize(n);
    size_t wanted = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n == 0) return;
        works_.push_back(work);
        const Work* const record = &works_.back();
        // Last first: the queue is taken from the back, so the indices start in order.
        tasks_.reserve(tasks_.size() + (n + per - 1) / per);
        for (size_t tasks = (n + per - 1) / per; tasks-- > 0;) {
            const size_t start = tasks * per;
            tasks_.push_back(Task{start, std::min(per, n - start), record});
        }
        pendingInputs_ += static_cast<int64_t>(n);
        wanted = std::min(lanes_.size() - activeLanes_, tasks_.size());
        activeLanes_ += wanted;
    }
    try {
        pool_.offer(share_, wanted);
    } catch (...) {
        // Counted as running, they would never end.
        std::lock_guard<std::mutex> lock(mutex_);
        activeLanes_ -= wanted;
        throw;
    }
}

void Scheduler::runLane() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || tasks_.empty()) {
        laneEnded();
        return;
    }
    Lane* const lane = freeLanes_.back();
    freeLanes_.pop_back();
    while (!stopping_ && !tasks_.empty()) {
        const Task task = tasks_.back();
        tasks_.pop_back();
        // Moved from the queue's count to the lane's under one lock, so a
        // reading of remainingItems() sees the task counted exactly once.
        pendingInputs_ -= static_cast<int64_t>(task.count);
        lane->remaining.store(static_cast<int32_t>(task.count), std::memory_order_relaxed);
        lock.unlock();
        const Work& work = *static_cast<const Work*>(task.work);
        size_t next = 0;
        while (next < task.count && !stopping_) {
            // A thread of the program working beside the lanes (the writer
            // of the picture's rows) has the seat of one of them meanwhile.
            if (pool_.overbooked()) pool_.pause();
            work.process(work.context, task.first + next);
            ++next;
            lane->remaining.store(static_cast<int32_t>(task.count - next), std::memory_order_relaxed);
        }
        if (next == task.count && work.taskDone) work.taskDone(work.context, task.first, task.count);
        lock.lock();
    }
    freeLanes_.push_back(lane);
    laneEnded();
}

void Scheduler::laneEnded() {
    // The last lane to run out ends the caller's wait.
    if (--activeLanes_ == 0 && tasks_.empty()) finished_.notify_all();
}

int32_t Scheduler::remainingItems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t sum = pendingInputs_;
    for (const Lane& lane : lanes_) sum += lane.remaining.load(std::memory_order_relaxed);
    return static_cast<int32_t>(sum);
}

bool Scheduler::done() const { return activeLanes_ == 0 && tasks_.empty(); }

bool Scheduler::waitUntilDone(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] { return done(); });
}

}  // namespace levelray
