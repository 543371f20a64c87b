#include "shell/signals.h"

#include "display/display_lost.h"
#include "net/loadurl.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t quit_signal = 0;

void on_quit_signal(int) {
    quit_signal = 1;
}

void on_display_lost() {
    static const char line[] = "moxzel: lost the connection to the display\n";
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {
        // Nothing more can be said: standard error is gone too.
    }
    // Running fetches end, and their partial files with them.
    libwww_cleanup();
}

} // namespace

void install_quit_signals() {
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Standard error may be a pipe whose reader goes away (moxzel 2>&1 | head); its lines
    // are then lost, not the client.
    std::signal(SIGPIPE, SIG_IGN);
}

bool quit_requested() {
    return quit_signal != 0;
}

void install_display_lost_handler() {
    set_display_lost_handler(on_display_lost);
}
