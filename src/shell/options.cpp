/*
 * Turns the command line into a set of options, a help request or an error text. The parser prints
 * nothing and does not exit, so it can run before any display exists and be run again later. usage
 * and print_help do the printing and end the process, with status 1 and 0. Both take their first
 * line from usage_line, so a new option belongs there as well as in the parser.
 */
#include "shell/options.h"

#include "display/trace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The usual decimal conversion that stops at the first non-digit; values beyond the int
// range saturate instead of being undefined.
int read_decimal(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    // strtol already clamps to the range of long; these tests matter where long is wider than int.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::optional<std::string> check_size(const char* what, const char* text) {
    // Text without a leading number reads as 0 and fails the range test, while "640x" passes as
    // 640.
    int v = read_decimal(text);
    if (v >= 1 && v <= MAX_VIEW_SIZE) return std::nullopt;
    return std::string(what) + " '" + text + "' is not between 1 and " +
           std::to_string(MAX_VIEW_SIZE);
}

// -f takes only a whole decimal number: a typo must not silently lift or tighten the cap.
std::optional<std::string> read_frame_cap(const char* text, int& cap) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // The first-character test refuses what strtol would let through: an empty text, leading
    // blanks and a sign. That also means v cannot be negative here. The end test catches "60fps".
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || v > MAX_FRAME_CAP)
        return std::string("frame rate '") + text + "' is not a number from 0 to " +
               std::to_string(MAX_FRAME_CAP);
    cap = static_cast<int>(v);
    return std::nullopt;
}

} // namespace

// Arguments are taken in order, so a repeated option keeps its last value. The first error or help
// request ends the scan: an error ahead of --help is reported instead of the help.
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
        if (option == '?' || std::strcmp(arg, "--help") == 0) {
            result.help = true;
            return result;
        }
        if (option == 'b') {
            o.double_size = true;
            continue;
        }
        // strchr also finds the terminating zero, so a lone "-" needs its own test. The letters
        // must match the cases of the switch below, which has no default.
        if (option == '\0' || !std::strchr("cfhisw", option)) {
            result.error = std::string("unknown option '") + arg + "'";
            return result;
        }
        if (i + 1 >= argc) {
            result.error = std::string("option '") + arg + "' needs a value";
            return result;
        }
        // Stepping i here consumes the value, so it may itself begin with a dash: "-c -b" names a
        // world "-b".
        const char* value = argv[++i];
        switch (option) {
        case 'c':
            o.start_world_name = value;
            break;
        case 'i':
            o.config_name = value;
            break;
        case 'f':
            // Assigns and tests in one step; an empty optional means the cap was accepted.
            if ((result.error = read_frame_cap(value, o.frame_cap))) return result;
            break;
        case 's': {
            // Samples a second become seconds between samples: 50 gives 0.02. Text without a
            // number reads as 0 and gets the default 0.1.
            int n = read_decimal(value);
            // A negative rate would make every frame a sample, the walk as fast as the frames.
            o.input_interval = n <= 0 ? 0.1 : 1.0 / n;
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

std::string usage_line(const char* program_name) {
    return std::string("Usage: ") + program_name +
           " [-b] [-w width] [-h height] [-c world] [-i config] [-s samples] [-f fps] [--help]";
}

// Does not return, and client_options relies on that: its next step uses the parsed options.
void usage(const char* program_name) {
    const std::string line = usage_line(program_name);
    trace_printf("%s\n", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(1);
}

// Only the default frame cap is filled in from its constant. The other defaults and the size
// limits are written out in the text and must be changed by hand along with the code.
void print_help(const char* program_name) {
    std::printf("%s\n\n"
                "  -b            double-size window: each pixel shown as a 2 x 2 block\n"
                "  -w width      width of the view in pixels (default 320; 1 to 4096)\n"
                "  -h height     height of the view in pixels (default 200; 1 to 4096)\n"
                "  -c world      start in this world of the world list, not the home world\n"
                "  -i config     configuration file in the installation directory\n"
                "                (default .moxzelrc)\n"
                "  -s samples    keyboard samples a second (default 10)\n"
                "  -f fps        at most this many frames a second (default %d; 0: no cap)\n"
                "  --help, -?    show this help and exit\n\n"
                "Keys in the 3D window: arrows walk and turn, Alt+Left/Right steps sideways,\n"
                "Shift doubles, q quits, d disconnects, x shows the position, n/p next or\n"
                "previous world, F11 or Alt+Enter fullscreen, F12 screenshot.\n\n"
                "The installation directory is $MOXZEL_DIR when set.\n",
                usage_line(program_name).c_str(), DEFAULT_FRAME_CAP);
    std::fflush(stdout);
    std::exit(0);
}
