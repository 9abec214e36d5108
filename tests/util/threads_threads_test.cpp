// The run's pool bounds the threads of every parallel step: a pool of one
// runs them on the calling thread, a pool of N on at most N threads at once,
// nested steps and the calling thread included.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/run_pool.h"
#include "util/threads.h"

namespace levelray {

namespace {

// The threads inside some piece at once; a thread inside nested pieces counts once.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> most{0};

    static int& depth() {
        thread_local int d = 0;
        return d;
    }
    void enter() {
        if (depth()++ > 0) return;
        const int n = ++now;
        int m = most.load();
        while (n > m && !most.compare_exchange_weak(m, n)) {
        }
    }
    void leave() {
        if (--depth() == 0) --now;
    }
    // A piece that takes long enough for the others to start beside it.
    void work(const std::function<void()>& inner = {}) {
        enter();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (inner) inner();
        leave();
    }
};

// Blocks whoever calls pass() until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};

    void pass() {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(InPieces, APoolOfOneRunsEveryStepOnTheCallingThreadInOrder) {
    const RunPoolSize one(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<size_t, size_t>> calls;
    std::vector<int> order;
    inPieces(100000, 1, 16, [&](size_t begin, size_t end) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        calls.push_back({begin, end});
        // Nested steps too.
        sideBySide(
            [&] {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                order.push_back(1);
                inPieces(5000, 1, 8, [&](size_t b, size_t e) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    EXPECT_EQ(b, 0u);
                    EXPECT_EQ(e, 5000u);
                    order.push_back(2);
                });
            },
            [&] {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                order.push_back(3);
            });
    });
    EXPECT_EQ(calls, (std::vector<std::pair<size_t, size_t>>{{0, 100000}}));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(InPieces, NoMoreThreadsAtOnceThanThePoolsSize) {
    for (int size : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "a pool of " << size);
        const RunPoolSize pool(size);
        Concurrency c;
        std::atomic<int> items{0};
        // Pieces in pieces, and halves side by side in them, as the
        // hierarchy build makes them.
        inPieces(64, 1, 16, [&](size_t begin, size_t end) {
            c.work([&] {
                sideBySide([&] { c.work(); },
                           [&] {
                               inPieces(8, 1, 8, [&](size_t b, size_t e) {
                                   c.work();
                                   items += int(e - b);
                               });
                           });
            });
            items += int(end - begin);
        });
        EXPECT_EQ(items.load(), 64 + 8 * std::min(16, size));
        EXPECT_LE(c.most.load(), size);
        EXPECT_GE(c.most.load(), 2);  // side by side at all
    }
}

TEST(InPieces, PiecesCoverTheRangeOnceInAsManyAsAllowed) {
    struct Case {
        size_t n, minimum;
        unsigned maxPieces;
        int pool;
        size_t pieces;
    };
    const std::vector<Case> cases = {
        {10, 1, 16, 4, 4},       // the pool's size bounds the pieces
        {5000, 512, 8, 15, 8},   // maxPieces does
        {5000, 512, 8, 3, 3},
        {1000, 512, 8, 15, 1},   // too few items for two
        {0, 64, 16, 4, 1},       // nothing: one empty piece
        {7, 1, 16, 16, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " items, at least " << c.minimum << ", at most " << c.maxPieces
                                        << " pieces, a pool of " << c.pool);
        const RunPoolSize pool(c.pool);
        std::mutex mutex;
        std::vector<std::pair<size_t, size_t>> calls;
        inPieces(c.n, c.minimum, c.maxPieces, [&](size_t begin, size_t end) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({begin, end});
        });
        std::sort(calls.begin(), calls.end());
        ASSERT_EQ(calls.size(), c.pieces);
        for (size_t k = 0; k < c.pieces; ++k) {
            EXPECT_EQ(calls[k].first, c.n * k / c.pieces);
            EXPECT_EQ(calls[k].second, c.n * (k + 1) / c.pieces);
        }
    }
}

TEST(InPieces, TheFirstFailureIsPassedOnOnceEveryPieceHasRun) {
    for (int size : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "a pool of " << size);
        const RunPoolSize pool(size);
        std::atomic<int> ran{0};
        try {
            inPieces(4, 1, 4, [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k) ++ran;
                for (size_t k = begin; k < end; ++k)
                    if (k % 2 == 1) throw std::runtime_error(std::to_string(k));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "1");
        }
        EXPECT_EQ(ran.load(), 4);
    }
}

TEST(Background, RunsBesideTheCallerOnlyWhenASeatIsSpare) {
    const std::thread::id caller = std::this_thread::get_id();
    {
        // One seat, the caller's: the work waits for finish() and runs there.
        WorkerPool pool(1);
        std::thread::id ranOn;
        int runs = 0;
        {
            Background job;
            job.start([&] {
                ranOn = std::this_thread::get_id();
                ++runs;
            }, pool);
            EXPECT_TRUE(job.started());
            // Time enough for a worker to take it, were it allowed to.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(runs, 0);
            job.finish();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(ranOn, caller);
        }
        EXPECT_EQ(runs, 1);  // not again when it goes
    }
    {
        // Two: a worker takes it while the caller goes on.
        WorkerPool pool(2);
        std::atomic<bool> ran{false};
        std::thread::id ranOn;
        Background job;
        job.start([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        }, pool);
        while (!ran) std::this_thread::yield();
        job.finish();
        EXPECT_NE(ranOn, caller);
    }
}

TEST(Background, DroppedWorkNeverRunsAndWorkBegunIsAwaited) {
    {
        WorkerPool pool(1);
        auto token = std::make_shared<int>(0);
        bool ran = false;
        Background job;
        job.start([&ran, token] { ran = true; }, pool);
        EXPECT_EQ(token.use_count(), 2);
        EXPECT_TRUE(job.drop());
        EXPECT_EQ(token.use_count(), 1);  // the work is gone
        job.finish();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(Background().drop());  // never started
    }
    {
        WorkerPool pool(2);
        Gate gate;
        std::atomic<int> runs{0};
        Background job;
        job.start([&] {
            gate.pass();
            ++runs;
        }, pool);
        while (gate.entered == 0) std::this_thread::yield();
        EXPECT_FALSE(job.drop());
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.openGate();
        });
        job.finish();  // waits for the worker
        EXPECT_EQ(runs.load(), 1);
        opener.join();
    }
}

}  // namespace levelray
