// events: the one event loop of both windows, polled without blocking.
#pragma once

#include <functional>

enum class WindowEvent {
    none,       // nothing was waiting
    dispatched, // one event was taken and handled
    quit,       // the quit message: the 3D window has closed
};

// Takes one waiting event, if any, and routes it by its window.
WindowEvent dispatch_window_event();

// Where the 3D window's keys go (virtual-key codes, see keys.h). The shell installs the
// keyboard logic at start-up; until then keys are dropped.
struct KeyHandlers {
    std::function<void(int key_code)> down;
    std::function<void(int key_code)> up;
};
void set_key_handlers(KeyHandlers handlers);
