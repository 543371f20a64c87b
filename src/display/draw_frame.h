// draw_frame: the frame converted and scaled straight into a window's 32-bit pixels.
#pragma once

#include "display/scale.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// A window's 32-bit pixels: width x height, rows `pitch` pixels apart.
struct WindowPixels {
    uint32_t* pixels = nullptr;
    size_t pitch = 0;
    int width = 0, height = 0;
};

// Draws the frame (rows frame_width bytes apart) where `place` puts it in the window, each
// pixel a scale x scale block of its colour from the table. With a colour for the bars, the
// window's pixels around the frame are filled with it; without, they are left as they are.
void draw_frame(const uint8_t* framebuffer, int frame_width, const FramePlace& place,
                const uint32_t* colours, const WindowPixels& window, std::optional<uint32_t> bars);
