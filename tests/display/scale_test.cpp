#include "display/display.h"
#include "display/display_sdl.h"
#include "display/presenter.h"
#include "display/scale.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct ScaleCase {
    int window_w, window_h, scale;
};

// Window sizes for a 320 x 200 frame.
const ScaleCase CASES[] = {
    {320, 200, 1},    // the frame's own size
    {640, 400, 2},    // -b
    {639, 400, 1},    // a pixel short of twice the width
    {640, 399, 1},    // and of twice the height
    {1024, 768, 3},   // 960 x 600, bars all round
    {1920, 1080, 5},  // the height decides: 1600 x 1000
    {2560, 1440, 7},  // 2240 x 1400
    {3840, 2160, 10}, // 3200 x 2000
    {1000, 200, 1},   // very wide: the height allows only 1
    {320, 1000, 1},   // very tall: the width allows only 1
    {200, 100, 1},    // smaller than the frame: shown unscaled, cut off
};

TEST(FrameScale, WholeNumberScaleThatFits) {
    for (const ScaleCase& c : CASES)
        EXPECT_EQ(frame_scale(c.window_w, c.window_h, 320, 200), c.scale)
            << c.window_w << " x " << c.window_h;
    EXPECT_EQ(frame_scale(100, 100, 0, 0), 1); // no frame: nothing to scale
}

// The rule is SDL's own: its renderer, asked for the frame's logical size with integer
// scaling, fills the same rectangle of every window size of the table that frame_place gives.
TEST(FrameScale, ThePlaceIsWhereSDLsLogicalSizeDraws) {
    for (const ScaleCase& c : CASES) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, c.window_w, c.window_h, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(s, nullptr);
        SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
        ASSERT_NE(r, nullptr);
        SDL_RenderSetLogicalSize(r, 320, 200);
        SDL_RenderSetIntegerScale(r, SDL_TRUE);
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderFillRect(r, nullptr);
        int left = s->w, top = s->h, right = -1, bottom = -1;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x)
                if (static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        const FramePlace p = frame_place(c.window_w, c.window_h, 320, 200);
        EXPECT_EQ(p.scale, c.scale) << c.window_w << " x " << c.window_h;
        EXPECT_EQ(left, p.x) << c.window_w << " x " << c.window_h;
        EXPECT_EQ(top, p.y) << c.window_w << " x " << c.window_h;
        EXPECT_EQ(right + 1 - left, p.scale * p.width) << c.window_w << " x " << c.window_h;
        EXPECT_EQ(bottom + 1 - top, p.scale * p.height) << c.window_w << " x " << c.window_h;
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(s);
    }
}

// The 3D window itself, resized to each size of the table.
TEST(FrameScale, TheWindowShowsTheFrameAtThatScaleCentred) {
    create_display(320, 200, false);
    SDL_Window* w = display_window();
    ASSERT_NE(w, nullptr);
    // SDL's renderer here is its software one: frames go straight into the window surface.
    EXPECT_EQ(presenter_renderer(), nullptr);
    SDL_SetWindowMinimumSize(w, 1, 1);
    uint8_t* fb = display_pixels();
    std::fill(fb, fb + 320 * 200, 0);
    fb[0] = 7;             // the first pixel, cell 7
    fb[320 * 200 - 1] = 9; // the last, cell 9
    for (const ScaleCase& c : CASES) {
        SDL_SetWindowSize(w, c.window_w, c.window_h);
        SDL_PumpEvents();
        present_framebuffer();
        if (320 * c.scale > c.window_w || 200 * c.scale > c.window_h) continue;
        SDL_Surface* shown = SDL_GetWindowSurface(w);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->w, c.window_w);
        ASSERT_EQ(shown->format->BytesPerPixel, 4);
        auto at = [&](int x, int y) {
            return reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(shown->pixels) +
                                                   y * shown->pitch)[x];
        };
        const Uint32 cell7 = SDL_MapRGB(shown->format, 0, 51, 51);
        const Uint32 cell9 = SDL_MapRGB(shown->format, 0, 51, 153);
        const Uint32 black = SDL_MapRGB(shown->format, 0, 0, 0);
        // The frame's corner: where the first pixel's block begins, centred to within a
        // pixel (an odd leftover cannot be split evenly).
        const int k = c.scale, cx = (c.window_w - 320 * k) / 2, cy = (c.window_h - 200 * k) / 2;
        int x0 = -1, y0 = -1;
        for (int y = std::max(0, cy - 1); y <= cy + 1 && y0 < 0; ++y)
            for (int x = std::max(0, cx - 1); x <= cx + 1 && x0 < 0; ++x)
                if (at(x, y) == cell7) x0 = x, y0 = y;
        ASSERT_GE(x0, 0) << "the frame is not centred in " << c.window_w << " x " << c.window_h;
        EXPECT_TRUE(x0 == 0 || at(x0 - 1, y0) != cell7) << c.window_w;
        EXPECT_TRUE(y0 == 0 || at(x0, y0 - 1) != cell7) << c.window_w;
        // Each frame pixel is a k x k block, the last one in the frame's far corner.
        EXPECT_EQ(at(x0 + k - 1, y0 + k - 1), cell7) << c.window_w;
        EXPECT_EQ(at(x0 + k, y0), black) << c.window_w;
        EXPECT_EQ(at(x0, y0 + k), black) << c.window_w;
        EXPECT_EQ(at(x0 + 320 * k - 1, y0 + 200 * k - 1), cell9) << c.window_w;
        EXPECT_EQ(at(x0 + 320 * k - k, y0 + 200 * k - k), cell9) << c.window_w;
        EXPECT_EQ(at(x0 + 320 * k - k - 1, y0 + 200 * k - k), black) << c.window_w;
    }
    release_display();
}

TEST(FrameScale, FullscreenTakesTheDesktopsSizeAndBack) {
    create_display(320, 200, false);
    SDL_Window* w = display_window();
    ASSERT_NE(w, nullptr);
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    toggle_fullscreen();
    SDL_PumpEvents();
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
    std::fill(display_pixels(), display_pixels() + 320 * 200, 0);
    display_pixels()[0] = 7;
    present_framebuffer();
    SDL_Surface* shown = SDL_GetWindowSurface(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->w, desktop.w);
    EXPECT_EQ(shown->h, desktop.h);
    // The frame's first pixel where the place at the desktop's size puts it.
    const FramePlace p = frame_place(desktop.w, desktop.h, 320, 200);
    ASSERT_EQ(shown->format->BytesPerPixel, 4);
    auto at = [&](int x, int y) {
        return static_cast<const Uint32*>(shown->pixels)[y * shown->pitch / 4 + x];
    };
    EXPECT_EQ(at(p.x, p.y), SDL_MapRGB(shown->format, 0, 51, 51));
    EXPECT_EQ(at(p.x + p.scale - 1, p.y + p.scale - 1), SDL_MapRGB(shown->format, 0, 51, 51));
    EXPECT_EQ(at(p.x + p.scale, p.y), SDL_MapRGB(shown->format, 0, 0, 0));
    toggle_fullscreen();
    SDL_PumpEvents();
    // (The dummy driver cannot give the window its old size back; a window system does.)
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    release_display();
}

} // namespace
