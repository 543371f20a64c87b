// wire: the graphics-protocol lines as the server cuts, reads and writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest line a client keeps: its receive buffer holds 65536 bytes with the line feed.
inline constexpr size_t MAX_LINE_BYTES = 65535;

// Received bytes cut into lines the way the client cuts the server's: a line feed ends a line,
// a carriage return ends its text and the bytes up to the line feed are dropped.
class LineCutter {
  public:
    explicit LineCutter(size_t max_line = MAX_LINE_BYTES) : max_line_(max_line) {}

    void append(std::string_view bytes) { pending_.append(bytes); }
    // The next complete line without its terminators; false when none is complete yet.
    bool next_line(std::string& line);
    // An unfinished line is already longer than any line may be.
    bool overflowed() const;
    size_t buffered() const { return pending_.size() - start_; }
    size_t capacity() const { return pending_.capacity(); }

  private:
    std::string pending_;
    size_t start_ = 0;
    size_t max_line_;
};

// A world value as a wire number: x 65536, truncated toward zero, held to 32 bits.
int32_t to_wire(double value);
inline double from_wire(int32_t value) {
    return value / 65536.0;
}

// A description file as it travels in an "oc" line: line breaks become '|', backslashes are
// escaped (the client's splitter removes one level), carriage returns and leading blank lines
// go (the client keeps a '|' that starts the text as a character). Empty when the text cannot
// travel: a NUL byte, or an encoded text that would not fit in a line. `problem` gets a note
// for the operator (also for a '|' in the file, which the client will read as a line break).
std::optional<std::string> encode_description(std::string_view file, std::string& problem);

// "oc OBJECT 0 0 1 TYPE[ TEXT]": an object, room or exit description.
std::string make_description_line(uint32_t object, std::string_view type, const std::string* text);
