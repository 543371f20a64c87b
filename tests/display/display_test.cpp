#include "display/display.h"
#include "display/display_sdl.h"
#include "display/double_size.h"
#include "display/scroll_bar.h"
#include "display/virtual_keys.h"
#include "image/colour_cube.h"
#include "shell/input.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

TEST(ColourCube, ChannelLevels) {
    EXPECT_EQ(cube_colour(0).r, 0);
    CubeColour white = cube_colour(215);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
    CubeColour c = cube_colour((1 * 6 + 2) * 6 + 3); // levels 1, 2, 3
    EXPECT_EQ(c.r, 51);
    EXPECT_EQ(c.g, 102);
    EXPECT_EQ(c.b, 153);
    EXPECT_EQ(cube_colour(4 * 36).r, 204);
    CubeColour red = cube_colour(180);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g + red.b, 0);
}

TEST(ColourCube, IdentityTable) {
    auto table = identity_cube_table();
    for (int i = 0; i < CUBE_SIZE; ++i)
        EXPECT_EQ(table[i], static_cast<uint32_t>(i));
    auto colours = surface_colour_table();
    EXPECT_EQ(colours[215].g, 255);
    EXPECT_EQ(colours[255].r + colours[255].g + colours[255].b, 0); // past the cube: black
}

TEST(DoubleSize, EachPixelBecomesABlock) {
    // A 3 x 2 framebuffer with distinct values, so every block can be told apart.
    const uint8_t fb[] = {1, 2, 3, //
                          4, 5, 6};
    std::vector<uint8_t> surface(6 * 4, 0xEE);
    double_size_copy(fb, 3, 2, surface.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(surface[y * 6 + x], fb[(y / 2) * 3 + x / 2]) << x << "," << y;
}

TEST(DoubleSize, ConvertedPictureMatchesThe8BitCopy) {
    // Odd widths, to catch any row padding, wide ones that take the eight-pixel groups, window
    // rows longer than the picture (which start rows at any alignment), and a colour table that
    // is not the identity.
    struct Case {
        int w, h, extra;
    } cases[] = {{5, 3, 3}, {21, 4, 1}, {320, 3, 0}, {37, 5, 2}};
    std::vector<uint32_t> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 7);
    for (const Case& c : cases) {
        const int w = c.w, h = c.h;
        std::vector<uint8_t> fb(w * h);
        for (size_t i = 0; i < fb.size(); ++i)
            fb[i] = static_cast<uint8_t>(200 + i * 13);
        std::vector<uint8_t> surface(4 * w * h);
        double_size_copy(fb.data(), w, h, surface.data());
        const size_t pitch = 2 * w + c.extra;
        std::vector<uint32_t> window(pitch * 2 * h, 0);
        convert_framebuffer(fb.data(), w, h, true, colours.data(), window.data(), pitch);
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                ASSERT_EQ(window[y * pitch + x], colours[surface[y * 2 * w + x]])
                    << w << ": " << x << "," << y;
        std::vector<uint32_t> single(pitch * h, 0);
        convert_framebuffer(fb.data(), w, h, false, colours.data(), single.data(), pitch);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(single[y * pitch + x], colours[fb[y * w + x]])
                    << w << ": " << x << "," << y;
    }
}

