// moxzel-tool check FILE: reads a world file as the client reads its home world.
#include "command.h"

#include "world/check_world.h"

#include <cstdio>

namespace {
ToolCommandRegistrar check_command({
    "check",
    "check FILE",
    "read a world file as the home world is read; 0 when accepted",
    [](int argc, char** argv) {
        if (argc != 2) {
            std::fprintf(stderr, "Usage: moxzel-tool check FILE\n");
            return 1;
        }
        return check_world_file(argv[1], stdout);
    },
});
} // namespace
