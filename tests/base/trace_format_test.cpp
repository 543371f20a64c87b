/*
 * Checks the printf-like formatter behind tracing: integers, characters and strings are formatted
 * with flags, width and precision, floating point and pointer conversions are left as text, and
 * the result is cut at TRACE_FORMAT_MAX characters.
 */
#include "base/trace_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Passes its arguments on as a va_list and checks on each call that the returned length matches
// the terminated text. The extra byte in the buffer is for the terminator.
std::string fmt(const char* format, ...) {
    char buffer[TRACE_FORMAT_MAX + 1];
    va_list args;
    va_start(args, format);
    int n = trace_vformat(buffer, format, args);
    va_end(args);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
    return std::string(buffer, static_cast<size_t>(n));
}

TEST(TraceFormat, Conversions) {
    EXPECT_EQ(fmt("plain"), "plain");
    // 4000000000 does not fit a signed 32-bit int, so %u must read its argument as unsigned.
    EXPECT_EQ(fmt("%d %i %u", -12, 34, 4000000000u), "-12 34 4000000000");
    EXPECT_EQ(fmt("%x %X %#x", 255, 255, 255), "ff FF 0xff");
    EXPECT_EQ(fmt("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(fmt("[%s]", "text"), "[text]");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%ld %lu %lx", -5L, 6UL, 0xabcUL), "-5 6 abc");
    EXPECT_EQ(fmt("%lld %zu", -7LL, static_cast<size_t>(8)), "-7 8");
}

TEST(TraceFormat, FlagsWidthPrecision) {
    EXPECT_EQ(fmt("[%5d]", 42), "[   42]");
    EXPECT_EQ(fmt("[%-5d]", 42), "[42   ]");
    // The sign counts towards the width and comes before the zeros.
    EXPECT_EQ(fmt("[%05d]", -42), "[-0042]");
    EXPECT_EQ(fmt("[%+d] [% d]", 3, 3), "[+3] [ 3]");
    EXPECT_EQ(fmt("[%.3d]", 7), "[007]");
    EXPECT_EQ(fmt("[%4.4X]", 0x1f), "[001F]");
    EXPECT_EQ(fmt("[%.2s]", "abcdef"), "[ab]");
    // Each star takes an int argument ahead of the value: width 4 for the first conversion,
    // precision 1 for the second.
    EXPECT_EQ(fmt("[%*d] [%.*s]", 4, 1, 1, "xyz"), "[   1] [x]");
    EXPECT_EQ(fmt("[%-3c]", 'a'), "[a  ]");
}

TEST(TraceFormat, FloatingPointAndPointersAreNotFormatted) {
    // The conversion's text stands as written and its argument is skipped, so that the
    // conversions after it still get their own arguments.
    EXPECT_EQ(fmt("%f then %d", 1.5, 7), "%f then 7");
    EXPECT_EQ(fmt("%3.2f|%s", 2.0, "s"), "%3.2f|s");
    int x = 0;
    EXPECT_EQ(fmt("%p %d", static_cast<void*>(&x), 9), "%p 9");
    EXPECT_EQ(fmt("%n%d", &x, 4), "%n4");
    EXPECT_EQ(x, 0); // %n never writes
    // An unknown conversion and a lone % at the end are copied as they stand.
    EXPECT_EQ(fmt("%y and %"), "%y and %");
}

TEST(TraceFormat, AtMost1024Characters) {
    std::string big(3000, 'z');
    EXPECT_EQ(fmt("%s", big.c_str()).size(), TRACE_FORMAT_MAX);
    // The limit also holds for plain format text and, below, for padding.
    EXPECT_EQ(fmt(big.c_str()).size(), TRACE_FORMAT_MAX);
    EXPECT_EQ(fmt("%5000d", 1).size(), TRACE_FORMAT_MAX);
    std::string near(1020, 'a');
    // 1020 letters leave room for four of the six digits.
    EXPECT_EQ(fmt("%s%d", near.c_str(), 123456), near + "1234");
}

} // namespace
