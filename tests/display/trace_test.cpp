/*
 * Drives the trace window from its entry points to the ring behind it. Text comes in through
 * printf-style calls or, when posted, through the event loop, and the tests read it back from the
 * buffer or through an observer. The window, the tracing switch, the sink and the observer outlive
 * a single test, so the fixture sets or resets them around each one.
 */
#include "display/events.h"
#include "display/trace.h"
#include "display/trace_buffer.h"
#include "shell/input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a fresh trace window (a real SDL window on the dummy driver) with
// tracing on and nobody observing.
class TraceTest : public testing::Test {
  protected:
    void SetUp() override {
        set_tracing_enabled(true);
        create_trace_window();
        set_trace_sink(trace_window_sink);
    }
    void TearDown() override {
        // Some tests have destroyed the window already, so this call must also work when there is
        // none.
        destroy_trace_window();
        set_tracing_enabled(true);
        set_trace_observer({});
    }
    // The last line is the open one, so the newest complete line is at count - 2. Without a window
    // or a complete line the result is empty.
    static std::string newest_complete_line() {
        const TraceBuffer* b = trace_buffer();
        return b && b->count >= 2 ? std::string(b->line(b->count - 2)) : std::string();
    }
};

// libwww_trace takes a va_list, which only a variadic function can make from plain arguments; the
// helper below does the same for trace_append.
int call_libwww_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = libwww_trace(format, args);
    va_end(args);
    return n;
}

int call_trace_append(TraceWindow* window, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = trace_append(window, format, args);
    va_end(args);
    return n;
}

TEST_F(TraceTest, PrintfAppendsToTheRing) {
    EXPECT_EQ(trace_printf("abc"), 3);
    // The result counts the formatted characters, line end included: "def1\n" is 5.
    EXPECT_EQ(trace_printf("def%d\n", 1), 5);
    const TraceBuffer* b = trace_buffer();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->count, 2);
    EXPECT_EQ(b->line(0), "abcdef1");
}

TEST_F(TraceTest, F5SwitchesTracingOffAndOn) {
    trace_printf("before\n");
    trace_window_key(vk::f5);
    EXPECT_FALSE(tracing_enabled());
    EXPECT_EQ(trace_printf("hidden %d\n", 1), 0);
    EXPECT_EQ(trace_buffer()->count, 2); // unchanged
    trace_window_key(vk::f5);
    EXPECT_EQ(trace_printf("shown\n"), 6);
    EXPECT_EQ(newest_complete_line(), "shown");
}

TEST_F(TraceTest, LibwwwTraceRefusesPointerConversions) {
    // The whole text is refused, with a result of 0, and a message quoting the format takes its
    // place in the ring.
    EXPECT_EQ(call_libwww_trace("object at %p\n", static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(newest_complete_line(), "wintrace: can't handle format string object at %p");
    EXPECT_EQ(call_libwww_trace("%d bytes\n", 12), 9);
    EXPECT_EQ(newest_complete_line(), "12 bytes");
}

TEST_F(TraceTest, AppendGoesToTheGivenOrTheLastWindow) {
    EXPECT_EQ(call_trace_append(nullptr, "%s\n", "last"), 5);
    EXPECT_EQ(newest_complete_line(), "last");
    EXPECT_EQ(call_trace_append(trace_window(), "%u\n", 7u), 2);
    destroy_trace_window();
    EXPECT_EQ(call_trace_append(nullptr, "gone\n"), 0);
}

TEST_F(TraceTest, PostedTextIsAppendedAsIs) {
    // The text arrives through the event loop, and a '%' in it is plain text.
    post_trace_text("100% done\n");
    // Other window events may be queued ahead of the text, so several are dispatched; the limit of
    // 100 turns lost text into a failed expectation instead of an endless loop.
    for (int i = 0; i < 100 && newest_complete_line() != "100% done"; ++i)
        dispatch_window_event();
    EXPECT_EQ(newest_complete_line(), "100% done");
}

TEST_F(TraceTest, TheObserverSeesTextWithOrWithoutAWindow) {
    std::string seen;
    // The observer refers to the local string, so it has to be removed before the test body ends;
    // TearDown would be too late.
    set_trace_observer([&](std::string_view s) { seen += s; });
    trace_printf("one\n");
    destroy_trace_window();
    EXPECT_EQ(trace_printf("two\n"), 4);
    EXPECT_EQ(seen, "one\ntwo\n");
    set_trace_observer({});
    EXPECT_EQ(trace_printf("three\n"), 0); // nobody to write to
}

TEST_F(TraceTest, KeysScrollTheWindow) {
    for (int i = 0; i < 100; ++i)
        trace_printf("line %d\n", i);
    const TraceBuffer* b = trace_buffer();
    ASSERT_GT(b->page(), 1) << "the trace font did not open";
    int32_t end = b->top;
    EXPECT_EQ(end, b->vertical_max());
    trace_window_key(vk::up);
    EXPECT_EQ(b->top, end - 1);
    trace_window_key(vk::page_up);
    // With 101 lines, end is 100 less a page, so the view does not reach the top here as long as a
    // page is at most 49 lines.
    EXPECT_EQ(b->top, end - 1 - b->page());
    trace_window_key(vk::page_down);
    trace_window_key(vk::down);
    EXPECT_EQ(b->top, end);
    // The wide line gives the window something to scroll sideways to; the short lines alone might
    // all fit.
    trace_printf("%s\n", std::string(200, 'w').c_str());
    trace_window_key(vk::right);
    EXPECT_EQ(b->left, 1);
    trace_window_key(vk::left);
    EXPECT_EQ(b->left, 0);
    refresh_trace_window(); // painting a scrolled window must not fail
}

} // namespace
