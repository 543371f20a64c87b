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

// Runs frames of `inside` seconds each, one every `every` seconds of the clock, from `now`.
double run_frames(int n, double inside, double every, double now) {
    for (int i = 0; i < n; ++i) {
        now += every;
        count_frame(inside, now);
    }
    return now;
}

void restart_frame_count() {
    frame_count = 0;
    frame_time = 0;
    frame_span_start = -1;
}

TEST(FrameRate, OneLineAfterFiveSecondsWithTheRateOfThoseFrames) {
    Captured trace;
    restart_frame_count();
    double now = run_frames(1249, 0.004, 0.004, 100.0);
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(frame_count, 1249);
    now = run_frames(1, 0.004, 0.004, now);
    EXPECT_EQ(trace.text, "fps = 250.00\n");
    EXPECT_EQ(frame_count, 0);
    EXPECT_EQ(frame_time, 0);
    // Only time inside frames counts: events handled between them do not lower the rate.
    run_frames(251, 0.02, 0.02, now);
    EXPECT_EQ(trace.text, "fps = 250.00\nfps = 50.00\n");
}

TEST(FrameRate, AFastClientWritesAtMostOneLineEveryFiveSeconds) {
    Captured trace;
    restart_frame_count();
    // 3000 frames a second for 20 seconds.
    run_frames(60000, 1.0 / 3000, 1.0 / 3000, 0.0);
    size_t lines = 0;
    for (size_t at = trace.text.find("fps = "); at != std::string::npos;
         at = trace.text.find("fps = ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u);
    EXPECT_NE(trace.text.find("fps = 3000.00\n"), std::string::npos) << trace.text;
}

TEST(Position, TheXCommandLines) {
    Captured trace;
    trace_position(1.5, -2.25, 0, 3.14159);
    EXPECT_EQ(trace.text, "avatar position (x,y,z) = (1.50, -2.25, 0.00)\navatar facing = 3.14\n");
}

} // namespace
