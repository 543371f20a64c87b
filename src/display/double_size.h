// double_size: the 2 x 2 copy of the framebuffer into the double-size surface, and the
// conversion of the frame into 32-bit pixels at a whole scale.
#pragma once

#include "display/scale.h"

#include <cstddef>
#include <cstdint>

// Copies a width x height framebuffer (rows width bytes apart) into a 2 width x 2 height
// surface (rows 2 width bytes apart): each pixel becomes a 2 x 2 block, the last row included.
void double_size_copy(const uint8_t* framebuffer, int width, int height, uint8_t* surface);

// Converts a width x height framebuffer through a 256-entry colour table into 32-bit pixels
// (rows `pitch` pixels apart), as 2 x 2 blocks when double_size: the picture of the 8-bit
// surface in one pass, for windows that are true colour.
void convert_framebuffer(const uint8_t* framebuffer, int width, int height, bool double_size,
                         const uint32_t* colours, uint32_t* out, size_t pitch);

// Draws the frame (rows frame_width bytes apart) where `place` puts it in window pixels of
// 32 bits (rows `pitch` pixels apart), each pixel a scale x scale block of its colour from the
// table. With bars, the window's pixels around the frame are made black (0); without, they
// are left as they are.
void draw_frame(const uint8_t* framebuffer, int frame_width, const FramePlace& place,
                const uint32_t* colours, uint32_t* window, size_t pitch, int window_width,
                int window_height, bool bars);
