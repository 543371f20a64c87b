#include "display/scale.h"

#include <algorithm>

int frame_scale(int window_width, int window_height, int frame_width, int frame_height) {
    if (frame_width <= 0 || frame_height <= 0) return 1;
    return std::max(1, std::min(window_width / frame_width, window_height / frame_height));
}
