// frame_cap: holds the main loop to at most a given number of frames a second by sleeping
// between frames, so that a still view does not burn a core.
#pragma once

#include <chrono>

using FrameClock = std::chrono::steady_clock;

// When the frame after one due at `due` is due, seen from `now`: one period later, but never
// in the past, so that a stall (a long load, a dragged window) is not made up with a burst.
FrameClock::time_point next_frame_due(FrameClock::time_point due, FrameClock::time_point now,
                                      FrameClock::duration period);

// At most fps frames a second from now on; 0 lifts the cap.
void set_frame_cap(int fps);

// True when a frame may run now; it then counts as started, and the next one is due a
// period later. Always true without a cap.
bool take_frame_slot();

// Sleeps until the next frame is due (at once without a cap).
void wait_for_frame_slot();
