// options: the client's command line, read into a plain record.
#pragma once

#include <optional>
#include <string>

// Values the command line can set; defaults are those of a start without arguments.
struct ClientOptions {
    int width = 320;
    int height = 200;
    bool double_size = false;
    std::string start_world_name; // -c; empty: start in the home world
    std::string config_name;      // -i; empty means ".moxzelrc"
    double input_interval = 0.1;  // -s n gives 1/n seconds
};

// The largest -w or -h the display accepts; larger framebuffers only exhaust memory.
inline constexpr int MAX_VIEW_SIZE = 4096;

struct OptionsResult {
    ClientOptions options;
    std::optional<std::string> error; // why the command line was refused
};

// Scans argv from index 1. An argument beginning with '-' is an option chosen by its second
// character (the rest is ignored: -width is -w); a value is the whole next argument.
OptionsResult parse_client_options(int argc, const char* const* argv);

// Writes the usage line to the trace and to standard error, and ends with status 1.
[[noreturn]] void usage(const char* program_name);
