#include "shell/frame_cap.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(FrameCap, NextFrameDue) {
    const FrameClock::time_point t0{};
    struct Case {
        int due, now, period, next; // milliseconds from t0
    } cases[] = {
        {0, 0, 10, 10},    // on time: one period on
        {0, 4, 10, 10},    // a little late: the rate is kept, not the lateness added
        {0, 10, 10, 10},   // exactly due
        {0, 25, 10, 25},   // more than a period behind: now, with no burst to catch up
        {100, 95, 8, 108}, //
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_frame_due(t0 + milliseconds(c.due), t0 + milliseconds(c.now),
                                 milliseconds(c.period)),
                  t0 + milliseconds(c.next))
            << c.due << " " << c.now;
}

TEST(FrameCap, WithoutACapEverySlotIsFree) {
    set_frame_cap(0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(take_frame_slot());
    wait_for_frame_slot(); // returns at once
}

TEST(FrameCap, ACapRefusesTheSlotUntilWaitedFor) {
    set_frame_cap(2); // half a second a frame: far longer than the calls below take
    EXPECT_TRUE(take_frame_slot());
    EXPECT_FALSE(take_frame_slot());
    wait_for_frame_slot();
    EXPECT_TRUE(take_frame_slot());
    set_frame_cap(0);
}

} // namespace
