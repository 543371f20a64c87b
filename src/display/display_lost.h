// display_lost: what happens when the connection to the window system goes away under the
// client (the X server stopped, a session or forwarded display ended).
#pragma once

// Runs once when the connection is lost (or the server refuses a request), on the thread that
// noticed it. It must not touch the window system, and it does not return: the process ends with
// status 1 right after it, without the exit path, whose destructors would wait on the dead
// connection.
using DisplayLostHandler = void (*)();
void set_display_lost_handler(DisplayLostHandler handler);

// Watches the window system's connection from now on; called once the video is up.
void watch_display_connection();
