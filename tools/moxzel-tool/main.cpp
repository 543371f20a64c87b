// moxzel-tool: companion command for world builders.
#include "command.h"

#include "rooms/world_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The list is a function-local static because registrars in other files call in during static
// initialisation, whose order across files is unspecified; whichever comes first builds the
// vector.
std::vector<ToolCommand>& tool_commands() {
    static std::vector<ToolCommand> commands;
    return commands;
}

void print_help(FILE* out) {
    std::fputs("Usage: moxzel-tool COMMAND [ARGS...]\n\nCommands:\n", out);
    // Sorting works on a copy, so the registered list keeps its order.
    auto commands = tool_commands();
    std::sort(commands.begin(), commands.end(), [](const ToolCommand& a, const ToolCommand& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    // Help is handled in main and never registered, so its row is printed by hand, above the
    // sorted ones.
    std::fprintf(out, "  %-34s %s\n", "--help", "show this list");
    for (const ToolCommand& c : commands)
        std::fprintf(out, "  %-34s %s\n", c.synopsis, c.summary);
}
} // namespace

void register_tool_command(ToolCommand command) {
    tool_commands().push_back(std::move(command));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        print_help(stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help(stdout);
        return 0;
    }
    // The commands that read world files make worlds as the client does; none of them fetches.
    install_world_hooks();
    // Dropping the program name makes argv[0] the subcommand: "moxzel-tool check a" reaches run
    // with argc 2.
    for (const ToolCommand& c : tool_commands())
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "moxzel-tool: unknown command '%s'\n\n", argv[1]);
    print_help(stderr);
    return 1;
}
