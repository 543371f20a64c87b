/*
 * Saves the rendered view as a PNG when F12 goes down and hands other keys to the keyboard logic.
 * A press runs from window_key_down through take_screenshot, which adds the local time, to
 * take_screenshot_at, which makes the folder, claims a name, writes the picture and then tells the
 * listener. The framebuffer pointer and the listener are state of this file, filled by the two
 * setters. F12 does nothing until a framebuffer is set, while a missing listener only means that
 * nobody is told.
 */
#include "shell/screenshot.h"

#include "base/trace.h"
#include "display/keys.h"
#include "render/snapshot.h"
#include "render/view.h"
#include "shell/client.h"
#include "shell/input.h"
#include "world/universe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// Installed once at start-up by whoever shows the path; lives for the process.
std::function<void(const std::string&)> screenshot_listener;
// Borrowed, not copied: it must stay valid for as long as F12 can arrive.
const Framebuffer* view_framebuffer = nullptr; // the renderer's, for the process
bool f12_held = false;

// Claims a free name by creating the file, so that two pictures of one second, even from two
// clients sharing the folder, never overwrite each other.
std::optional<std::string> claim_name(const std::filesystem::path& dir, const std::tm& when) {
    constexpr int MAX_PER_SECOND = 1000;
    for (int n = 1; n <= MAX_PER_SECOND; ++n) {
        std::string path = (dir / screenshot_name(when, n)).string();
        // O_EXCL makes the test for the name and its creation one step; a separate check would let
        // another client take the name in between.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth trying the next number for; an error such as a missing
        // permission ends the search at once.
        if (errno != EEXIST) {
            trace_printf("Can't write screenshot %s: %s\n", path.c_str(), std::strerror(errno));
            return std::nullopt;
        }
    }
    trace_printf("Can't write screenshot: %d pictures already taken this second\n", MAX_PER_SECOND);
    return std::nullopt;
}

} // namespace

std::string screenshot_name(const std::tm& when, int n) {
    char stamp[32];
    // The stamp takes 15 characters for a four-digit year, as in 20240305-140709, so it fits with
    // its terminating null.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    std::string name = std::string("moxzel-") + stamp;
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".png";
}

std::optional<std::string> take_screenshot(const std::string& home_path,
                                           const Framebuffer& framebuffer) {
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    return take_screenshot_at(home_path, framebuffer, when);
}

std::optional<std::string> take_screenshot_at(const std::string& home_path,
                                              const Framebuffer& framebuffer, const std::tm& when) {
    const std::filesystem::path dir = std::filesystem::path(home_path) / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        trace_printf("Can't make the screenshot folder %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return std::nullopt;
    }
    std::optional<std::string> path = claim_name(dir, when);
    if (!path) return std::nullopt;
    std::string error;
    if (!write_framebuffer_png(framebuffer, *path, error)) {
        trace_printf("Can't write screenshot %s: %s\n", path->c_str(), error.c_str());
        // The claimed name already exists as a file, so a failed write must remove it. A failure
        // to remove is ignored.
        std::filesystem::remove(*path, ec);
        return std::nullopt;
    }
    trace_printf("Screenshot written to %s\n", path->c_str());
    if (screenshot_listener) screenshot_listener(*path);
    return path;
}

void set_screenshot_framebuffer(const Framebuffer* framebuffer) {
    view_framebuffer = framebuffer;
}

void set_screenshot_listener(std::function<void(const std::string& path)> listener) {
    screenshot_listener = std::move(listener);
}

void window_key_down(int key_code) {
    if (key_code != vk::f12) {
        key_down(key_code);
        return;
    }
    // A press refused for want of a universe or framebuffer leaves f12_held false, so a later
    // repeat can still take the picture.
    if (f12_held || !the_universe || !view_framebuffer) return;
    f12_held = true;
    take_screenshot(the_universe->home_path, *view_framebuffer);
}

void window_key_up(int key_code) {
    if (key_code == vk::f12)
        f12_held = false;
    else
        key_up(key_code);
}
