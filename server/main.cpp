// moxzel-server: serves one world to moxzel clients, and its pictures to their mirror fetches.
#include "mirror.h"
#include "robots.h"
#include "server_loop.h"
#include "world_files.h"
#include "world_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A signal handler gets no context argument, so it finds the loop here. Non-null from just before
// the handlers are installed until run() has returned.
ServerLoop* the_loop = nullptr;

void on_signal(int) {
    if (the_loop) the_loop->stop();
}

[[noreturn]] void usage() {
    std::fputs(
        "Usage: moxzel-server WORLD_DIR [options]\n"
        "  --port N                     graphics-protocol port (11111; 0 picks a free one)\n"
        "  --http-port N                picture mirror port (11180; 0 picks a free one)\n"
        "  --bind ADDR                  IPv4 address to listen on (127.0.0.1)\n"
        "  --max-connections N          connections in all (1000)\n"
        "  --connections-per-address N  connections from one client address (32)\n"
        "  --logins-per-address N       password checks waiting or running for one\n"
        "                               client address (4)\n"
        "  --login-queue N              password checks waiting in all (256)\n"
        "  --silent-seconds S           a connection that sends nothing is closed (5)\n"
        "  --login-seconds S            a connection that has not logged in is closed (30)\n",
        stderr);
    std::fputs(mirror_usage, stderr);
    std::exit(2);
}

// strtoul gives 0 for empty text and wraps a negative number instead of refusing it, so both are
// tested by hand. The end must be the terminator, which refuses "80x". An overflow yields
// ULONG_MAX, above each upper limit passed in this program.
unsigned long number_value(const char* text, unsigned long low, unsigned long high) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *text == '-' || *end || v < low || v > high) usage();
    return v;
}

uint16_t port_value(const char* text) {
    return static_cast<uint16_t>(number_value(text, 0, 65535));
}

// Takes seconds and returns milliseconds, so "2.5" becomes 2500. Writing !(v > 0) instead of v <=
// 0 also refuses NaN, for which every such comparison is false; the upper limit refuses infinity.
double seconds_value(const char* text) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || *end || !(v > 0) || v > 86400) usage();
    return v * 1000;
}

} // namespace

int main(int argc, char** argv) {
    std::string world_dir;
    LoopSettings loop_settings;
    WorldServerSettings server_settings;
    uint16_t http_port = 11180;
    constexpr unsigned long many = 1000000;
    MirrorSettings mirror_settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        // Reading argv[i + 1] is valid even for the last argument, since argv[argc] is a null
        // pointer; the function is then handed that null.
        OptionTaken mirror_option = take_mirror_option(arg, argv[i + 1], mirror_settings);
        if (mirror_option == OptionTaken::Bad) usage();
        // A mirror option that was taken has used the next argument as its value, so that one is
        // skipped. One of the options below without its value fails has_value, begins with '-',
        // and so ends in usage().
        if (mirror_option == OptionTaken::Yes)
            ++i;
        else if (arg == "--port" && has_value)
            loop_settings.port = port_value(argv[++i]);
        else if (arg == "--http-port" && has_value)
            http_port = port_value(argv[++i]);
        else if (arg == "--bind" && has_value)
            loop_settings.bind = argv[++i];
        else if (arg == "--max-connections" && has_value)
            loop_settings.max_connections = number_value(argv[++i], 1, many);
        else if (arg == "--connections-per-address" && has_value)
            loop_settings.connections_per_address = number_value(argv[++i], 1, many);
        else if (arg == "--logins-per-address" && has_value)
            loop_settings.logins.per_address = number_value(argv[++i], 1, many);
        else if (arg == "--login-queue" && has_value)
            loop_settings.logins.queue = number_value(argv[++i], 1, many);
        else if (arg == "--silent-seconds" && has_value)
            loop_settings.silent_ms = seconds_value(argv[++i]);
        else if (arg == "--login-seconds" && has_value)
            server_settings.login_timeout_ms = seconds_value(argv[++i]);
        else if (arg.size() > 0 && arg[0] != '-' && world_dir.empty())
            world_dir = arg;
        else
            usage();
    }
    if (world_dir.empty()) usage();

    WorldFiles world;
    std::vector<std::string> warnings;
    std::string error;
    bool read = read_world_files(world_dir, world, warnings, error);
    // Printed before the result is tested, so the warnings also show when reading failed.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "moxzel-server: warning: %s\n", w.c_str());
    std::vector<RobotEntry> robots;
    // Serves to refuse a malformed file at the start, for the warnings below and for the count;
    // the WorldServer is not given this book.
    AccountBook accounts;
    // The tests stop at the first failure, so error holds the message of the reader that failed.
    if (!read || !read_robots(world.robots, robots, error) ||
        !read_accounts(world.accounts, accounts, error)) {
        std::fprintf(stderr, "moxzel-server: %s\n", error.c_str());
        return 1;
    }
    // A clash does not stop the start. add_account avoids the robots' numbers for new accounts,
    // but a robot added later can still take a number an account already has.
    for (const Account& a : accounts.accounts)
        for (const RobotEntry& r : robots)
            if (a.avatar == r.number)
                std::fprintf(stderr,
                             "moxzel-server: warning: account %s has robot %u's number as its "
                             "avatar and cannot log in\n",
                             printable(a.name).c_str(), r.number);

    ServerLoop loop(loop_settings);
    if (!loop.open(error)) {
        std::fprintf(stderr, "moxzel-server: %s\n", error.c_str());
        return 1;
    }
    Mirror mirror;
    if (!mirror.start(loop_settings.bind, http_port, world.pictures, world.name, mirror_settings,
                      error)) {
        std::fprintf(stderr, "moxzel-server: %s\n", error.c_str());
        return 1;
    }
    // The loop is the server's way out to its clients, and run() below hands the loop its server.
    // Declared after world, robots and loop, the server is destroyed before them.
    WorldServer server(world, robots, loop, monotonic_ms, server_settings);

    the_loop = &loop;
    // The braces zero sa_flags, so SA_RESTART is off and a blocking read that a signal interrupts
    // returns with EINTR.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a socket whose peer has gone would kill the process; now the write
    // fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("moxzel-server: world %s: %zu rooms, %zu exits, %zu objects, %zu robots, %zu "
                "accounts\n",
                world.name.c_str(), world.rooms.size(), world.exits.size(), world.objects.size(),
                robots.size(), accounts.accounts.size());
    // The ports come from the loop and the mirror, not from the settings, because a setting of 0
    // lets a free one be picked.
    std::printf("moxzel-server: graphics protocol on %s:%u\n", loop_settings.bind.c_str(),
                loop.port());
    std::printf("moxzel-server: mirror on http://%s:%u/%s\n", loop_settings.bind.c_str(),
                mirror.port(), world.name.c_str());
    // Into a pipe or file stdout is fully buffered, and run() blocks, so without the flush a
    // script waiting for the ports would see nothing.
    std::fflush(stdout);

    loop.run(server);
    // A signal that arrives during the shutdown now finds null and leaves the loop alone.
    the_loop = nullptr;
    mirror.stop();
    std::printf("moxzel-server: stopped\n");
    return 0;
}
