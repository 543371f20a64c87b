// gprot_split: cutting a received line into its command word and arguments.
#include "net/gprot.h"

#include <cctype>
#include <cstdint>

namespace {

size_t skip_spaces(std::string_view text, size_t pos) {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return pos;
}

// One argument up to an unquoted space; quotes (when honoured) and backslashes are dropped,
// a backslash keeping the character after it.
std::string take_argument(std::string_view text, size_t& pos, bool quotes) {
    std::string arg;
    bool in_quotes = false;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == ' ' && !in_quotes) break;
        ++pos;
        if (c == '"' && quotes) {
            in_quotes = !in_quotes;
        } else if (c == '\\') {
            if (pos < text.size()) arg += text[pos++];
        } else {
            arg += c;
        }
    }
    return arg;
}

// Reads a sign and digits after optional white space; false unless the whole text is used.
bool parse_decimal(const std::string& text, bool& negative, uint64_t& magnitude, bool& overflow) {
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    size_t first_digit = pos;
    magnitude = 0;
    overflow = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (magnitude > UINT32_MAX)
            overflow = true;
        else
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    if (magnitude > UINT32_MAX) overflow = true;
    return pos > first_digit && pos == text.size();
}

} // namespace

GPROT_ERR gprot_split_command(std::string_view line, GprotArgs& argv, std::string& word) {
    argv.clear();
    word.clear();
    size_t pos = skip_spaces(line, 0);
    while (pos < line.size() && line[pos] != ' ') {
        char c = line[pos++];
        if (c == '\\') {
            if (pos < line.size()) word += line[pos++];
        } else {
            word += c;
        }
    }
    pos = skip_spaces(line, pos);
    if (word.size() > GPROT_MAX_WORD) return GPROT_WORD_TOO_LONG;
    std::string_view rest = line.substr(pos);
    if (word == "oc")
        gprot_split_oc(rest, argv);
    else
        gprot_split_args(rest, argv, GPROT_MAX_ARGS);
    return GPROT_DONE;
}

void gprot_split_args(std::string_view text, GprotArgs& argv, int max) {
    argv.clear();
    if (max > GPROT_MAX_ARGS) max = GPROT_MAX_ARGS;
    size_t pos = skip_spaces(text, 0);
    while (static_cast<int>(argv.size()) < max && pos < text.size()) {
        if (static_cast<int>(argv.size()) == max - 1) {
            // The last allowed argument is the rest of the text as it stands.
            argv.emplace_back(text.substr(pos));
            break;
        }
        std::string arg = take_argument(text, pos, true);
        pos = skip_spaces(text, pos);
        argv.push_back(std::move(arg));
    }
}

void gprot_split_oc(std::string_view text, GprotArgs& argv) {
    argv.clear();
    size_t pos = skip_spaces(text, 0);
    while (pos < text.size() && argv.size() < 4) {
        std::string arg = take_argument(text, pos, false);
        pos = skip_spaces(text, pos);
        argv.push_back(std::move(arg));
    }
    if (pos < text.size()) {
        // The description: the rest of the line with its spaces, backslash escapes removed.
        std::string arg;
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '\\') {
                if (pos < text.size()) arg += text[pos++];
            } else {
                arg += c;
            }
        }
        argv.push_back(std::move(arg));
    }
}

bool gprot_parse_unsigned(const std::string& text, uint32_t& value) {
    bool negative, overflow;
    uint64_t magnitude;
    if (!parse_decimal(text, negative, magnitude, overflow)) return false;
    // As a 32-bit strtoul: too large gives the limit; a minus sign negates modulo 2^32.
    if (overflow)
        value = UINT32_MAX;
    else
        value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                         : static_cast<uint32_t>(magnitude);
    return true;
}

bool gprot_parse_signed(const std::string& text, int32_t& value) {
    bool negative, overflow;
    uint64_t magnitude;
    if (!parse_decimal(text, negative, magnitude, overflow)) return false;
    if (negative)
        value = overflow || magnitude > 2147483648u
                    ? INT32_MIN
                    : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    else
        value = overflow || magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    return true;
}
