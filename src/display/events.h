// events: the one event loop of both windows, polled without blocking.
#pragma once

enum class WindowEvent {
    none,       // nothing was waiting
    dispatched, // one event was taken and handled
    quit,       // the quit message: the 3D window has closed
};

// Takes one waiting event, if any, and routes it by its window.
WindowEvent dispatch_window_event();
