// percent: %XX escapes for the parts of a URL that come from outside.
#pragma once

#include <string>
#include <string_view>

// Every byte of text but the unreserved ones (letters, digits, "-._~") and those in `kept`
// becomes %XX, so that the text names only itself wherever it goes in a URL.
inline std::string percent_encode(std::string_view text, std::string_view kept = {}) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved || (c != 0 && kept.find(static_cast<char>(c)) != kept.npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}
