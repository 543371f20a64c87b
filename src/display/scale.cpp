/*
 * Fits a frame into a window one axis at a time, giving the whole-number scale and either a margin
 * before the frame or the part cut off it.
 */
#include "display/scale.h"

#include <algorithm>

int frame_scale(int window_width, int window_height, int frame_width, int frame_height) {
    if (frame_width <= 0 || frame_height <= 0) return 1;
    return std::max(1, std::min(window_width / frame_width, window_height / frame_height));
}

FramePlace frame_place(int window_width, int window_height, int frame_width, int frame_height) {
    FramePlace p;
    p.scale = frame_scale(window_width, window_height, frame_width, frame_height);
    // One axis at a time: the leftover split in two, the smaller half first.
    auto place = [&](int window, int frame, int& at, int& src, int& shown) {
        const int size = std::max(0, frame) * p.scale;
        at = std::max(0, (window - size) / 2);
        // Only scale 1 ever cuts, so this is already in frame pixels: window 300, frame 320 gives
        // at 0, src 10, shown 300.
        src = std::max(0, (size - std::max(0, window)) / 2);
        shown = std::min(std::max(0, frame), std::max(0, window));
    };
    place(window_width, frame_width, p.x, p.src_x, p.width);
    place(window_height, frame_height, p.y, p.src_y, p.height);
    return p;
}
