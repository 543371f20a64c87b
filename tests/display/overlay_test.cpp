// Words over the view: they land where they should, in the colours they should, and wrap.
#include "display/overlay.h"

#include "image/colour_cube.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The view holds raw pointers into pixels and table, so it is filled in once both exist, and a
// copied Frame would still draw into the original's pixels. Pass it by reference.
struct Frame {
    std::vector<uint8_t> pixels;
    std::array<uint32_t, CUBE_SIZE> table = identity_cube_table();
    FrameView view;
    Frame(int w, int h, uint8_t fill) : pixels(static_cast<size_t>(w) * h, fill) {
        view = {pixels.data(), w, h, table.data()};
    }
    // Gathers the distinct colours of a half-open rectangle: x1 and y1 are outside it, and nothing
    // checks them against the view. Comparing the result with a set of one colour therefore tests
    // every pixel in the rectangle.
    std::set<uint8_t> colours(int x0, int y0, int x1, int y1) const {
        std::set<uint8_t> seen;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                seen.insert(pixels[static_cast<size_t>(y) * view.width + x]);
        return seen;
    }
};

// The fonts and lines the overlay keeps go at the end of each test, as at the end of the
// display.
class Overlay : public ::testing::Test {
  protected:
    void TearDown() override { release_overlay(); }
};

constexpr uint8_t VIEW = 100; // what the renderer drew
// Cells of a 6 x 6 x 6 cube, red * 36 + green * 6 + blue: 215 is (5, 5, 5), 210 is (5, 5, 0) and
// 180 is (5, 0, 0). VIEW must differ from all four, or untouched pixels could not be told from
// drawn ones.
constexpr uint8_t BLACK = 0, WHITE = 215, YELLOW = 210, RED = 180;

TEST_F(Overlay, TheStatusBandCoversTheBottomInWhiteOnBlack) {
    Frame f(320, 200, VIEW);
    draw_status_band(f.view, "example: connecting to 127.0.0.1:11111");
    EXPECT_EQ(f.colours(0, 0, 320, 150), std::set<uint8_t>{VIEW}) << "the view above stays";
    // Rows 150 to 189 are left unchecked, so the test does not fix the band's exact height.
    std::set<uint8_t> band = f.colours(0, 190, 320, 200);
    EXPECT_TRUE(band.count(BLACK));
    EXPECT_TRUE(band.count(WHITE)) << "no words in the band";
    EXPECT_FALSE(band.count(VIEW));
}

TEST_F(Overlay, LongWordsWrapOntoMoreLinesOfTheBand) {
    Frame one(320, 200, VIEW), two(320, 200, VIEW);
    draw_status_band(one.view, "could not reach");
    draw_status_band(two.view, "example: could not reach 127.0.0.1:11111 (connection refused); "
                               "trying again in 4 s");
    // Looks down column 0 for the first row the band has overwritten, or gives the height when
    // there is none. A smaller result means a taller band.
    auto band_top = [](const Frame& f) {
        for (int y = 0; y < f.view.height; ++y)
            if (f.pixels[static_cast<size_t>(y) * f.view.width] != VIEW) return y;
        return f.view.height;
    };
    EXPECT_LT(band_top(two), band_top(one));
    // 316 is the width of 320 less the 4 pixels of padding.
    auto lines = wrap_overlay_text("example: could not reach 127.0.0.1:11111 (connection "
                                   "refused); trying again in 4 s",
                                   316, overlay_point_size(200));
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(lines[0].rfind("example: could not", 0), 0u);
    EXPECT_TRUE(lines.back().ends_with("again in 4 s")) << "nothing is lost";
}

TEST_F(Overlay, AWordWiderThanTheViewIsCutNotLost) {
    std::string word(200, 'w');
    auto lines = wrap_overlay_text(word, 100, 10);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const auto& l : lines)
        joined += l;
    // Joined without separators, the pieces must give the word back exactly, so a cut may not add
    // a hyphen or drop a letter.
    EXPECT_EQ(joined, word);
}

// A view narrower than one character (-w 4 leaves no room inside the padding) still gets
// every character, one a line, and the wrapping ends.
TEST_F(Overlay, AViewNarrowerThanOneCharacterGetsOneALine) {
    for (int width : {0, 2}) {
        auto lines = wrap_overlay_text("ab c", width, overlay_point_size(200));
        // The space only separates the words and gets no line of its own.
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"})) << width;
    }
    Frame f(4, 200, VIEW);
    draw_status_band(f.view, "connecting");
    EXPECT_FALSE(f.colours(0, 190, 4, 200).count(VIEW));
}

TEST_F(Overlay, TheCornerNoteSitsTopRightInYellow) {
    Frame f(320, 200, VIEW);
    draw_corner_note(f.view, "fetching 3 pictures, 120 KB");
    EXPECT_EQ(f.colours(0, 0, 100, 200), std::set<uint8_t>{VIEW});
    EXPECT_TRUE(f.colours(160, 0, 320, 16).count(YELLOW));
    EXPECT_EQ(f.colours(0, 40, 320, 200), std::set<uint8_t>{VIEW});
}

TEST_F(Overlay, TheLoadingScreenIsRedWordsOnBlack) {
    Frame f(320, 200, VIEW);
    draw_loading_screen(f.view, "Loading example.  Please wait...");
    EXPECT_EQ(f.colours(0, 40, 320, 200), std::set<uint8_t>{BLACK});
    // Equality also rules out blended shades at the edges of the letters.
    EXPECT_EQ(f.colours(0, 0, 320, 20), (std::set<uint8_t>{BLACK, RED}));
}

TEST_F(Overlay, NothingIsDrawnIntoNoFramebuffer) {
    FrameView none;
    // No expectation follows: the test passes when all three calls return.
    draw_status_band(none, "words");
    draw_corner_note(none, "words");
    draw_loading_screen(none, "words");
}

} // namespace
