// screenshot: F12 writes the 3D view, as the framebuffer holds it, to a PNG picture in the
// home path's screenshots folder.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

// The file name of the nth picture (n from 1) taken in the second `when`:
// "moxzel-YYYYMMDD-HHMMSS.png", then "moxzel-YYYYMMDD-HHMMSS-2.png" and so on.
std::string screenshot_name(const std::tm& when, int n);

struct Framebuffer;

// Writes the framebuffer through the palette, at its own size, to home_path/screenshots/ (made
// when missing) under a name no earlier picture has, traces the path and tells the listener.
// Returns the path, or empty after a trace line saying why nothing was written.
std::optional<std::string> take_screenshot(const std::string& home_path,
                                           const Framebuffer& framebuffer);
// The same with the time of taking given (local time), for tests.
std::optional<std::string> take_screenshot_at(const std::string& home_path,
                                              const Framebuffer& framebuffer, const std::tm& when);

// The framebuffer F12 writes: the one the client renders the view into.
void set_screenshot_framebuffer(const Framebuffer* framebuffer);

// Told the path of every screenshot written, for example to show it over the view.
void set_screenshot_listener(std::function<void(const std::string& path)> listener);

// The 3D window's keys: F12 takes a screenshot of the current view (once per press, not per
// auto-repeat); every other key goes to the keyboard logic.
void window_key_down(int key_code);
void window_key_up(int key_code);
