// trace_buffer: the trace window's ring of lines and its scrolling arithmetic, without a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t TRACE_LINES = 250;
// The newest line is assembled in a buffer of this size; characters past it in one line
// are dropped, so a runaway line cannot grow without bound.
inline constexpr size_t TRACE_LINE_MAX = 16384;

// Lives as long as its trace window.
struct TraceBuffer {
    int32_t first = 0;   // ring index of the oldest line
    int32_t count = 1;   // lines in use; the newest may still be open
    int32_t top = 0;     // line shown at the top, counted from the oldest
    int32_t left = 0;    // horizontal scroll position in characters
    int32_t longest = 0; // longest line added, for the horizontal range
    int32_t capacity = TRACE_LINES;
    int32_t char_width = 0;
    int32_t line_height = 0;
    int32_t client_width = 0; // text area of the window in pixels
    int32_t client_height = 0;
    std::vector<std::string> lines = std::vector<std::string>(TRACE_LINES);

    // Line n, 0 being the oldest.
    std::string_view line(int32_t n) const;

    // Adds text to the ring: it continues the newest line, and each "\n" opens a new one.
    // Returns the number of line ends the text held.
    int add_text(std::string_view text);

    // The whole append: adds the text and scrolls so that the newest lines stay in view.
    int append(std::string_view text);

    // Whole lines the text area shows, and columns of characters it shows.
    int32_t page() const;
    int32_t columns() const;
    int32_t vertical_max() const;   // 0 to count - page - 1, or 0
    int32_t horizontal_max() const; // 0 to longest - columns + 1, or 0

    // Scroll by n lines or characters, clamped to the ranges; return whether anything moved.
    bool scroll_lines(int32_t n);
    bool scroll_columns(int32_t n);
    // After a resize: pull the positions back into the new ranges.
    void clamp_positions();

  private:
    void open_line();
};
