/*
 * Splits configuration and world text into words, numbers and object addresses. TokenReader walks
 * a string_view whose characters must outlive it; the word and line reads skip blanks, take
 * characters through get and hand the delimiter back with unget, so the next read and the line
 * count start from the right place. Numbers go another way: number_text copies the run at pos_ for
 * the C conversions, and pos_ then moves by as much as they used. parse_object_address works on a
 * finished word and needs no reader.
 */
#include "world/tokens.h"

#include "base/trace.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Decimal digits only, nothing else; false for an empty text or a value above 32 bits.
bool parse_unsigned(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v far below the 64-bit limit, however long the text is:
        // 4294967295 passes, 4294967296 stops here.
        if (v > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// An optional sign and decimal digits, nothing else, within 32 bits.
bool parse_signed(std::string_view text, int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    uint32_t magnitude;
    if (!parse_unsigned(text, magnitude)) return false;
    // The magnitude may reach 4294967295, so the sign is applied in 64 bits. That admits
    // -2147483648 while refusing 2147483648.
    int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}
} // namespace

// Text outside the brackets is ignored, so door[7] reads like [7]. The address is reset first, but
// a failure further on may leave some fields filled; use it only after true.
bool parse_object_address(std::string_view word, ObjectAddress& address) {
    address = ObjectAddress{};
    size_t open = word.find('[');
    if (open == std::string_view::npos) return false;
    size_t close = word.find(']', open + 1);
    if (close == std::string_view::npos || close == open + 1) return false;
    std::string_view text = word.substr(open + 1, close - open - 1);

    if (text.find(':') == std::string_view::npos) {
        if (!parse_signed(text, address.index)) return false;
        address.fields = 1;
        return true;
    }

    // Fields are cut at ':'; a run of several ':' is one separator.
    std::string_view fields[4];
    // Separators, not fields, choose the form below. For h:5::3:door the cuts give h, 5, 3 and
    // door with three separators, hence the four-field form.
    int separators = 0;
    size_t start = 0;
    int count = 0;
    while (true) {
        size_t colon = text.find(':', start);
        std::string_view field = text.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (count < 4) fields[count] = field;
        ++count;
        if (colon == std::string_view::npos) break;
        ++separators;
        start = text.find_first_not_of(':', colon);
        // A trailing colon leaves an empty last field: 3: yields 3 and an empty name, which is
        // refused at the end.
        if (start == std::string_view::npos) {
            if (count < 4) fields[count] = std::string_view();
            ++count;
            break;
        }
    }

    std::string_view room_text, name_text;
    if (separators >= 2) {
        if (fields[0].empty()) return false;
        address.host = std::string(fields[0]);
        if (address.host == "WORLD") {
            address.world = std::string(fields[1]);
        } else if (!parse_signed(fields[1], address.port)) {
            return false;
        }
        room_text = fields[2];
        name_text = fields[3];
        address.fields = 4;
    } else {
        room_text = fields[0];
        name_text = fields[1];
        address.fields = 2;
    }
    if (!parse_unsigned(room_text, address.room)) return false;
    if (name_text.empty()) return false;
    address.name = std::string(name_text);
    return true;
}

int TokenReader::get() {
    // Remembering the start lets unget step back over both characters of a carriage return and
    // line feed pair.
    last_pos_ = pos_;
    if (pos_ >= text_.size()) {
        last_char_ = END_OF_TEXT;
        return END_OF_TEXT;
    }
    char c = text_[pos_++];
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') c = text_[pos_++];
    if (c == '\n') ++line_number_;
    // Goes through unsigned char, so that byte 0xFF cannot be taken for END_OF_TEXT, which is -1.
    last_char_ = static_cast<unsigned char>(c);
    return last_char_;
}

void TokenReader::unget() {
    if (last_char_ == END_OF_TEXT) return;
    if (last_char_ == '\n') --line_number_;
    pos_ = last_pos_;
    // Only one step back is possible: a second unget finds END_OF_TEXT and does nothing.
    last_char_ = END_OF_TEXT;
}

int TokenReader::peek() {
    if (pos_ >= text_.size()) return END_OF_TEXT;
    char c = text_[pos_];
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') c = '\n';
    return static_cast<unsigned char>(c);
}

int TokenReader::skip_blanks() {
    while (true) {
        int c = get();
        if (c == ';') {
            do
                c = get();
            while (c != '\n' && c != END_OF_TEXT);
            if (c == END_OF_TEXT) return END_OF_TEXT;
            continue;
        }
        if (!is_blank(c)) return c;
    }
}

ReadStatus TokenReader::read_word(std::string& word) {
    word.clear();
    int c = skip_blanks();
    if (c == END_OF_TEXT) return ReadStatus::end_of_file;
    // A semicolon inside a word belongs to it; it starts a comment only where skip_blanks meets
    // it.
    while (c != END_OF_TEXT && !is_blank(c)) {
        if (word.size() == MAX_WORD_LENGTH) return ReadStatus::error;
        word.push_back(static_cast<char>(c));
        c = get();
    }
    unget();
    return ReadStatus::ok;
}

// Unlike a word, the text keeps inner and trailing blanks and ends at a semicolon, which is pushed
// back for the next skip_blanks to drop with its comment. Leading line feeds are skipped too, so
// the text may come from a later line.
ReadStatus TokenReader::read_rest_of_line(std::string& text) {
    text.clear();
    int c = skip_blanks();
    if (c == END_OF_TEXT) return ReadStatus::end_of_file;
    while (c != END_OF_TEXT && c != ';' && c != '\n') {
        if (text.size() == MAX_WORD_LENGTH) return ReadStatus::error;
        text.push_back(static_cast<char>(c));
        c = get();
    }
    unget();
    return ReadStatus::ok;
}

std::string TokenReader::number_text() const {
    // The conversion must see the whole run: cut short, one number would be read as two.
    size_t n = 0;
    for (size_t i = pos_; i < text_.size(); ++i) {
        char c = text_[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '\0') break;
        ++n;
    }
    return std::string(text_.substr(pos_, n));
}

ReadStatus TokenReader::read_fixed(fixed& value) {
    int c = skip_blanks();
    if (c == END_OF_TEXT) return ReadStatus::end_of_file;
    unget();
    const std::string text = number_text();
    const char* run = text.c_str();
    char* end = nullptr;
    double d = std::strtod(run, &end);
    if (end == run) return ReadStatus::error;
    // Only the converted part is consumed, so 1.5abc leaves abc for the next read. The run holds
    // no line feed, so line_number_ needs no change.
    pos_ += static_cast<size_t>(end - run);
    last_char_ = END_OF_TEXT;
    value = to_fixed(d);
    return ReadStatus::ok;
}

ReadStatus TokenReader::read_int(int32_t& value) {
    int c = skip_blanks();
    if (c == END_OF_TEXT) return ReadStatus::end_of_file;
    unget();
    const std::string text = number_text();
    const char* run = text.c_str();
    char* end = nullptr;
    // Base 10 stops at a decimal point: 12.7 gives 12 and leaves .7 unread.
    long v = std::strtol(run, &end, 10);
    if (end == run) return ReadStatus::error;
    pos_ += static_cast<size_t>(end - run);
    last_char_ = END_OF_TEXT;
    // Out-of-range values saturate rather than wrap.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<int32_t>(v);
    return ReadStatus::ok;
}

bool TokenReader::read_address(ObjectAddress& address) {
    std::string word;
    if (read_word(word) != ReadStatus::ok) return false;
    return parse_object_address(word, address);
}

void TokenReader::warn(const char* message) const {
    trace_printf("Warning in file %s (line %d): %s\n", path_.c_str(), line_number_, message);
}

bool read_text_file(const std::string& path, std::string& text) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file succeeds with an empty text.
    return !file.bad();
}
