#include "display/display_lost.h"

#include "display/sdl_video.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

DisplayLostHandler lost_handler = nullptr; // set once at start-up, for the process

// Xlib calls this when the connection breaks, and ends the process with exit() should it
// return; exit() would run the destructors that ask SDL to close windows over the dead
// connection, which waits for ever. So it never returns.
int on_connection_lost(::Display*) {
    if (lost_handler) lost_handler();
    _exit(1);
}

// A request the server refused (one on a window another client destroyed, say) outside the
// handlers SDL sets around the requests it expects to fail. Xlib's own handler prints it and
// calls exit(), whose destructors then wait inside the handler for events that never come,
// spinning and deaf to SIGTERM; so it ends the client as a lost connection does.
int on_request_failed(::Display* display, XErrorEvent* error) {
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[256];
    const int n = std::snprintf(line, sizeof line, "moxzel: X error: %s (request %d.%d)\n", text,
                                error->request_code, error->minor_code);
    if (n > 0 && write(STDERR_FILENO, line, std::min<size_t>(n, sizeof line - 1)) < 0) {
        // Nothing more can be said: standard error is gone too.
    }
    return on_connection_lost(display);
}

} // namespace

void set_display_lost_handler(DisplayLostHandler handler) {
    lost_handler = handler;
}

void watch_display_connection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL owns the Display; the handlers are process-wide and Xlib's own, so setting them
    // touches nothing of SDL's.
    XSetIOErrorHandler(on_connection_lost);
    XSetErrorHandler(on_request_failed);
}
