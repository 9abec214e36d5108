#include "util/threads.h"

#include <iterator>
#include <new>
#include <system_error>

namespace levelray {

namespace {

// The pool in which this thread holds a seat: its own, for a worker; the
// pool of the step it takes part in or of its Seat, for a thread of the
// program.
thread_local const WorkerPool* seatedIn = nullptr;

}  // namespace

struct WorkerPool::Step {
    Share share;
    void (*piece)(void*, size_t) = nullptr;
    void* context = nullptr;
    size_t pieces = 0;
    size_t next = 0;      // pieces claimed, under mutex_
    size_t finished = 0;  // pieces ended, under mutex_
};

WorkerPool::WorkerPool(int size, std::chrono::milliseconds safetyWait)
    : safetyWait_(safetyWait), size_(static_cast<size_t>(size > 1 ? size : 1)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        work_.notify_all();
    }
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> grow(growMutex_);
        all.swap(workers_);
    }
    for (Worker& w : all) w.thread.join();
}

WorkerPool& WorkerPool::ofRun() {
    static WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

size_t WorkerPool::size() const { return size_.load(std::memory_order_relaxed); }

void WorkerPool::resize(int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_.store(static_cast<size_t>(size > 1 ? size : 1), std::memory_order_relaxed);
    setBusy(busy_);
    work_.notify_all();
    progress_.notify_all();
}

void WorkerPool::setBusy(size_t busy) {
    busy_ = busy;
    overbooked_.store(busy_ > size(), std::memory_order_relaxed);
}

void WorkerPool::seatFreed() {
    setBusy(busy_ - 1);
    if (!queue_.empty()) work_.notify_one();
    if (pausing_ > 0) progress_.notify_all();
}

const WorkerPool* WorkerPool::takeSeat() {
    const WorkerPool* const before = seatedIn;
    if (before != this) {
        std::lock_guard<std::mutex> lock(mutex_);
        setBusy(busy_ + 1);
        seatedIn = this;
    }
    return before;
}

void WorkerPool::leaveSeat(const WorkerPool* before) {
    if (before == this) return;
    std::lock_guard<std::mutex> lock(mutex_);
    seatFreed();
    seatedIn = before;
}

WorkerPool::Seat::Seat(WorkerPool& pool) : pool_(pool), before_(pool.takeSeat()) {}

WorkerPool::Seat::~Seat() { pool_.leaveSeat(before_); }

void WorkerPool::pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_ <= size()) return;
    seatFreed();
    ++pausing_;
    while (busy_ >= size()) progress_.wait_for(lock, safetyWait_);
    --pausing_;
    setBusy(busy_ + 1);
}

void WorkerPool::work(Worker* self) {
    seatedIn = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_ || self->leave) {
            // A wake-up meant for a worker that stays is passed on.
            work_.notify_one();
            return;
        }
        Share* share = nextShare(false);
        if (!share) {
            work_.wait_for(lock, safetyWait_);
            continue;
        }
        setBusy(busy_ + 1);
        ++workersInside_;
        join(*share, lock);
        --workersInside_;
        seatFreed();
    }
}

void WorkerPool::join(Share& share, std::unique_lock<std::mutex>& lock) {
    begin(share);
    if (share.help == &WorkerPool::helpStep) {
        // Without letting go of the mutex between the last piece and the
        // leaving, so that the step's owner wakes once.
        claimPieces(*static_cast<Step*>(share.owner), lock);
    } else {
        lock.unlock();
        share.help(*this, share);
        lock.lock();
    }
    // The share's owner may go once inside reads 0: not touched after.
    --share.inside;
    progress_.notify_all();
}

WorkerPool::Share* WorkerPool::nextShare(bool stepsOnly) const {
    for (Share* share : queue_) {
        if (stepsOnly) {
            if (share->help == &WorkerPool::helpStep) return share;
        } else if (busy_ + 1 + share->spare <= size()) {
            return share;
        }
    }
    return nullptr;
}

void WorkerPool::begin(Share& share) {
    --share.wanted;
    --wantedTotal_;
    ++share.inside;
    if (share.wanted == 0) queue_.erase(std::find(queue_.begin(), queue_.end(), &share));
}

void WorkerPool::offer(Share& share, size_t helpers) {
    if (helpers == 0) return;
    size_t target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (share.wanted == 0) queue_.push_back(&share);
        share.wanted += helpers;
        wantedTotal_ += helpers;
        target = std::min(size(), workersInside_ + wantedTotal_);
        // As many as are wanted: waking every idle worker would have them
        // queue for the mutex only to find nothing.
        for (size_t i = 0; i < helpers; ++i) work_.notify_one();
        // A thread waiting for its own step may take pieces of this one.
        if (share.help == &WorkerPool::helpStep && stepWaiters_ > 0) progress_.notify_all();
    }
    grow(target);
}

