#include "gif_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

Bytes ppm_bytes(std::string_view header, const Bytes& raster) {
    Bytes b = to_bytes(header);
    b.insert(b.end(), raster.begin(), raster.end());
    return b;
}

TEST(PpmReader, ReadsHeaderAndRaster) {
    Texture_error error{};
    auto gf = ppm(ppm_bytes("P6\n2 1\n255\n", {1, 2, 3, 4, 5, 6}), error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(error, Texture_error::none);
    EXPECT_EQ(gf->indexed, 0);
    EXPECT_EQ(gf->width, 2);
    EXPECT_EQ(gf->height, 1);
    EXPECT_EQ(gf->palette, nullptr);
    EXPECT_EQ(pixels_of(*gf), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(PpmReader, CommentsMayStandWhereverWhiteSpaceMay) {
    // A comment after the magic, one glued to the width, whole comment lines, one before the
    // maximum value; the raster starts right after the maximum value's white space.
    const char* header = "P6 # made by hand\n"
                         "2# width\n"
                         "# a whole line\n"
                         "   # another\n"
                         "1\n"
                         "#max follows\n"
                         "255\n";
    Texture_error error{};
    auto gf = ppm(ppm_bytes(header, {7, 8, 9, 10, 11, 12}), error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(gf->width, 2);
    EXPECT_EQ(gf->height, 1);
    EXPECT_EQ(pixels_of(*gf), (Bytes{7, 8, 9, 10, 11, 12}));
}

TEST(PpmReader, ACarriageReturnEndsAComment) {
    // Files with classic Mac line ends: each comment stops at its carriage return.
    Texture_error error{};
    auto gf = ppm(
        ppm_bytes("P6 # made by hand\r2\r# a whole line\r1\r255\r", {7, 8, 9, 10, 11, 12}), error);
    ASSERT_TRUE(gf) << texture_error_text(error);
    EXPECT_EQ(gf->width, 2);
    EXPECT_EQ(gf->height, 1);
    EXPECT_EQ(pixels_of(*gf), (Bytes{7, 8, 9, 10, 11, 12}));
}

TEST(PpmReader, RasterBytesOfWhiteSpaceValuesAreRasterBytes) {
    // One white-space character ends the header; the raster's own bytes of white-space values
    // (a first pixel of (32, 9, 10), say) are pixels, not more of the header.
    for (const Bytes& raster : {Bytes{32, 0, 0, 1, 2, 3}, Bytes{32, 9, 10, 13, 11, 12}}) {
        Texture_error error{};
        auto gf = ppm(ppm_bytes("P6\n2 1\n255\n", raster), error);
        ASSERT_TRUE(gf);
        EXPECT_EQ(pixels_of(*gf), raster);
    }
}

TEST(PpmReader, OneByteShortIsStillAccepted) {
    Texture_error error{};
    auto gf = ppm(ppm_bytes("P6 1 1 255 ", {7, 8}), error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{7, 8, 0}));
}

TEST(PpmReader, PureYellowIsTransparent) {
    const Bytes raster{255, 255, 0, 255, 255, 1, 254, 255, 0};
    Texture_error error{};
    auto gf = ppm(ppm_bytes("P6 3 1 255\n", raster), error);
    ASSERT_TRUE(gf);
    uint8_t rgb[3];
    EXPECT_EQ(graphic_file_pixel(gf.get(), 0, 0, rgb), 0);
    EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), (Rgb{255, 255, 0})) << "bytes still stored";
    EXPECT_EQ(graphic_file_pixel(gf.get(), 1, 0, rgb), 1);
    EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), (Rgb{255, 255, 1}));
    EXPECT_EQ(graphic_file_pixel(gf.get(), 2, 0, rgb), 1);
}

