/*
 * Stores trace text in a ring of strings and works out which part of it the text area shows.
 * append measures the page, lets add_text extend the newest line and open others, then scrolls by
 * the lines that no longer fit. The ranges are computed afresh from counts and pixel sizes, so
 * clamp_positions must follow a resize.
 */
#include "display/trace_buffer.h"

#include <algorithm>

std::string_view TraceBuffer::line(int32_t n) const {
    return lines[(first + n) % capacity];
}

void TraceBuffer::open_line() {
    if (count == capacity) {
        lines[first] = std::string();
        first = (first + 1) % capacity;
        if (top > 0) --top; // the same lines stay in view
    } else {
        ++count;
    }
    // In a full ring of 250 whose first moved from 0 to 1, this is (1 + 249) % 250 = 0, the slot
    // just given up.
    lines[(first + count - 1) % capacity].clear();
}

int TraceBuffer::add_text(std::string_view text) {
    int added = 0;
    while (true) {
        size_t end = text.find('\n');
        std::string_view piece = text.substr(0, end);
        std::string& newest = lines[(first + count - 1) % capacity];
        size_t room = TRACE_LINE_MAX - std::min(newest.size(), TRACE_LINE_MAX);
        newest.append(piece.substr(0, room));
        longest = std::max(longest, static_cast<int32_t>(newest.size()));
        if (end == std::string_view::npos) break;
        open_line();
        ++added;
        text.remove_prefix(end + 1);
    }
    return added;
}

int32_t TraceBuffer::page() const {
    return line_height > 0 ? (client_height - 1) / line_height : 0;
}

int32_t TraceBuffer::columns() const {
    return char_width > 0 ? (client_width - char_width / 2) / char_width : 0;
}

int32_t TraceBuffer::vertical_max() const {
    int32_t p = std::min(page(), capacity);
    // A height of 200 with lines of 20 gives page 9, so 30 lines let top reach 20.
    return std::max(0, count - p - 1);
}

int32_t TraceBuffer::horizontal_max() const {
    return std::max(0, longest - columns() + 1);
}

int TraceBuffer::append(std::string_view text) {
    int32_t p = page();
    bool shows_all = capacity < p;
    if (shows_all) p = capacity;
    int32_t shown = std::min(count, p);
    int added = add_text(text);
    // With page 9 and a full ring seen at top 240, two new lines lower top to 238 in open_line,
    // and this excess of 2 brings it back.
    int32_t excess = shown + added - p;
    // When every line of the ring fits, the view never needs to move.
    if (excess > 0 && !shows_all) scroll_lines(excess);
    return added;
}

bool TraceBuffer::scroll_lines(int32_t n) {
    int32_t target = std::clamp(top + n, 0, vertical_max());
    if (target == top) return false;
    top = target;
    return true;
}

bool TraceBuffer::scroll_columns(int32_t n) {
    int32_t target = std::clamp(left + n, 0, horizontal_max());
    if (target == left) return false;
    left = target;
    return true;
}

void TraceBuffer::clamp_positions() {
    top = std::clamp(top, 0, vertical_max());
    left = std::clamp(left, 0, horizontal_max());
}