size_t WorkerPool::takeBackLocked(Share& share) {
    const size_t back = share.wanted;
    if (back > 0) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), &share));
        wantedTotal_ -= back;
        share.wanted = 0;
    }
    return back;
}

size_t WorkerPool::takeBack(Share& share) {
    std::lock_guard<std::mutex> lock(mutex_);
    return takeBackLocked(share);
}

size_t WorkerPool::withdraw(Share& share) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t back = takeBackLocked(share);
    while (share.inside > 0) progress_.wait_for(lock, safetyWait_);
    return back;
}

void WorkerPool::grow(size_t count) {
    std::lock_guard<std::mutex> grow(growMutex_);
    while (workers_.size() < count) {
        try {
            workers_.emplace_back();
        } catch (const std::bad_alloc&) {
            return;
        }
        try {
            workers_.back().thread = std::thread(&WorkerPool::work, this, &workers_.back());
        } catch (const std::system_error&) {
            // No thread to be had: the work is done by those there are.
            workers_.pop_back();
            return;
        }
    }
}

void WorkerPool::startWorkers(size_t count) {
    std::list<Worker> leaving;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> grow(growMutex_);
        count = std::min(count, size());
        const size_t before = workers_.size();
        try {
            while (workers_.size() < count) {
                workers_.emplace_back();  // nothing added when it fails
                try {
                    workers_.back().thread = std::thread(&WorkerPool::work, this, &workers_.back());
                } catch (...) {
                    workers_.pop_back();
                    throw;
                }
            }
        } catch (...) {
            // Those started for this call stop again, so that a failure
            // leaves the pool as it was.
            failure = std::current_exception();
            const auto first = std::next(workers_.begin(), std::ptrdiff_t(before));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (auto w = first; w != workers_.end(); ++w) w->leave = true;
                work_.notify_all();
            }
            leaving.splice(leaving.end(), workers_, first, workers_.end());
        }
    }
    for (Worker& w : leaving) w.thread.join();
    if (failure) std::rethrow_exception(failure);
}

void WorkerPool::claimPieces(Step& step, std::unique_lock<std::mutex>& lock) {
    while (step.next < step.pieces) {
        const size_t k = step.next++;
        lock.unlock();
        step.piece(step.context, k);
        lock.lock();
        ++step.finished;
    }
}

void WorkerPool::helpStep(WorkerPool& pool, Share& share) {
    std::unique_lock<std::mutex> lock(pool.mutex_);
    pool.claimPieces(*static_cast<Step*>(share.owner), lock);
}

void WorkerPool::runPieces(size_t pieces, void (*piece)(void*, size_t), void* context) {
    if (pieces <= 1) {
        if (pieces == 1) piece(context, 0);
        return;
    }
    Step step;
    step.share.help = &WorkerPool::helpStep;
    step.share.owner = &step;
    step.piece = piece;
    step.context = context;
    step.pieces = pieces;
    // A thread of the program takes a seat while it works in a step, even
    // past the size: it is working already. A worker has its own.
    const Seat seat(*this);
    try {
        offer(step.share, pieces - 1);
    } catch (const std::bad_alloc&) {
        // No room in the queue: the pieces run here.
    }
    std::unique_lock<std::mutex> lock(mutex_);
    claimPieces(step, lock);
    takeBackLocked(step.share);
    // The pieces of other steps meanwhile, on the seat this thread holds.
    while (step.finished < step.pieces || step.share.inside > 0) {
        if (Share* other = nextShare(true)) {
            join(*other, lock);
            continue;
        }
        ++stepWaiters_;
        progress_.wait_for(lock, safetyWait_);
        --stepWaiters_;
    }
}

void Background::start(std::function<void()> work, WorkerPool& pool) {
    pool_ = &pool;
    work_ = std::move(work);
    share_.help = &Background::help;
    share_.owner = this;
    share_.spare = 1;
    try {
        pool.offer(share_, 1);
    } catch (const std::bad_alloc&) {
        here_ = true;  // no room in the queue: finish() runs it
    }
}

void Background::help(WorkerPool&, WorkerPool::Share& share) {
    Background& self = *static_cast<Background*>(share.owner);
    self.work_();
    self.work_ = nullptr;
}

bool Background::drop() {
    if (!pool_ || takenBack_) return true;
    if (!here_ && pool_->takeBack(share_) == 0) return false;
    takenBack_ = true;
    work_ = nullptr;
    return true;
}

void Background::finish() {
    if (!pool_) return;
    if (!takenBack_ && (here_ || pool_->takeBack(share_) > 0)) {
        takenBack_ = true;
        work_();
        work_ = nullptr;
        return;
    }
    pool_->withdraw(share_);
}

}  // namespace levelray
