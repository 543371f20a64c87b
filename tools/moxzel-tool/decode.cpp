// decode: moxzel-tool decode IMAGE OUT.pam, the client's own image readers on one file.
#include "command.h"

#include "base/trace.h"
#include "image/pam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

int run_decode(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: moxzel-tool decode IMAGE OUT.pam\n", stderr);
        return 1;
    }
    // The readers would report a file that is not there as a texture they could not open.
    if (FILE* image = std::fopen(argv[1], "rb")) {
        std::fclose(image);
    } else {
        std::fprintf(stderr, "moxzel-tool decode: cannot open %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    // The readers' trace lines, and a failure's report, are the command's output.
    set_trace_observer(
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    int status = decode_image_to_pam(argv[1], argv[2]);
    set_trace_observer({});
    std::fflush(stdout);
    return status;
}

const ToolCommandRegistrar registrar{
    {"decode", "decode IMAGE OUT.pam", "decode a GIF or PPM picture to a PAM file", run_decode}};

} // namespace
