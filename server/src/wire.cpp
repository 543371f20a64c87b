#include "wire.h"

#include <cctype>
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
    line.assign(text.substr(0, text.find('\r')));
    start_ = lf + 1;
    if (start_ >= 65536 || start_ * 2 > pending_.size()) {
        pending_.erase(0, start_);
        start_ = 0;
    }
    return true;
}

bool LineCutter::overflowed() const {
    return pending_.find('\n', start_) == std::string::npos && buffered() > max_line_;
}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        size_t begin = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        if (pos > begin) words.emplace_back(line.substr(begin, pos - begin));
    }
    return words;
}

namespace {
// Sign and digits after optional white space; false unless the whole text is used.
bool parse_decimal(const std::string& text, bool& negative, uint64_t& magnitude) {
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    size_t first = pos;
    magnitude = 0;
    constexpr uint64_t cap = uint64_t{1} << 33; // anything above 32 bits is "too large"
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        magnitude = std::min(cap, magnitude * 10 + static_cast<uint64_t>(text[pos] - '0'));
        ++pos;
    }
    return pos > first && pos == text.size();
}
} // namespace

bool parse_unsigned(const std::string& text, uint32_t& value) {
    bool negative;
    uint64_t magnitude;
    if (!parse_decimal(text, negative, magnitude) || negative) return false;
    value = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(magnitude);
    return true;
}

bool parse_signed(const std::string& text, int32_t& value) {
    bool negative;
    uint64_t magnitude;
    if (!parse_decimal(text, negative, magnitude)) return false;
    int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t to_wire(double value) {
    double scaled = std::trunc(value * 65536.0);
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
        if (c == '\n') {
            if (!at_start) text.push_back('|');
            continue;
        }
        at_start = false;
        if (c == '|' && problem.empty())
            problem = "holds a '|', which the client reads as a line break";
        if (c == '\\') text.push_back('\\');
        text.push_back(c);
    }
    // "oc", four numbers of up to 10 digits, the type and the spaces around them.
    constexpr size_t room_for_the_rest = 64;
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