TEST(VirtualKeys, Translation) {
    struct Case {
        SDL_Keycode key;
        int code;
    } cases[] = {
        {SDLK_LSHIFT, vk::shift},
        {SDLK_RSHIFT, vk::shift},
        {SDLK_LALT, vk::alt},
        {SDLK_RALT, vk::alt},
        {SDLK_PAGEUP, 0x21},
        {SDLK_PAGEDOWN, 0x22},
        {SDLK_LEFT, 0x25},
        {SDLK_UP, 0x26},
        {SDLK_RIGHT, 0x27},
        {SDLK_DOWN, 0x28},
        {SDLK_0, 0x30},
        {SDLK_9, 0x39},
        {SDLK_a, 0x41},
        {SDLK_q, 0x51},
        {SDLK_z, 0x5A},
        {SDLK_F5, 0x74},
        {SDLK_F12, 0x7B},
        {SDLK_SPACE, 0},
        {SDLK_F4, 0},
        {SDLK_F11, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtual_key(c.key), c.code) << c.key;
}

TEST(ScrollBar, ThumbAndHits) {
    // 116 pixels: two 16-pixel arrows and an 84-pixel trough; 50 positions, 10 per page.
    ScrollBar bar{116, 16, 50, 10, 0};
    EXPECT_EQ(bar.trough_length(), 84);
    EXPECT_EQ(bar.thumb_length(), 84 * 10 / 60);
    EXPECT_EQ(bar.thumb_start(), 16);
    EXPECT_EQ(bar.hit(3), ScrollBar::Hit::line_back);
    EXPECT_EQ(bar.hit(110), ScrollBar::Hit::line_forward);
    EXPECT_EQ(bar.hit(20), ScrollBar::Hit::thumb);
    EXPECT_EQ(bar.hit(60), ScrollBar::Hit::page_forward);
    bar.pos = 50;
    EXPECT_EQ(bar.thumb_start() + bar.thumb_length(), 100); // at the end of the trough
    EXPECT_EQ(bar.hit(20), ScrollBar::Hit::page_back);
    EXPECT_EQ(bar.position_for(bar.thumb_start()), 50);
    EXPECT_EQ(bar.position_for(16), 0);
    EXPECT_EQ(bar.position_for(-40), 0); // dragged past either end
    EXPECT_EQ(bar.position_for(500), 50);
    ScrollBar nothing{116, 16, 0, 10, 0}; // no range: the thumb fills the trough
    EXPECT_EQ(nothing.thumb_length(), 84);
    EXPECT_EQ(nothing.position_for(40), 0);
}

// The real window on SDL's dummy driver. The display is one per process, so one test
// walks through its life.
TEST(Display, Lifecycle) {
    const Display& d = create_display(321, 200, false);
    EXPECT_EQ(d.width, 321);
    EXPECT_EQ(d.height, 200);
    EXPECT_EQ(d.cube_levels, 6);
    ASSERT_NE(d.cube_table, nullptr);
    EXPECT_EQ(d.cube_table[0], 0u);
    EXPECT_EQ(d.cube_table[215], 215u);
    const Display& again = create_display(640, 480, true);
    EXPECT_EQ(&again, &d);
    EXPECT_EQ(again.width, 321);

    SDL_Window* w = display_window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "moxzel");
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    EXPECT_EQ(ww, 321);
    EXPECT_EQ(wh, 200);
    // Direct: the framebuffer is the surface's memory, rows exactly W bytes apart, and it
    // holds the red loading text.
    EXPECT_EQ(display_pixels(), display_surface()->pixels);
    EXPECT_EQ(display_surface()->pitch, 321);
    const uint8_t* px = display_pixels();
    EXPECT_NE(std::count(px, px + 321 * 20, 180), 0) << "no red loading text";
    present_framebuffer();
    release_display();
    EXPECT_EQ(display_pixels(), nullptr);
    EXPECT_EQ(display_window(), nullptr);

    const Display& big = create_display(100, 50, true);
    EXPECT_EQ(big.width, 100);
    SDL_GetWindowSize(display_window(), &ww, &wh);
    EXPECT_EQ(ww, 200);
    EXPECT_EQ(wh, 100);
    // The frame stays W x H; the window shows it at twice its size.
    EXPECT_EQ(display_surface()->w, 100);
    uint8_t* fb = display_pixels();
    ASSERT_EQ(fb, display_surface()->pixels);
    fb[0] = 7;
    fb[99 + 49 * 100] = 9; // the last pixel of the last row
    present_framebuffer();
    // The picture goes straight to a 32-bit window, so the window itself is checked:
    // framebuffer (0, 0) shows at (1, 1) and the last pixel at (199, 99).
    SDL_Surface* shown = SDL_GetWindowSurface(display_window());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->format->BytesPerPixel, 4);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(shown->pixels) +
                                               y * shown->pitch)[x];
    };
    EXPECT_EQ(at(1, 1), SDL_MapRGB(shown->format, 0, 51, 51));     // cell 7
    EXPECT_EQ(at(199, 99), SDL_MapRGB(shown->format, 0, 51, 153)); // cell 9
    EXPECT_EQ(at(2, 0), SDL_MapRGB(shown->format, 0, 0, 0));
    close_window();
    EXPECT_EQ(display_window(), nullptr);
    present_framebuffer(); // presenting after the close does nothing
    release_display();
}

} // namespace
