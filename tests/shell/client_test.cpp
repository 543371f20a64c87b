#include "base/trace.h"
#include "shell/client.h"
#include "shell/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Captured {
    std::string text;
    Captured() {
        set_trace_observer([this](std::string_view s) { text += s; });
    }
    ~Captured() { set_trace_observer({}); }
};

TEST(FrameRate, TheHundredthFrameWritesOneLineAndRestarts) {
    Captured trace;
    frame_count = 0;
    frame_time = 0;
    for (int i = 0; i < 99; ++i)
        count_frame(0.004);
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(frame_count, 99);
    count_frame(0.004);
    EXPECT_EQ(trace.text, "fps = 250.00\n");
    EXPECT_EQ(frame_count, 0);
    EXPECT_EQ(frame_time, 0);
    for (int i = 0; i < 100; ++i)
        count_frame(0.02);
    EXPECT_EQ(trace.text, "fps = 250.00\nfps = 50.00\n");
}

TEST(Position, TheXCommandLines) {
    Captured trace;
    trace_position(1.5, -2.25, 0, 3.14159);
    EXPECT_EQ(trace.text, "avatar position (x,y,z) = (1.50, -2.25, 0.00)\navatar facing = 3.14\n");
}

} // namespace
