#include "util/serial.h"

#include <atomic>

namespace levelray {

namespace util {

namespace {

std::atomic<uint64_t> nextSerial{1};

}  // namespace

uint64_t newSerial() { return nextSerial.fetch_add(1); }

}  // namespace util

}  // namespace levelray