TEST(PpmReader, SixteenBitSamplesAreScaledToBytes) {
    // maxval 65535: two bytes per sample, high byte first; yellow stays transparent.
    Texture_error error{};
    auto gf = ppm(ppm_bytes("P6\n2 1\n65535\n", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00,
                                                 0x00, 0xFF, 0x12, 0x34}),
                  error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(error, Texture_error::none);
    EXPECT_EQ(pixels_of(*gf), (Bytes{255, 255, 0, 128, 1, 18}));
    uint8_t rgb[3];
    EXPECT_EQ(graphic_file_pixel(gf.get(), 0, 0, rgb), 0); // transparent
    EXPECT_EQ(graphic_file_pixel(gf.get(), 1, 0, rgb), 1);

    // maxval 1000: samples scale by 255 / 1000; a short raster is incomplete.
    gf = ppm(ppm_bytes("P6 1 1 1000 ", {0x03, 0xE8, 0x01, 0xF4, 0x00, 0x00}), error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{255, 128, 0}));
    EXPECT_FALSE(ppm(ppm_bytes("P6 1 1 65535 ", {1, 2, 3, 4, 5}), error));
    EXPECT_EQ(error, Texture_error::incomplete_ppm);
    EXPECT_FALSE(ppm(ppm_bytes("P6 1 1 65536 ", Bytes(6, 0)), error));
    EXPECT_EQ(error, Texture_error::bad_ppm);
}

TEST(PpmReader, SamplesBelowAMaximumUnder255AreScaledToBytes) {
    // One byte per sample, scaled by 255 / maxval; the raster starts after exactly one white
    // space, so a first sample of 10 (a line feed) is a sample.
    struct Case {
        const char* header;
        Bytes raster, expected;
    } cases[] = {
        {"P6 2 1 15\n", {15, 5, 0, 11, 12, 20}, {255, 85, 0, 187, 204, 255}},
        {"P6 1 1 1\n", {1, 0, 1}, {255, 0, 255}},
        {"P6 1 1 100\n", {10, 50, 99}, {26, 128, 252}},
        {"P6 1 1 254\n", {254, 127, 1}, {255, 128, 1}},
    };
    for (const Case& c : cases) {
        Texture_error error{};
        auto gf = ppm(ppm_bytes(c.header, c.raster), error);
        ASSERT_TRUE(gf) << c.header;
        EXPECT_EQ(pixels_of(*gf), c.expected) << c.header;
    }
}

TEST(PpmReader, MalformedHeadersAreRejected) {
    struct Case {
        const char* header;
        Texture_error expected;
    } cases[] = {
        {"P5 1 1 255\n", Texture_error::not_ppm},
        {"", Texture_error::not_ppm},
        {"# only a comment\n", Texture_error::not_ppm},
        {"P6\n", Texture_error::bad_ppm_width},
        {"P6 x 1 255\n", Texture_error::bad_ppm_width},
        {"P6 0 1 255\n", Texture_error::bad_ppm_width},
        {"P6 -2 1 255\n", Texture_error::bad_ppm_width},
        {"P6 16385 1 255\n", Texture_error::bad_ppm_width},
        {"P6 99999999999999999999 1 255\n", Texture_error::bad_ppm_width},
        {"P6 1\n", Texture_error::bad_ppm_height},
        {"P6 1 0 255\n", Texture_error::bad_ppm_height},
        {"P6 1 16385 255\n", Texture_error::bad_ppm_height},
        {"P6 1 1\n", Texture_error::bad_ppm},
        {"P6 1 1 # no max\n", Texture_error::bad_ppm},
        {"P6 2 2 255\n\x01\x02\x03", Texture_error::incomplete_ppm},
        // Allowed sides with no raster fail on the data, not on memory.
        {"P6 16384 1024 255\n", Texture_error::incomplete_ppm},
    };
    for (const Case& c : cases) {
        Texture_error error{};
        EXPECT_FALSE(ppm(to_bytes(c.header), error)) << c.header;
        EXPECT_EQ(error, c.expected) << c.header;
    }
}

} // namespace

namespace {

TEST(PpmReader, DamagedHeadersAreRefusedOrReadNeverOverrun) {
    const Bytes seed = ppm_bytes("P6 # c\n4 3\n255\n", Bytes(36, 77));
    uint32_t rng = 99;
    auto next = [&rng] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = seed;
        damaged[next() % 16] = uint8_t("0123456789 #\nP6-"[next() % 16]);
        damaged.resize(damaged.size() - next() % 3);
        Texture_error error{};
        auto gf = ppm(damaged, error);
        if (!gf) continue;
        uint8_t rgb[3];
        for (int y = 0; y < gf->height; ++y)
            for (int x = 0; x < gf->width; ++x)
                graphic_file_pixel(gf.get(), x, y, rgb);
    }
}

} // namespace
