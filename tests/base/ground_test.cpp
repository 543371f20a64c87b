#include "base/clock.h"
#include "base/fatal.h"
#include "base/fixed.h"
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

TEST(Memory, AllocateResizeRelease) {
    auto* p = static_cast<char*>(zelmalloc(16));
    std::memcpy(p, "0123456789abcde", 16);
    p = static_cast<char*>(zelrealloc(p, 4096));
    EXPECT_STREQ(p, "0123456789abcde"); // contents survive the resize
    zelfree(p);
}

TEST(MemoryDeathTest, ReleasingNullIsFatal) {
    EXPECT_EXIT(zelfree(nullptr), testing::ExitedWithCode(1), "zelfree\\(NULL\\)");
}

TEST(MemoryDeathTest, ExhaustionIsFatalWithTheSizeInHex) {
    // More than any allocator grants; ASan reports such a request instead of returning null.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP();
#endif
    EXPECT_EXIT(zelmalloc(SIZE_MAX / 2), testing::ExitedWithCode(1),
                "out of memory \\(zelmalloc 7fffffffffffffff bytes\\)");
}

TEST(FatalDeathTest, MessageOnStderrAndStatus1) {
    EXPECT_EXIT(fatal_error("No controlled object"), testing::ExitedWithCode(1),
                "Fatal Error: No controlled object");
}

TEST(FatalDeathTest, LongMessagesAreBounded) {
    // The body is cut at 2047 characters; what reaches stderr ends there.
    std::string long_text(5000, 'y');
    EXPECT_EXIT(fatal_error("%s!", long_text.c_str()), testing::ExitedWithCode(1),
                "Fatal Error: y{2047}\n");
}

TEST(FatalDeathTest, ReleasesAndShowsThroughTheHooks) {
    EXPECT_EXIT(
        {
            set_fatal_hooks(
                {[] { std::fputs("released;", stderr); },
                 [](const std::string& text) { std::fprintf(stderr, "box[%s]", text.c_str()); }});
            fatal_error("Can't create moxzel window");
        },
        testing::ExitedWithCode(1), "released;box\\[Can't create moxzel window\\]");
}

// The seconds are the monotonic clock's own, whatever the uptime: the 32-bit tick counter
// agrees with them modulo its wrap, but they do not come round with it.
TEST(Clock, SecondsAreTheMonotonicClocksAndTheTicksTheirMilliseconds) {
    double a = clock_seconds();
    uint32_t ticks = tick_count_ms();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double b = clock_seconds();
    EXPECT_LE(a, b);
    EXPECT_NEAR(a, static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9, 1.0);
    const auto ms = static_cast<uint32_t>(static_cast<uint64_t>(a * 1000));
    EXPECT_LE(static_cast<uint32_t>(ticks - ms), 1000u);
}

TEST(FixedSqrt, Table) {
    struct Case {
        fixed in, out;
    } cases[] = {
        {0, 0},
        {FIXED_ONE, FIXED_ONE},
        {4 * FIXED_ONE, 2 * FIXED_ONE},
        {2 * FIXED_ONE, 92681}, // 1.41421... truncated
        {1, 256},               // sqrt(2^-16) = 2^-8
        {INT32_MAX, 11863283},  // sqrt(32767.99998) = 181.0193...
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed_sqrt(c.in), c.out) << c.in;
}

} // namespace
