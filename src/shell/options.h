// options: the client's command line, read into a plain record.
#pragma once

#include <optional>
#include <string>

// Smooth on common displays, at a small share of the work of an uncapped loop.
inline constexpr int DEFAULT_FRAME_CAP = 120;
// The largest -f; beyond it a cap is no cap at all.
inline constexpr int MAX_FRAME_CAP = 10000;

// Values the command line can set; defaults are those of a start without arguments.
struct ClientOptions {
    int width = 320;
    int height = 200;
    bool double_size = false;
    std::string start_world_name;      // -c; empty: start in the home world
    std::string config_name;           // -i; empty means ".moxzelrc"
    double input_interval = 0.1;       // -s n gives 1/n seconds
    int frame_cap = DEFAULT_FRAME_CAP; // -f: most frames a second, 0 for no cap
};

// The largest -w or -h the display accepts; larger framebuffers only exhaust memory.
inline constexpr int MAX_VIEW_SIZE = 4096;

struct OptionsResult {
    ClientOptions options;
    std::optional<std::string> error; // why the command line was refused
    bool help = false;                // --help or -? came before any error
};

// Scans argv from index 1. An argument beginning with '-' is an option chosen by its second
// character (the rest is ignored: -width is -w); a value is the whole next argument.
// "--help" and "-?" ask for the help text.
OptionsResult parse_client_options(int argc, const char* const* argv);

// The one-line synopsis naming every option, without a line end.
std::string usage_line(const char* program_name);

// Writes the usage line to the trace and to standard error, and ends with status 1.
[[noreturn]] void usage(const char* program_name);

// Writes the usage line and what each option and key does to standard output, and ends with
// status 0.
[[noreturn]] void print_help(const char* program_name);
