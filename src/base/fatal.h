// fatal: the one path that ends the process on an unrecoverable condition.
#pragma once

#include <functional>
#include <string>

// Releases the display, shows the message in a box titled "Fatal Error" (and on standard
// error), and exits with status 1. The message is bounded to 2048 characters.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Display-side hooks, set by display/ so that the shell stays free of window calls.
// release: frees the framebuffer and window; show: the modal box with the message.
struct FatalHooks {
    std::function<void()> release;
    std::function<void(const std::string&)> show;
};
void set_fatal_hooks(FatalHooks hooks);
