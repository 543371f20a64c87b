// double_size: the 2 x 2 copy of the framebuffer into the double-size surface.
#pragma once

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
