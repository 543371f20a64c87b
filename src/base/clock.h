// clock: the millisecond tick counter and the wall clock, the only time sources of the client.
#pragma once

#include <cstdint>

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
uint32_t tick_count_ms();
// Monotonic seconds: the tick counter divided by 1000, without its wrap.
double clock_seconds();
// Wall-clock milliseconds (seconds x 1000 + milliseconds), truncated to 32 bits.
uint32_t wall_clock_ms();
