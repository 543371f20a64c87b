#include "shell/options.h"

#include "display/trace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The usual decimal conversion that stops at the first non-digit; values beyond the int
// range saturate instead of being undefined.
int read_decimal(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::optional<std::string> check_size(const char* what, const char* text) {
    int v = read_decimal(text);
    if (v >= 1 && v <= MAX_VIEW_SIZE) return std::nullopt;
    return std::string(what) + " '" + text + "' is not between 1 and " +
           std::to_string(MAX_VIEW_SIZE);
}

} // namespace

OptionsResult parse_client_options(int argc, const char* const* argv) {
    OptionsResult result;
    ClientOptions& o = result.options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A stray word is most likely a mistyped option; saying so beats ignoring it.
        if (arg[0] != '-') {
            result.error = std::string("unexpected argument '") + arg + "'";
            return result;
        }
        char option = arg[1];
        if (option == 'b') {
            o.double_size = true;
            continue;
        }
        if (option != 'c' && option != 'h' && option != 'i' && option != 's' && option != 'w') {
            result.error = std::string("unknown option '") + arg + "'";
            return result;
        }
        if (i + 1 >= argc) {
            result.error = std::string("option '") + arg + "' needs a value";
            return result;
        }
        const char* value = argv[++i];
        switch (option) {
        case 'c':
            o.start_world_name = value;
            break;
        case 'i':
            o.config_name = value;
            break;
        case 's': {
            int n = read_decimal(value);
            o.input_interval = n == 0 ? 0.1 : 1.0 / n;
            break;
        }
        case 'w':
        case 'h': {
            // Sizes that cannot be drawn are refused here rather than failing in the display.
            auto error = check_size(option == 'w' ? "width" : "height", value);
            if (error) {
                result.error = error;
                return result;
            }
            (option == 'w' ? o.width : o.height) = read_decimal(value);
            break;
        }
        }
    }
    return result;
}

void usage(const char* program_name) {
    // Only three options are named, as the line has always read.
    trace_printf("Usage: %s [-b] [-w width] [-h height]\n", program_name);
    std::fprintf(stderr, "Usage: %s [-b] [-w width] [-h height]\n", program_name);
    std::exit(1);
}
