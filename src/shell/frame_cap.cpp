/*
 * Paces frames against one process-wide due time. take_frame_slot claims a frame that is due and
 * moves the time on, while wait_for_frame_slot sleeps until that time without claiming anything.
 */
#include "shell/frame_cap.h"

#include <thread>

namespace {

// The cap lives for the process; without one, period is zero.
struct FrameCap {
    FrameClock::duration period{};
    FrameClock::time_point due{};
};

FrameCap cap;

} // namespace

FrameClock::time_point next_frame_due(FrameClock::time_point due, FrameClock::time_point now,
                                      FrameClock::duration period) {
    FrameClock::time_point next = due + period;
    // With a 20 ms period and a frame due at 100, now 105 gives 120, but now 150 gives 150.
    return next < now ? now : next;
}

void set_frame_cap(int fps) {
    cap.period = fps > 0 ? std::chrono::duration_cast<FrameClock::duration>(
                               std::chrono::duration<double>(1.0 / fps))
                         : FrameClock::duration::zero();
    // Makes the first frame under a new cap due at once.
    cap.due = FrameClock::now();
}

bool take_frame_slot() {
    if (cap.period == FrameClock::duration::zero()) return true;
    const FrameClock::time_point now = FrameClock::now();
    if (now < cap.due) return false;
    cap.due = next_frame_due(cap.due, now, cap.period);
    return true;
}

void wait_for_frame_slot() {
    if (cap.period == FrameClock::duration::zero()) return;
    std::this_thread::sleep_until(cap.due);
}
