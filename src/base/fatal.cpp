#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
FatalHooks fatal_hooks;
bool in_fatal = false;
} // namespace

void set_fatal_hooks(FatalHooks hooks) {
    fatal_hooks = std::move(hooks);
}

void fatal_error(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates longer messages at the buffer's end.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    std::fprintf(stderr, "Fatal Error: %s\n", text);
    std::fflush(stderr);
    // A fault inside the release or the box must not recurse back into here.
    if (!in_fatal) {
        in_fatal = true;
        if (fatal_hooks.release) fatal_hooks.release();
        if (fatal_hooks.show) fatal_hooks.show(text);
    }
    std::exit(1);
}
