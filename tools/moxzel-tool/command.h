// command: subcommands of moxzel-tool register themselves here, one file each.
#pragma once

#include <functional>
#include <string>

struct ToolCommand {
    const char* name;
    const char* synopsis; // "decode IMAGE OUT.pam", shown by --help
    const char* summary;  // one line of what it does
    std::function<int(int argc, char** argv)> run; // argv[0] is the subcommand's name
};

// Adds a subcommand; used through a static ToolCommandRegistrar in the subcommand's file.
void register_tool_command(ToolCommand command);

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(ToolCommand command) { register_tool_command(std::move(command)); }
};
