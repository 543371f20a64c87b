/*
 * Converts between a scroll position and pixels along the bar, multiplying in 64 bits so that long
 * texts cannot overflow. Offsets count from the bar's start, so the trough begins at breadth.
 */
#include "display/scroll_bar.h"

#include <algorithm>

int ScrollBar::trough_length() const {
    return std::max(0, length - 2 * breadth);
}

int ScrollBar::thumb_length() const {
    int trough = trough_length();
    if (max <= 0) return trough;
    int64_t span = static_cast<int64_t>(max) + std::max<int32_t>(page, 1);
    // The thumb takes page / (max + page) of the trough: trough 168, page 10, max 90 gives 16
    // pixels, and never under breadth / 2 unless the trough itself is shorter.
    int t = static_cast<int>(static_cast<int64_t>(trough) * std::max<int32_t>(page, 1) / span);
    return std::min(trough, std::max(t, breadth / 2));
}

int ScrollBar::thumb_start() const {
    int free = trough_length() - thumb_length();
    if (max <= 0 || free <= 0) return breadth;
    return breadth + static_cast<int>(static_cast<int64_t>(free) * std::clamp(pos, 0, max) / max);
}

ScrollBar::Hit ScrollBar::hit(int at) const {
    if (at < 0 || at >= length) return Hit::none;
    if (at < breadth) return Hit::line_back;
    if (at >= length - breadth) return Hit::line_forward;
    int start = thumb_start();
    if (at < start) return Hit::page_back;
    if (at >= start + thumb_length()) return Hit::page_forward;
    return Hit::thumb;
}

int32_t ScrollBar::position_for(int start) const {
    int free = trough_length() - thumb_length();
    // Also keeps the division below from dividing by zero.
    if (max <= 0 || free <= 0) return 0;
    int offset = std::clamp(start - breadth, 0, free);
    // Rounded to the nearest position so that the thumb follows the pointer evenly.
    return static_cast<int32_t>((static_cast<int64_t>(offset) * max + free / 2) / free);
}
