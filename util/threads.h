#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace levelray {

// The worker threads of a run, shared by every step that works in parallel:
// the load, the hierarchies, culling, the bounce of full light, the pixels.
// At most size() threads work for it at once, so that `--threads 1` keeps a
// run on one core from start to end: its workers, and a thread of the
// program while it takes part in a step of its own (runPieces) or holds a
// Seat. A thread of the program is never kept waiting for a seat: a worker
// that can pause (a lane of the pixels) gives up its own meanwhile. Workers
// are started when work first needs them and stay until the pool goes.
//
// Work comes as shares: something that up to a number of workers join, each
// by a call of share.help. Every change a thread waits for is made under the
// pool's mutex and announced on the condition variable it waits on (idle
// workers on one, threads waiting for work to end or for a seat on the
// other), so no wake-up is lost; the waits' timeout is only a safety net.
class WorkerPool {
public:
    static constexpr std::chrono::milliseconds kSafetyWait{5000};

    // Work the pool's workers join. The owner keeps it in place from offer()
    // until withdraw() has returned.
    struct Share {
        void (*help)(WorkerPool& pool, Share& share) = nullptr;
        void* owner = nullptr;
        // Seats left free for a worker to begin it: 1 for work beside a
        // thread that goes on working, so that this thread keeps its own.
        size_t spare = 0;
        // The pool's bookkeeping, under its mutex.
        size_t wanted = 0;  // workers still to begin it
        size_t inside = 0;  // workers in help()
    };

    // A size below 1 is taken as 1. Tests pass a safety wait longer than any
    // test runs, so that a lost wake-up shows as a hang.
    explicit WorkerPool(int size, std::chrono::milliseconds safetyWait = kSafetyWait);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Joins the workers; every share must have been withdrawn.
    ~WorkerPool();

    // The pool of the run: the program sizes it from --threads before its
    // first step; a caller that does not gets a thread per core.
    static WorkerPool& ofRun();

    size_t size() const;
    // Takes effect for the work that begins after it.
    void resize(int size);

    // Runs piece(k) for each k in [0, pieces) side by side: on this thread
    // and on up to pieces - 1 workers, so on at most size() threads in all.
    // A thread waiting for the pieces of others helps with the pieces of
    // other steps meanwhile. A piece that finds no worker runs here. piece
    // must not throw.
    template <typename Piece>
    void runPieces(size_t pieces, Piece& piece) {
        runPieces(pieces, [](void* p, size_t k) { (*static_cast<Piece*>(p))(k); }, &piece);
    }
    void runPieces(size_t pieces, void (*piece)(void*, size_t), void* context);

    // A seat for a thread of the program while it works beside the pool's
    // workers, as the writer of a picture's rows does while the pixels are
    // traced.
    class Seat {
    public:
        explicit Seat(WorkerPool& pool);
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        ~Seat();

    private:
        WorkerPool& pool_;
        const WorkerPool* before_;
    };

    // True while more threads work than the size allows; a worker that can
    // pause then calls pause(). Cheap enough to ask after every input.
    bool overbooked() const { return overbooked_.load(std::memory_order_relaxed); }
    // Gives up a worker's seat, when more are taken than the size allows,
    // until one is free again.
    void pause();

    // Asks for up to `helpers` more workers to join share, starting workers
    // as needed; when none can be started the share waits for one to end
    // its work.
    void offer(Share& share, size_t helpers);
    // Takes back the workers not yet begun on share, without waiting; the
    // number taken back.
    size_t takeBack(Share& share);
    // takeBack(), then waits until no worker is in share; the number taken back.
    size_t withdraw(Share& share);
    // Starts workers until min(count, size()) are running. Throws
    // std::system_error (or std::bad_alloc) when one cannot be started, once
    // those it started have stopped again.
    void startWorkers(size_t count);

private:
    struct Step;
    struct Worker {
        std::thread thread;
        bool leave = false;  // under mutex_
    };

