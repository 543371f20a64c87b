// draw_frame: the frame converted and scaled straight into a window's 32-bit pixels.
#pragma once

#include "display/scale.h"

#include <cstddef>
#include <cstdint>

// Draws the frame (rows frame_width bytes apart) where `place` puts it in window pixels of
// 32 bits (rows `pitch` pixels apart), each pixel a scale x scale block of its colour from the
// table. With bars, the window's pixels around the frame are made black (0); without, they
// are left as they are.
void draw_frame(const uint8_t* framebuffer, int frame_width, const FramePlace& place,
                const uint32_t* colours, uint32_t* window, size_t pitch, int window_width,
                int window_height, bool bars);
