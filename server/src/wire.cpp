/*
 * Frames incoming bytes into lines and formats what goes out: world values as fixed-point integers
 * and description files as one-line text. A LineCutter holds received bytes between calls, with
 * start_ marking how far next_line() has handed them out. Description text passes through
 * encode_description() first, since make_description_line() escapes nothing itself.
 */
#include "wire.h"

#include <cmath>
#include <limits>

bool LineCutter::next_line(std::string& line) {
    size_t lf = pending_.find('\n', start_);
    if (lf == std::string::npos) {
        if (start_ > 0 && start_ == pending_.size()) {
            pending_.clear();
            start_ = 0;
        }
        return false;
    }
    std::string_view text = std::string_view(pending_).substr(start_, lf - start_);
    // The text is copied out before the erase below, because the view points into pending_. "ab",
    // a carriage return, "cd" and a line feed give "ab".
    line.assign(text.substr(0, text.find('\r')));
    start_ = lf + 1;
    // Consumed bytes are erased only once they pass 64 KiB or half the buffer, so short lines
    // don't each shift the rest.
    if (start_ >= 65536 || start_ * 2 > pending_.size()) {
        pending_.erase(0, start_);
        start_ = 0;
    }
    return true;
}

bool LineCutter::overflowed() const {
    return pending_.find('\n', start_) == std::string::npos && buffered() > max_line_;
}

int32_t to_wire(double value) {
    double scaled = std::trunc(value * 65536.0);
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

std::optional<std::string> encode_description(std::string_view file, std::string& problem) {
    problem.clear();
    std::string text;
    text.reserve(file.size() + 16);
    bool at_start = true;
    for (size_t i = 0; i < file.size(); ++i) {
        char c = file[i];
        if (c == '\0') {
            problem = "holds a NUL byte and cannot be sent";
            return std::nullopt;
        }
        if (c == '\r') {
            if (i + 1 < file.size() && file[i + 1] == '\n') continue;
            c = '\n';
        }
        // A break before any text is dropped and leaves at_start set, so leading blank lines
        // vanish.
        if (c == '\n') {
            if (!at_start) text.push_back('|');
            continue;
        }
        // The client drops the spaces before the text; after a line of only spaces, the '|'
        // that would then begin it would stay a character.
        if (c == ' ' && at_start) continue;
        at_start = false;
        if (c == '|' && problem.empty())
            problem = "holds a '|', which the client reads as a line break";
        if (c == '\\') text.push_back('\\');
        text.push_back(c);
    }
    // "oc", four numbers of up to 10 digits, the type and the spaces around them.
    constexpr size_t room_for_the_rest = 64;
    // Measured after escaping, so doubled backslashes count: at most 65471 encoded bytes pass.
    if (text.size() + room_for_the_rest > MAX_LINE_BYTES) {
        problem = "is too long to travel in one line";
        return std::nullopt;
    }
    return text;
}

std::string make_description_line(uint32_t object, std::string_view type, const std::string* text) {
    std::string line = "oc " + std::to_string(object) + " 0 0 1 ";
    line += type;
    if (text && !text->empty()) {
        line += ' ';
        line += *text;
    }
    return line;
}