    static void helpStep(WorkerPool& pool, Share& share);
    void work(Worker* self);
    // The first queued share a thread may begin, seats allowing; null when none.
    Share* nextShare(bool stepsOnly) const;
    // Moves a wanted worker of share into it; under mutex_.
    void begin(Share& share);
    // takeBack() under mutex_.
    size_t takeBackLocked(Share& share);
    // Runs the pieces of step still unclaimed; under mutex_, released meanwhile.
    void claimPieces(Step& step, std::unique_lock<std::mutex>& lock);
    // Runs share as one of its workers and leaves it; under mutex_, released meanwhile.
    void join(Share& share, std::unique_lock<std::mutex>& lock);
    // A seat was given up; under mutex_.
    void seatFreed();
    // Starts workers, where it can, until `count` are running.
    void grow(size_t count);
    // A seat taken or given up by a thread that is not a worker of this
    // pool, or not in a share of it; takeSeat() returns the pool it held one in.
    const WorkerPool* takeSeat();
    void leaveSeat(const WorkerPool* before);
    // busy_ changed; under mutex_.
    void setBusy(size_t busy);

    const std::chrono::milliseconds safetyWait_;
    mutable std::mutex mutex_;
    std::condition_variable work_;      // idle workers: a share they may begin, or leave
    std::condition_variable progress_;  // a share left, a step queued, a seat free
    std::atomic<size_t> size_;  // written under mutex_
    size_t busy_ = 0;           // seats taken: workers in a share, threads of the program in a step or a Seat
    std::atomic<bool> overbooked_{false};  // busy_ > size_, written under mutex_
    size_t workersInside_ = 0;  // workers in a share
    size_t wantedTotal_ = 0;    // the wanted of every queued share
    size_t stepWaiters_ = 0;    // threads waiting for the pieces of their step
    size_t pausing_ = 0;        // workers waiting for a seat in pause()
    bool stopping_ = false;
    std::vector<Share*> queue_;  // shares some worker is still wanted for, first come first
    std::mutex growMutex_;       // serialises starting and retiring workers
    std::list<Worker> workers_;  // under growMutex_; nodes stay put for their threads
};

// Runs body(begin, end) over [0, n) in a few pieces side by side on the
// run's pool (at most maxPieces, each of at least `minimum` items, never
// more than the pool's size), the first on the calling thread; a piece
// that finds no worker runs there too, and a failure in a piece is passed
// on once all have ended. With a pool of one everything runs on the
// calling thread, in order.
template <typename Body>
void inPieces(size_t n, size_t minimum, unsigned maxPieces, Body body) {
    WorkerPool& pool = WorkerPool::ofRun();
    const size_t pieces = std::max<size_t>(1, std::min<size_t>({n / minimum, size_t{maxPieces}, pool.size()}));
    if (pieces == 1) {
        body(size_t{0}, n);
        return;
    }
    std::vector<std::exception_ptr> failures(pieces);
    auto run = [&](size_t k) {
        try {
            body(n * k / pieces, n * (k + 1) / pieces);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    pool.runPieces(pieces, run);
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// first() and second() side by side on the run's pool, or one after the
// other on the calling thread when it has no worker to spare; a failure of
// either is passed on once both have ended (the first's when both fail).
template <typename First, typename Second>
void sideBySide(First first, Second second) {
    inPieces(2, 1, 2, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) k == 0 ? first() : second();
    });
}

// Work beside the thread that starts it: run by a worker of the pool while
// a seat is free besides that thread's own, else by the thread that
// finishes it. The work is destroyed on the thread that ran it.
class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { finish(); }

    // Once per Background.
    void start(std::function<void()> work, WorkerPool& pool = WorkerPool::ofRun());
    bool started() const { return pool_ != nullptr; }
    // True when the work will not run: it had not begun (or was never
    // started); false when a worker has begun it. Never waits.
    bool drop();
    // Returns once the work has run (on this thread when no worker had
    // begun it) or was dropped.
    void finish();

private:
    static void help(WorkerPool& pool, WorkerPool::Share& share);

    WorkerPool* pool_ = nullptr;
    bool takenBack_ = false;  // no worker will begin it
    bool here_ = false;       // never queued: finish() runs it
    WorkerPool::Share share_;
    std::function<void()> work_;
};

}  // namespace levelray
