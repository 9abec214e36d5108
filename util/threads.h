#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace levelray {

// Joins a thread when the scope ends, on every way out, a failure included.
struct JoinAtExit {
    std::thread& thread;
    JoinAtExit(const JoinAtExit&) = delete;
    JoinAtExit& operator=(const JoinAtExit&) = delete;
    ~JoinAtExit() {
        if (thread.joinable()) thread.join();
    }
};

// Runs body(begin, end) over [0, n) in a few pieces side by side (at most
// maxPieces, each of at least `minimum` items), the first on the calling
// thread; a piece whose thread cannot be started runs there too, and a
// failure in a piece is passed on once all have ended.
template <typename Body>
void inPieces(size_t n, size_t minimum, unsigned maxPieces, Body body) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t pieces = std::max<size_t>(1, std::min<size_t>({n / minimum, size_t{maxPieces}, size_t{cores}}));
    std::vector<std::exception_ptr> failures(pieces);
    auto run = [&](size_t k) {
        try {
            body(n * k / pieces, n * (k + 1) / pieces);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(pieces);
    std::vector<size_t> here;
    for (size_t k = 1; k < pieces; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            here.push_back(k);
        }
    }
    run(0);
    for (size_t k : here) run(k);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

}  // namespace levelray
