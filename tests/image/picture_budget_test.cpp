// The pixel budget of one picture: a picture whose header announces more than it is refused
// from the header, before anything is decoded or allocated for it.
#include "gif_builder.h"
#include "image/texture.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// LZW codes that expand to ever longer runs of index 0: after a clear, each code names the
// entry being defined, so code n brings n - 4 pixels (min code size 2). Each round fills the
// table, about 8.4 million pixels from 6 KB: how a file of a few hundred kilobytes can hold a
// picture of 16384 x 16384.
std::vector<int> run_codes(int rounds) {
    std::vector<int> codes;
    for (int r = 0; r < rounds; ++r) {
        codes.push_back(4); // clear
        codes.push_back(0);
        for (int code = 6; code < 4096; ++code)
            codes.push_back(code);
    }
    codes.push_back(5); // end
    return codes;
}

Bytes bomb_gif(int width, int height, int rounds) {
    Gif_builder g;
    g.header(width, height, 0x81).colours(grey_table(2)).descriptor(width, height);
    g.image_data(2, run_codes(rounds)).trailer();
    return g.bytes;
}

TEST(PictureBudget, GifsAboveTheBudgetAreRefusedFromTheHeader) {
    struct Case {
        const char* what;
        int width, height, rounds;
        Texture_error expected;
    } cases[] = {
        {"16384 square in 200 KB", 16384, 16384, 33, Texture_error::picture_too_large},
        {"one row over 4096 square", 4096, 4097, 2, Texture_error::picture_too_large},
        {"4096 square", 4096, 4096, 2, Texture_error::none},
    };
    for (const Case& c : cases) {
        Bytes bytes = bomb_gif(c.width, c.height, c.rounds);
        Trace_capture trace;
        Texture_error error{};
        auto gf = gif(bytes, error);
        EXPECT_EQ(error, c.expected) << c.what;
        EXPECT_EQ(gf != nullptr, c.expected == Texture_error::none) << c.what;
        // Refused before its image data was looked at.
        if (c.expected != Texture_error::none) {
            EXPECT_EQ(trace.text.find("Reading a"), std::string::npos) << c.what << trace.text;
        }
    }
}

TEST(PictureBudget, PpmsAboveTheBudgetAreRefusedFromTheHeader) {
    struct Case {
        const char* header;
        Texture_error expected;
    } cases[] = {
        {"P6\n16384 16384\n255\n", Texture_error::picture_too_large},
        {"P6\n4097 4096\n255\n", Texture_error::picture_too_large},
        {"P6\n4096 4096\n255\n", Texture_error::incomplete_ppm}, // within the budget: read on
    };
    for (const Case& c : cases) {
        std::string text = std::string(c.header) + "some raster bytes";
        Texture_error error{};
        EXPECT_FALSE(ppm(Bytes(text.begin(), text.end()), error)) << c.header;
        EXPECT_EQ(error, c.expected) << c.header;
    }
}

TEST(PictureBudget, ALoadMayAskForLessAndTheRefusalHasItsText) {
    Temp_dir dir;
    std::string path = dir.write("a.gif", bomb_gif(64, 64, 1));
    Texture_error error{};
    Texture* small = load_texture(path, error, 64 * 64 - 1);
    EXPECT_EQ(small, nullptr);
    EXPECT_EQ(error, Texture_error::picture_too_large);
    Texture* fits = load_texture(path, error, 64 * 64);
    ASSERT_NE(fits, nullptr);
    delete fits;
    EXPECT_STREQ(texture_error_text(Texture_error::picture_too_large), "Picture too large");
    EXPECT_STREQ(texture_error_text(Texture_error::world_textures_full),
                 "Not enough texture memory left in this world");
}

} // namespace
