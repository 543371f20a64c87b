#include "display/display_lost.h"

#include "display/sdl_video.h"

#include <X11/Xlib.h>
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

} // namespace

void set_display_lost_handler(DisplayLostHandler handler) {
    lost_handler = handler;
}

void watch_display_connection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL owns the Display; the handler is process-wide and Xlib's own, so setting it touches
    // nothing of SDL's.
    XSetIOErrorHandler(on_connection_lost);
}
