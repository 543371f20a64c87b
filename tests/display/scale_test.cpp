#include "display/display.h"
#include "display/display_sdl.h"
#include "display/presenter.h"
#include "display/scale.h"

#include <gtest/gtest.h>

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
// scaling, draws every window size of the table at the same scale, centred.
TEST(FrameScale, TheWindowShowsTheFrameAtThatScaleCentred) {
    create_display(320, 200, false);
    SDL_Window* w = display_window();
    SDL_Renderer* r = presenter_renderer();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    SDL_SetWindowMinimumSize(w, 1, 1);
    for (const ScaleCase& c : CASES) {
        SDL_SetWindowSize(w, c.window_w, c.window_h);
        SDL_PumpEvents();
        present_framebuffer();
        int ow = 0, oh = 0;
        ASSERT_EQ(SDL_GetRendererOutputSize(r, &ow, &oh), 0);
        ASSERT_EQ(ow, c.window_w);
        float sx = 0, sy = 0;
        SDL_RenderGetScale(r, &sx, &sy);
        EXPECT_EQ(sx, float(c.scale)) << c.window_w << " x " << c.window_h;
        EXPECT_EQ(sy, float(c.scale)) << c.window_w << " x " << c.window_h;
        SDL_Rect viewport{};
        SDL_RenderGetViewport(r, &viewport);
        if (320 * c.scale <= c.window_w && 200 * c.scale <= c.window_h) {
            // The viewport is in logical pixels, so the bars are centred to within one of them.
            EXPECT_NEAR(viewport.x * c.scale, (c.window_w - 320 * c.scale) / 2, c.scale - 1)
                << c.window_w;
            EXPECT_NEAR(viewport.y * c.scale, (c.window_h - 200 * c.scale) / 2, c.scale - 1)
                << c.window_h;
        }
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
    present_framebuffer();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(presenter_renderer(), &ow, &oh);
    EXPECT_EQ(ow, desktop.w);
    EXPECT_EQ(oh, desktop.h);
    float sx = 0, sy = 0;
    SDL_RenderGetScale(presenter_renderer(), &sx, &sy);
    EXPECT_EQ(sx, float(frame_scale(desktop.w, desktop.h, 320, 200)));
    toggle_fullscreen();
    SDL_PumpEvents();
    // (The dummy driver cannot give the window its old size back; a window system does.)
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    release_display();
}

} // namespace
