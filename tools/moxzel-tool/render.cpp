// render: moxzel-tool render WORLD OUT.png [-w W] [-h H] [--at X Y ANGLE], one frame of a world.
#include "command.h"

#include "base/trace.h"
#include "render/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
const char USAGE[] = "Usage: moxzel-tool render WORLD OUT.png [-w W] [-h H] [--at X Y ANGLE]\n";

// Takes the whole string or nothing: "12x" and "" fail, and value is left untouched on failure.
bool parse_int(const char* text, int32_t& value) {
    // strtol reports overflow through errno but never clears it, so an older error would otherwise
    // look like a bad number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Where long has 64 bits, 3000000000 parses without an error, so the range is tested before
    // narrowing.
    if (errno || end == text || *end || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Unlike parse_int, this writes value even when it fails. strtod accepts "inf" and "nan"; the
// isfinite test refuses them.
bool parse_double(const char* text, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return !errno && end != text && !*end && std::isfinite(value);
}

// Both paths come first, then options in any order, a repeated one overriding the earlier. False
// may leave request half filled, so the caller must drop it.
bool parse_arguments(int argc, char** argv, SnapshotRequest& request) {
    if (argc < 3) return false;
    request.world_path = argv[1];
    request.png_path = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-w" && i + 1 < argc) {
            if (!parse_int(argv[++i], request.width)) return false;
        } else if (option == "-h" && i + 1 < argc) {
            if (!parse_int(argv[++i], request.height)) return false;
        } else if (option == "--at" && i + 3 < argc) {
            if (!parse_double(argv[i + 1], request.x) || !parse_double(argv[i + 2], request.y) ||
                !parse_double(argv[i + 3], request.angle))
                return false;
            request.place_given = true;
            // With --at at index 3, its values are 4 to 6; i becomes 6 and the loop moves on to 7.
            i += 3;
        } else {
            // An option short of its values also lands here, since its bounds test failed above.
            return false;
        }
    }
    return true;
}

int run_render(int argc, char** argv) {
    SnapshotRequest request;
    if (!parse_arguments(argc, argv, request)) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    set_trace_observer(
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    const int status = render_world_snapshot(request);
    set_trace_observer({});
    std::fflush(stdout);
    return status;
}

const ToolCommandRegistrar registrar{{"render", "render WORLD OUT.png [-w W] [-h H] [--at X Y A]",
                                      "render one frame of a world file to a PNG", run_render}};
} // namespace
