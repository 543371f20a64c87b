// scroll_bar: geometry and hit-testing of the scroll bars the trace window draws itself.
#pragma once

#include <cstdint>

// One bar along one axis: an arrow box at each end, the trough between, a thumb in it.
struct ScrollBar {
    int length = 0;   // pixels along the axis, arrows included
    int breadth = 16; // pixels across; also the side of each arrow box
    int32_t max = 0;  // the position runs from 0 to max
    int32_t page = 0; // lines (or columns) one page shows
    int32_t pos = 0;

    enum class Hit { none, line_back, line_forward, page_back, page_forward, thumb };

    int trough_length() const;
    int thumb_length() const;
    int thumb_start() const; // offset from the bar's start
    Hit hit(int at) const;
    // The position a thumb dragged to start at offset `start` stands for.
    int32_t position_for(int start) const;
};
