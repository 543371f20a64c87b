/*
 * Checks screenshots from the framebuffer to the PNG on disk: the file name, the colours, the
 * numbering within one second, and the failure path. Each test that writes uses its own temporary
 * home folder and a fixed time, so names are predictable, and pictures are decoded again with
 * libpng to compare bytes. The listener and trace observer are global hooks that capture locals by
 * reference, so the tests remove them before those locals go away.
 */
#include "shell/screenshot.h"

#include "base/trace.h"
#include "image/colour_cube.h"
#include "render/view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <png.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        // mkdtemp replaces the X characters in place, so it needs a writable string; the path
        // takes its own copy before that string is destroyed.
        std::string pattern = (fs::temp_directory_path() / "moxzel-shot-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code e;
        fs::remove_all(path, e);
    }
    fs::path path;
};

// A failed read yields the default 0 by 0 picture with no bytes, so comparing the size or bytes
// with a real picture fails.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top first, three bytes a pixel
};

// Reads a PNG back through libpng as 8-bit RGB, whatever the file holds.
Picture read_png(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer from it: 17 by 16
    // pixels at three bytes each need 816 bytes. The row stride of 0 passed below means rows
    // packed without padding.
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(Screenshot, Names) {
    struct Case {
        std::tm when;
        int n;
        const char* name;
    } cases[] = {
        {at(2026, 12, 21, 7, 30, 5), 1, "moxzel-20261221-073005.png"},
        {at(2026, 12, 21, 7, 30, 5), 2, "moxzel-20261221-073005-2.png"},
        {at(2027, 1, 2, 23, 59, 59), 12, "moxzel-20270102-235959-12.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenshot_name(c.when, c.n), c.name);
}

TEST(Screenshot, ThePictureIsTheFramebufferThroughThePalette) {
    TempDir home;
    // An odd size, every palette index once, and 255 (never drawn) among them.
    const int w = 17, h = 16;
    std::vector<Pixel> pixels(w * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Pixel>((i * 37) % 256);
    Framebuffer fb{w, h, pixels.data(), nullptr};
    std::string told;
    set_screenshot_listener([&](const std::string& path) { told = path; });
    auto path = take_screenshot_at(home.path.string(), fb, at(2026, 12, 21, 7, 30, 5));
    // Removed before the ASSERT, which returns from the test on failure and would leave a listener
    // pointing at a dead string.
    set_screenshot_listener(nullptr);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (home.path / "screenshots" / "moxzel-20261221-073005.png").string());
    EXPECT_EQ(told, *path);
    Picture p = read_png(*path);
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    const auto colours = surface_colour_table();
    for (size_t i = 0; i < pixels.size(); ++i) {
        const CubeColour c = colours[pixels[i]];
        ASSERT_EQ(p.rgb[3 * i], c.r) << i;
        ASSERT_EQ(p.rgb[3 * i + 1], c.g) << i;
        ASSERT_EQ(p.rgb[3 * i + 2], c.b) << i;
    }
}

TEST(Screenshot, PicturesOfOneSecondGetSuffixesAndOverwriteNothing) {
    TempDir home;
    std::vector<Pixel> first(4, 0), second(4, 215); // black, then white
    Framebuffer a{2, 2, first.data(), nullptr}, b{2, 2, second.data(), nullptr};
    const std::tm when = at(2026, 12, 21, 8, 0, 0);
    std::vector<std::string> lines;
    set_trace_observer([&](std::string_view text) { lines.emplace_back(text); });
    auto one = take_screenshot_at(home.path.string(), a, when);
    auto two = take_screenshot_at(home.path.string(), b, when);
    auto three = take_screenshot_at(home.path.string(), b, when);
    set_trace_observer(nullptr);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(fs::path(*two).filename(), "moxzel-20261221-080000-2.png");
    EXPECT_EQ(fs::path(*three).filename(), "moxzel-20261221-080000-3.png");
    // The first file is read only after all three were written, so black bytes here prove the
    // later white pictures did not replace it; 2 * 2 pixels * 3 bytes make 12.
    EXPECT_EQ(read_png(*one).rgb, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(read_png(*two).rgb, std::vector<uint8_t>(12, 255));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(*two), std::string::npos) << lines[1];
}

TEST(Screenshot, AFolderThatCannotBeMadeIsTracedNotFatal) {
    TempDir home;
    // A file where the folder should be.
    std::FILE* f = std::fopen((home.path / "screenshots").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::vector<Pixel> pixels(4, 0);
    Framebuffer fb{2, 2, pixels.data(), nullptr};
    std::string traced;
    set_trace_observer([&](std::string_view text) { traced += text; });
    EXPECT_FALSE(take_screenshot_at(home.path.string(), fb, at(2026, 1, 1, 0, 0, 0)));
    set_trace_observer(nullptr);
    EXPECT_NE(traced.find("screenshot folder"), std::string::npos) << traced;
}

} // namespace
