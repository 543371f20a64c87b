/*
 * Tests the ring of trace lines as plain data, with the pixel sizes set by hand instead of by a
 * window. Text enters through add_text or append and is read back by index, oldest line first. The
 * count includes the open last line, so n line ends give n + 1 lines until the capacity of 250 is
 * reached. Page, columns and both scroll ranges follow from the sizes and the lines held, and
 * append also moves the view along with new text.
 */
#include "display/trace_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A window whose text area shows 10 whole lines of 8 x 10 pixel characters, 20 columns.
TraceBuffer window_of_ten_lines() {
    TraceBuffer b;
    b.char_width = 8;
    b.line_height = 10;
    b.client_height = 101; // (101 - 1) / 10 = 10 lines
    b.client_width = 164;  // (164 - 4) / 8 = 20 columns
    return b;
}

TEST(TraceBuffer, StartsWithOneEmptyLine) {
    TraceBuffer b;
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.line(0), "");
    EXPECT_EQ(b.capacity, 250);
}

TEST(TraceBuffer, TextContinuesTheOpenLine) {
    TraceBuffer b;
    // The result counts the line ends in the text, not its characters.
    EXPECT_EQ(b.add_text("abc"), 0);
    EXPECT_EQ(b.add_text("def\n"), 1);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.line(0), "abcdef");
    EXPECT_EQ(b.line(1), "");
    EXPECT_EQ(b.longest, 6);
}

TEST(TraceBuffer, TwoLineEndsAddTwoLines) {
    TraceBuffer b;
    EXPECT_EQ(b.add_text("\n\n"), 2);
    EXPECT_EQ(b.count, 3);
}

TEST(TraceBuffer, ThreeHundredLinesLeaveTheNewest250) {
    TraceBuffer b;
    for (int i = 0; i < 300; ++i)
        b.add_text("line " + std::to_string(i) + "\n");
    // 300 line ends make 301 lines, so the 51 oldest, 0 to 50, have gone.
    EXPECT_EQ(b.count, 250);
    EXPECT_EQ(b.line(0), "line 51"); // 249 complete lines: 51 to 299
    EXPECT_EQ(b.line(248), "line 299");
    EXPECT_EQ(b.line(249), ""); // and the open one
}

TEST(TraceBuffer, ALineStopsAtTheBufferBound) {
    TraceBuffer b;
    b.add_text(std::string(TRACE_LINE_MAX - 10, 'a'));
    // Ten of the 100 letters still fit and the other 90 are dropped, but the line end after them
    // still opens a new line.
    b.add_text(std::string(100, 'b') + "\nnext");
    EXPECT_EQ(b.line(0).size(), TRACE_LINE_MAX);
    EXPECT_EQ(b.line(0).back(), 'b');
    EXPECT_EQ(b.line(1), "next");
}

TEST(TraceBuffer, PageAndRanges) {
    TraceBuffer b = window_of_ten_lines();
    EXPECT_EQ(b.page(), 10);
    EXPECT_EQ(b.columns(), 20);
    EXPECT_EQ(b.vertical_max(), 0);
    for (int i = 0; i < 15; ++i)
        b.add_text("x\n");
    EXPECT_EQ(b.vertical_max(), 16 - 10 - 1);
    b.add_text(std::string(30, 'w'));
    EXPECT_EQ(b.horizontal_max(), 30 - 20 + 1);
    TraceBuffer no_font;
    EXPECT_EQ(no_font.page(), 0); // no line height yet
}

TEST(TraceBuffer, AppendKeepsTheNewestLinesInView) {
    TraceBuffer b = window_of_ten_lines();
    for (int i = 0; i < 9; ++i)
        b.append("x\n");
    EXPECT_EQ(b.top, 0); // 10 lines, all shown
    b.append("y\nz\n");
    // shown 10 + added 2 - page 10: scroll by 2, clamped to count 12 - 10 - 1 = 1
    EXPECT_EQ(b.top, 1);
    b.append("1\n2\n3\n");
    // The count is 15 now, so the range ends at 15 - 10 - 1 = 4.
    EXPECT_EQ(b.top, 4);
}

TEST(TraceBuffer, AFullRingKeepsTheSameLinesInView) {
    TraceBuffer b = window_of_ten_lines();
    for (int i = 0; i < 250; ++i)
        b.add_text(std::to_string(i) + "\n");
    // The ring is already full and has dropped "0", so index 100 holds "101". One more line end
    // drops "1" and moves "101" to index 99, and top must follow it down.
    b.top = 100;
    std::string shown(b.line(b.top));
    b.add_text("more\n");
    EXPECT_EQ(b.top, 99);
    EXPECT_EQ(b.line(b.top), shown);
}

TEST(TraceBuffer, AWindowTallerThanTheRingDoesNotScroll) {
    TraceBuffer b = window_of_ten_lines();
    b.client_height = 3000; // 299 lines fit, more than the ring holds
    for (int i = 0; i < 400; ++i)
        b.append("x\n");
    // 250 - 299 - 1 is negative, so the range has to stop at 0.
    EXPECT_EQ(b.top, 0);
}

TEST(TraceBuffer, ScrollingClampsToTheRange) {
    TraceBuffer b = window_of_ten_lines();
    for (int i = 0; i < 30; ++i)
        b.add_text("x\n");
    EXPECT_TRUE(b.scroll_lines(5));
    EXPECT_EQ(b.top, 5);
    EXPECT_TRUE(b.scroll_lines(100));
    EXPECT_EQ(b.top, 31 - 10 - 1);
    EXPECT_FALSE(b.scroll_lines(1)); // already at the end: nothing moves
    EXPECT_TRUE(b.scroll_lines(-100));
    EXPECT_EQ(b.top, 0);
    EXPECT_FALSE(b.scroll_columns(1)); // no line is wider than the window
    b.add_text(std::string(25, 'w'));
    EXPECT_TRUE(b.scroll_columns(3));
    EXPECT_EQ(b.left, 3);
    EXPECT_TRUE(b.scroll_columns(10));
    // 3 + 10 is past the end of the range, 25 - 20 + 1 = 6.
    EXPECT_EQ(b.left, 6);
}

TEST(TraceBuffer, ResizingReclampsThePositions) {
    TraceBuffer b = window_of_ten_lines();
    for (int i = 0; i < 30; ++i)
        b.add_text("x\n");
    b.scroll_lines(100);
    b.client_height = 1000; // now every line fits
    // Setting a size does not move top, which is still 20 here, so the clamp must follow each
    // change of size.
    b.clamp_positions();
    EXPECT_EQ(b.top, 0);
}

} // namespace
