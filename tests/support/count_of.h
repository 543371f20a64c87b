// count_of: how often a text (a trace, say) holds a needle; faults must be traced once.
#pragma once

#include <string>

inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
