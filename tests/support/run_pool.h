#pragma once

#include <cstddef>

#include "util/threads.h"

namespace levelray {

// The run's pool of another size for the test, as --threads sets it; the
// size before afterwards.
struct RunPoolSize {
    size_t before;

    explicit RunPoolSize(int size) : before(WorkerPool::ofRun().size()) { WorkerPool::ofRun().resize(size); }
    ~RunPoolSize() { WorkerPool::ofRun().resize(int(before)); }
    RunPoolSize(const RunPoolSize&) = delete;
    RunPoolSize& operator=(const RunPoolSize&) = delete;
};

}  // namespace levelray
