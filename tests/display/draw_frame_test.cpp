#include "display/draw_frame.h"
#include "display/scale.h"

#include <gtest/gtest.h>
#include <tuple>

#include <vector>

namespace {

constexpr uint32_t UNTOUCHED = 0xDEADBEEF, BARS = 0xFF000000;

struct DrawCase {
    int window_w, window_h, extra; // extra: pixels of padding at the end of each window row
    bool bars;
};

// The frame drawn into window memory of a given pitch: every window pixel is the colour of the
// frame pixel over it, the bars their colour (or left alone without them), the padding never
// written. Odd widths and offsets start rows at every alignment.
TEST(DrawFrame, ScalesAndCentresIntoRowsOfAnyPitch) {
    const int fw = 13, fh = 5;
    std::vector<uint8_t> fb(fw * fh);
    for (size_t i = 0; i < fb.size(); ++i)
        fb[i] = static_cast<uint8_t>(1 + i * 7);
    std::vector<uint32_t> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = 0x01000000u | static_cast<uint32_t>(i * 0x010203);
    const DrawCase cases[] = {
        {13, 5, 0, true},   {13, 5, 3, true},
        {14, 5, 1, true},   {27, 10, 0, true},
        {31, 13, 2, true},  {31, 13, 2, false},
        {40, 15, 1, true},  {57, 16, 3, true},
        {200, 30, 0, true}, {30, 11, 2, true},
        {26, 10, 6, false}, {9, 3, 2, true}, // smaller than the frame: its middle, cut off
    };
    for (const DrawCase& c : cases) {
        const FramePlace p = frame_place(c.window_w, c.window_h, fw, fh);
        const size_t pitch = static_cast<size_t>(c.window_w + c.extra);
        std::vector<uint32_t> window(pitch * c.window_h, UNTOUCHED);
        draw_frame(fb.data(), fw, p, colours.data(), {window.data(), pitch, c.window_w, c.window_h},
                   c.bars ? std::optional(BARS) : std::nullopt);
        const int k = p.scale;
        for (int y = 0; y < c.window_h; ++y)
            for (int x = 0; x < static_cast<int>(pitch); ++x) {
                const int fx = (x - p.x) / k + p.src_x, fy = (y - p.y) / k + p.src_y;
                const bool in_frame =
                    x >= p.x && x < p.x + k * p.width && y >= p.y && y < p.y + k * p.height;
                const uint32_t want = in_frame          ? colours[fb[fy * fw + fx]]
                                      : x >= c.window_w ? UNTOUCHED
                                      : c.bars          ? BARS
                                                        : UNTOUCHED;
                ASSERT_EQ(window[y * pitch + x], want)
                    << c.window_w << " x " << c.window_h << " at " << x << "," << y;
            }
    }
}

// Where the frame goes, for a frame that fits at 2 with an odd leftover, and one cut off.
TEST(DrawFrame, PlaceOfTheFrame) {
    struct Case {
        int window_w, window_h;
        FramePlace want;
    } cases[] = {{700, 450, {2, 30, 25, 0, 0, 320, 200}}, {201, 100, {1, 0, 0, 59, 50, 201, 100}}};
    for (const Case& c : cases) {
        const FramePlace p = frame_place(c.window_w, c.window_h, 320, 200);
        const FramePlace& w = c.want;
        EXPECT_EQ(std::tie(p.scale, p.x, p.y, p.src_x, p.src_y, p.width, p.height),
                  std::tie(w.scale, w.x, w.y, w.src_x, w.src_y, w.width, w.height))
            << c.window_w << " x " << c.window_h;
    }
}

} // namespace
