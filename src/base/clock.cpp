#include "base/clock.h"

#include <ctime>

namespace {
uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
} // namespace

uint32_t tick_count_ms() {
    return static_cast<uint32_t>(monotonic_ms());
}

// From the whole count, not the 32-bit one: that wraps after 49.7 days of the machine's
// uptime, and every wait timed in these seconds (keyboard samples, reconnections, notices, the
// frame rate, connects) would then last until the count came round again.
double clock_seconds() {
    return static_cast<double>(monotonic_ms()) / 1000.0;
}

uint32_t wall_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
