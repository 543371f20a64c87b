/*
 * Builds GIF files in memory, runs the reader on them and checks the outcome: pixel indices,
 * palette, transparent index, trace text or error code. The builder only appends bytes, so the
 * order of the chained calls is the block order in the file, and a colour table must come straight
 * after the header or descriptor that announces it. GifReader tests cover the file structure
 * around the image, while GifLzw tests mostly spell out code sequences to pin down the decoder.
 * Tests that check trace text create their Trace_capture before the read. Tables driven by a Case
 * struct build a fresh file and a fresh error for each row.
 */
#include "gif_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// A 2 x 2 image over a 4-entry grey table: the smallest ordinary GIF.
Bytes small_gif() {
    // Flags 0x81 announce a table of 2^(1 + 1) = 4 entries, which must match the 4 that
    // grey_table(2) writes. The literals 0, 1 and 2 bring the next free code to 8, so literal 3
    // and the end code are packed at 4 bits: even this file crosses a width change.
    Gif_builder g;
    g.header(2, 2, 0x81).colours(grey_table(2)).image(2, 2, 2, {0, 1, 2, 3}).trailer();
    return g.bytes;
}

TEST(GifReader, DecodesIndicesAndPalette) {
    Texture_error error{};
    auto gf = gif(small_gif(), error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(error, Texture_error::none);
    EXPECT_EQ(gf->indexed, 1);
    EXPECT_EQ(gf->width, 2);
    EXPECT_EQ(gf->height, 2);
    EXPECT_EQ(gf->transparent, -1);
    EXPECT_EQ(gf->colours, 4);
    EXPECT_EQ(pixels_of(*gf), (Bytes{0, 1, 2, 3}));
    uint8_t rgb[3];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(graphic_file_pixel(gf.get(), x, y, rgb), 1) << "no pixel is transparent";
            // Palette entry i is (i, i, i) and the pixels count up in row order, so one channel is
            // enough to identify the index: (1, 1) gives 3.
            EXPECT_EQ(rgb[0], y * 2 + x);
        }
}

// Compares the whole trace, so an extra, missing or reordered line fails. The 21 is '!' in
// hexadecimal, once each for the comment, application and graphic control blocks. Size bits 2 in
// 0x82 give the 3 bits per pixel and 8 colours.
TEST(GifReader, SuccessfulReadTracesInOrder) {
    Gif_builder g;
    g.header(3, 1, 0x82).colours(grey_table(3)).comment("made by hand").application();
    g.graphic_control(1, 5).image(3, 1, 3, {5, 6, 7}).trailer();
    Trace_capture trace;
    Texture_error error{};
    auto gf = Graphic_file_ptr(read_gif(g.bytes, "walls/brick.gif", error));
    ASSERT_TRUE(gf);
    EXPECT_EQ(trace.text, "screen dims: 3x1.\n"
                          "walls/brick.gif is 3x1, 3 bits per pixel, (8 colors).\n"
                          "EXTENSION CHARACTER: 21\n"
                          "EXTENSION CHARACTER: 21\n"
                          "EXTENSION CHARACTER: 21\n"
                          "transparency index: 5\n"
                          "Reading a 3 by 1 non-interlaced image...done.\n"
                          "Decompressing...done.\n");
}

TEST(GifReader, ExtensionsBeforeTheImageAreSkipped) {
    Gif_builder g;
    g.header(2, 1, 0x80).colours(grey_table(1)).comment("hello").application().plain_text();
    // The table has 2 entries, yet the LZW code size is 2, the smallest GIF uses even for two
    // colours. Code size and table size are therefore independent inputs to the reader.
    g.image(2, 1, 2, {1, 0}).trailer();
    Trace_capture trace;
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{1, 0}));
    // The search string joins the three extension lines directly to the image line, so a stray
    // block read from inside a skipped extension would break the match.
    EXPECT_NE(trace.text.find("EXTENSION CHARACTER: 21\nEXTENSION CHARACTER: 21\n"
                              "EXTENSION CHARACTER: 21\nReading a 2 by 1 non-interlaced"),
              std::string::npos)
        << trace.text;
}

TEST(GifReader, GraphicControlSetsTransparentIndex) {
    Gif_builder g;
    g.header(3, 1, 0x82).colours(grey_table(3)).graphic_control(1, 7);
    g.image(3, 1, 3, {7, 6, 7}).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(gf->transparent, 7);
    // The 99s act as a marker: they show whether a transparent pixel, reported by a return of 0,
    // wrote to rgb.
    uint8_t rgb[3] = {99, 99, 99};
    EXPECT_EQ(graphic_file_pixel(gf.get(), 0, 0, rgb), 0);
    EXPECT_EQ(rgb[0], 99) << "rgb is left alone for a transparent indexed pixel";
    EXPECT_EQ(graphic_file_pixel(gf.get(), 1, 0, rgb), 1);
    EXPECT_EQ(rgb[0], 6);
    EXPECT_EQ(graphic_file_pixel(gf.get(), 2, 0, rgb), 0);
}

TEST(GifReader, LaterGraphicControlReplacesOnlyWithItsFlag) {
    struct Case {
        int first_flags, first_index, second_flags, second_index, expected;
    } cases[] = {
        {1, 7, 1, 3, 3},  // a later block with the flag replaces the index
        {1, 7, 0, 3, 7},  // one without the flag leaves it
        {0, 7, 0, 3, -1}, // no flag anywhere: no transparency
    };
    // Both control blocks come before the single image, so the result shows how their effects
    // combine. The expected -1 means no transparent index.
    for (const Case& c : cases) {
        Gif_builder g;
        g.header(1, 1, 0x82).colours(grey_table(3));
        g.graphic_control(c.first_flags, c.first_index);
        g.graphic_control(c.second_flags, c.second_index).image(1, 1, 3, {0}).trailer();
        Texture_error error{};
        auto gf = gif(g.bytes, error);
        ASSERT_TRUE(gf);
        EXPECT_EQ(gf->transparent, c.expected);
    }
}

// The passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. Row 6 is the fourth to
// arrive, so it must hold 3.
TEST(GifReader, InterlacedRowsArriveInFourPasses) {
    // Row k of the stream is filled with the value k; the image shows where each row went.
    const int arrival_of_row[8] = {0, 4, 2, 5, 1, 6, 3, 7}; // rows 0 4 2 6 1 3 5 7 in order
    Bytes stream;
    for (int k = 0; k < 8; ++k)
        stream.insert(stream.end(), 3, uint8_t(k));
    Gif_builder g;
    g.header(3, 8, 0x82).colours(grey_table(3)).image(3, 8, 3, stream, 0x40).trailer();
    Trace_capture trace;
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(gf->pixels[y * 3 + x], arrival_of_row[y]) << y;
    EXPECT_NE(trace.text.find("Reading a 3 by 8 interlaced image...done.\n"), std::string::npos);
}

TEST(GifReader, LocalColourTableIsUsedNotDecodedAsData) {
    Gif_builder g;
    g.header(2, 1, 0x00); // no global table
    // The table has to sit between the descriptor and the code size byte, which is why image(),
    // which writes those two back to back, is not used. A reader that did not consume the table
    // would take its first byte, 10, as the code size.
    g.descriptor(2, 1, 0x80).colours({{10, 20, 30}, {40, 50, 60}});
    g.image_data(2, literal_codes(2, {1, 0})).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf) << int(error);
    EXPECT_EQ(gf->colours, 2);
    uint8_t rgb[3];
    graphic_file_pixel(gf.get(), 0, 0, rgb);
    EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), (Rgb{40, 50, 60}));
}

TEST(GifReader, WithoutGlobalColourTablePaletteIsBlack) {
    Gif_builder g;
    // The size bits count even without the 0x80 flag: 2^(2 + 1) = 8 colours, hence the 24 zero
    // palette bytes checked below.
    g.header(2, 1, 0x02 /* no table, 3 bits */).image(2, 1, 3, {5, 2}).trailer();
    Trace_capture trace;
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(gf->colours, 8);
    EXPECT_EQ(Bytes(gf->palette, gf->palette + 24), Bytes(24, 0));
    EXPECT_EQ(pixels_of(*gf), (Bytes{5, 2}));
    EXPECT_EQ(trace.text.find("bits per pixel"), std::string::npos);
}

TEST(GifReader, MalformedFilesAreRejectedWithTheirCode) {
    // Takes the builder by value and completes it with a valid 1 x 1 image, so the fault placed
    // before the image is the one thing that can cause the refusal.
    auto with_image = [](Gif_builder g) { return g.image(1, 1, 2, {0}).trailer().bytes; };
    // The cut-short rows promise more than they deliver: 0x87 announces 256 entries but 3 bytes
    // follow, and the comment block claims 9 bytes but holds 1. The last two separate a sub-block
    // that ends too soon (9 claimed, 1 present) from a complete one with no empty block after it;
    // both must give gif_unblock rather than gif_read_failed.
    struct Case {
        const char* what;
        Bytes bytes;
        Texture_error expected;
    } cases[] = {
        {"GIF87 without the a", Bytes{'G', 'I', 'F', '8', '7', 'b', 1, 0, 1, 0, 0, 0, 0},
         Texture_error::not_gif},
        {"too short for a screen", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0},
         Texture_error::gif_read_failed},
        {"aspect byte set", with_image(Gif_builder{}.header(1, 1, 0, 49)),
         Texture_error::gif_bad_screen},
        {"trailer without an image", Gif_builder{}.header(1, 1, 0).trailer().bytes,
         Texture_error::gif_corrupt},
        {"a byte that is no block", Gif_builder{}.header(1, 1, 0).raw({'x'}).bytes,
         Texture_error::gif_corrupt},
        {"unknown extension label", with_image(Gif_builder{}.header(1, 1, 0).raw({'!', 0x42, 0})),
         Texture_error::gif_bad_extension},
        {"end of file in the block loop", Gif_builder{}.header(1, 1, 0).bytes,
         Texture_error::gif_read_failed},
        {"colour table cut short", Gif_builder{}.header(1, 1, 0x87).raw({1, 2, 3}).bytes,
         Texture_error::gif_read_failed},
        {"extension cut short", Gif_builder{}.header(1, 1, 0).raw({'!', 0xFE, 9, 'a'}).bytes,
         Texture_error::gif_read_failed},
        {"image data cut short",
         Gif_builder{}.header(1, 1, 0).descriptor(1, 1).raw({2, 9, 1}).bytes,
         Texture_error::gif_unblock},
        {"image data without its terminator",
         Gif_builder{}.header(1, 1, 0).descriptor(1, 1).raw({2, 1, 0x44}).bytes,
         Texture_error::gif_unblock},
    };
    for (const Case& c : cases) {
        Texture_error error{};
        EXPECT_FALSE(gif(c.bytes, error)) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
}

// The trace must stop after the dimensions: they are reported before the aspect byte is judged,
// and nothing is read from the valid image that follows.
TEST(GifReader, AspectFailureComesAfterTheScreenLine) {
    Gif_builder g;
    g.header(4, 2, 0, 1).image(1, 1, 2, {0}).trailer();
    Trace_capture trace;
    Texture_error error{};
    EXPECT_FALSE(gif(g.bytes, error));
    EXPECT_EQ(trace.text, "screen dims: 4x2.\n");
}

// The block loop traces the byte it read before deciding what it is, so the trailer ';' (3b)
// appears under the extension label.
TEST(GifReader, TrailerWithoutImageTracesTheByte) {
    Trace_capture trace;
    Texture_error error{};
    EXPECT_FALSE(gif(Gif_builder{}.header(1, 1, 0).trailer().bytes, error));
    EXPECT_EQ(trace.text, "screen dims: 1x1.\nEXTENSION CHARACTER: 3b\n");
}

TEST(GifReader, EveryTruncationFailsCleanly) {
    Gif_builder g;
    g.header(4, 4, 0x81).colours(grey_table(2)).comment("c").graphic_control(1, 2);
    g.image(4, 4, 2, Bytes(16, 3)).trailer();
    const Bytes full = g.bytes;
    // Without the trailer the file is still complete; every shorter prefix is not.
    for (size_t n = 0; n + 1 < full.size(); ++n) {
        Texture_error error{};
        Bytes prefix(full.begin(), full.begin() + long(n));
        EXPECT_FALSE(gif(prefix, error)) << n;
        EXPECT_NE(error, Texture_error::none) << n;
    }
}

TEST(GifLzw, CodeNamingTheEntryBeingDefinedRepeatsThePreviousString) {
    // min code size 2: clear 4, end 5, first free 6. "1" then 6 (= 1 + 1), then 7 (= 1 1 + 1).
    Gif_builder g;
    // The strings have lengths 1, 2 and 3, which fill the 6 pixels. Code 7 brings the next free
    // code to 8, so the end code is packed at 4 bits.
    g.header(6, 1, 0x81).colours(grey_table(2)).descriptor(6, 1).image_data(2, {4, 1, 6, 7, 5});
    Texture_error error{};
    auto gf = gif(g.trailer().bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), Bytes(6, 1));
}

TEST(GifLzw, ClearCodeResetsTheTable) {
    // After the clear, code 6 is undefined again, so 2 0 4(clear) 3 6 reads 2 0 3 3 3 ... and
    // 6 names (3, 3).
    Gif_builder g;
    g.header(5, 1, 0x81).colours(grey_table(2)).descriptor(5, 1);
    // Before the clear, code 6 stood for (2, 0). A decoder that kept the old table would produce 2
    // 0 3 2 0.
    g.image_data(2, {4, 2, 0, 4, 3, 6, 5});
    Texture_error error{};
    auto gf = gif(g.trailer().bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{2, 0, 3, 3, 3}));
}

TEST(GifLzw, LongStringsBeyondAThousandPixelsDecode) {
    // One colour over 1024 x 1024: late codes expand to over 1400 pixels each.
    const Bytes pixels(1024 * 1024, 1);
    Gif_builder g;
    g.header(1024, 1024, 0x80).colours(grey_table(1)).descriptor(1024, 1024);
    // Each code stands for a run one pixel longer than the last, so about 1450 codes cover the
    // image and the table never fills.
    g.image_data(2, lzw_codes(2, pixels)).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf) << int(error);
    EXPECT_EQ(pixels_of(*gf), pixels);
}

TEST(GifLzw, FullTableStaysAtTwelveBits) {
    // 6000 varied literals fill all 4096 codes; the rest are read at 12 bits without new
    // definitions, and a real encoder's stream with clears decodes to the same pixels.
    Bytes pixels;
    for (int i = 0; i < 6000; ++i)
        pixels.push_back(uint8_t((i * 7 + i / 13) & 0xFF));
    // The literal stream has its only clear at the start. Its first literal defines nothing and
    // the next 3838 take codes 258 to 4095, so the remaining 2161 are read with a full table.
    for (const auto& codes : {literal_codes(8, pixels), lzw_codes(8, pixels)}) {
        Gif_builder g;
        g.header(100, 60, 0x87).colours(grey_table(8)).descriptor(100, 60);
        g.image_data(8, codes).trailer();
        Texture_error error{};
        auto gf = gif(g.bytes, error);
        ASSERT_TRUE(gf);
        EXPECT_EQ(pixels_of(*gf), pixels);
    }
}

TEST(GifLzw, PixelsAreMaskedToTheColourTable) {
    // A 2-colour table with 8-bit codes: literal 5 shows colour 1.
    Gif_builder g;
    // The index is taken modulo the table size of 2: 5 & 1 is 1 and 4 & 1 is 0.
    g.header(3, 1, 0x80).colours(grey_table(1)).image(3, 1, 8, {5, 4, 1}).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{1, 0, 1}));
}

TEST(GifLzw, SmallCodeSizeWithLargeTable) {
    // 256 colours but 2-bit literals: code 6 is a table entry, not colour 6.
    Gif_builder g;
    g.header(4, 1, 0x87).colours(grey_table(8)).descriptor(4, 1);
    // Reading 2 after 3 defines code 6 as (3, 2), so the four pixels are 3, 2 and then that pair.
    // Clear and end codes follow from the code size byte, not from the 256-entry table.
    g.image_data(2, {4, 3, 2, 6, 5}).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{3, 2, 3, 2}));
}

// In the second row the next free code after literal 1 is 6, so 7 is one too far. The last two
// rows use 6 when no previous string exists to build it from, with and without a clear before it.
TEST(GifLzw, FaultyStreamsGetTheirCodes) {
    struct Case {
        const char* what;
        int min_code_size;
        std::vector<int> codes;
        Texture_error expected;
    } cases[] = {
        {"code size above 11", 12, {4096, 0, 4097}, Texture_error::gif_out_count},
        {"code beyond the next free one", 2, {4, 1, 7, 5}, Texture_error::gif_out_count},
        {"table code right after a clear", 2, {4, 6, 5}, Texture_error::gif_out_count},
        {"table code with no clear first", 2, {6, 5}, Texture_error::gif_out_count},
    };
    for (const Case& c : cases) {
        Gif_builder g;
        g.header(2, 1, 0x81).colours(grey_table(2)).descriptor(2, 1);
        g.image_data(c.min_code_size, c.codes).trailer();
        Texture_error error{};
        EXPECT_FALSE(gif(g.bytes, error)) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
}

// The decoder must start with its table and 3-bit width already set up, as if a clear had been
// read. The end code here is packed at 4 bits, because literal 2 brings the next free code to 8.
TEST(GifLzw, StreamWithoutLeadingClearDecodes) {
    Gif_builder g;
    g.header(3, 1, 0x81).colours(grey_table(2)).descriptor(3, 1).image_data(2, {3, 1, 2, 5});
    Texture_error error{};
    auto gf = gif(g.trailer().bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), (Bytes{3, 1, 2}));
}

// A short stream is still a successful read: two of the six pixels are given and the rest must be
// 0. Without an end code, the packed 9 bits leave 7 zero padding bits, which could only decode as
// more literal 0s, so the expected image is the same.
TEST(GifLzw, StreamEndingEarlyLeavesIndexZero) {
    struct Case {
        const char* what;
        std::vector<int> codes;
    } cases[] = {
        {"end code before the last pixels", {4, 3, 2, 5}},
        {"no end code at all", {4, 3, 2}},
    };
    for (const Case& c : cases) {
        Gif_builder g;
        g.header(3, 2, 0x81).colours(grey_table(2)).descriptor(3, 2).image_data(2, c.codes);
        Texture_error error{};
        auto gf = gif(g.trailer().bytes, error);
        ASSERT_TRUE(gf) << c.what;
        const Bytes expected{3, 2, 0, 0, 0, 0};
        EXPECT_EQ(pixels_of(*gf), expected) << c.what;
    }
}

// The screen is 1 x 1 throughout, so it is the descriptor's size that is refused. The first two
// rows carry data for all their pixels, leaving the side limit as the reason. The last has sides
// within the limit but too little data: 80 bits hold at most 26 three-bit codes, and with strings
// growing by one pixel per code that is at most 351 pixels.
TEST(GifReader, RefusesSizesTheFileCannotHold) {
    struct Case {
        const char* what;
        int width, height;
        Bytes data;
    } cases[] = {
        {"wider than 16384", 16385, 1, lzw_pack(2, literal_codes(2, Bytes(16385, 1)))},
        {"taller than 16384", 1, 16385, lzw_pack(2, literal_codes(2, Bytes(16385, 1)))},
        {"65535 wide from a few bytes", 65535, 200, {0x44, 0x01}},
        {"a million pixels from ten bytes", 1000, 1000, Bytes(10, 0x44)},
    };
    for (const Case& c : cases) {
        Gif_builder g;
        g.header(1, 1, 0x81).colours(grey_table(2)).descriptor(c.width, c.height);
        // The data is already packed, so the code size byte is written by hand; image_data would
        // pack it again.
        g.raw({2}).sub_blocks(c.data).trailer();
        Texture_error error{};
        EXPECT_FALSE(gif(g.bytes, error)) << c.what;
        EXPECT_EQ(error, Texture_error::gif_bad_screen) << c.what;
    }
}

// Counterpart to the refusals above: the side limit is inclusive, and an image may be larger than
// its screen. The single-colour row compresses to 181 string codes, so a check of size against
// data length must allow for long strings.
TEST(GifReader, LargestSideIsAccepted) {
    const Bytes pixels(16384, 1);
    Gif_builder g;
    g.header(1, 1, 0x80).colours(grey_table(1)).descriptor(16384, 1);
    g.image_data(2, lzw_codes(2, pixels)).trailer();
    Texture_error error{};
    auto gf = gif(g.bytes, error);
    ASSERT_TRUE(gf);
    EXPECT_EQ(pixels_of(*gf), pixels);
}

} // namespace

namespace {

TEST(GifReader, DamagedFilesAreRefusedOrReadNeverOverrun) {
    // Valid files of each kind with bytes overwritten at random: every result must be a clean
    // refusal or an image of the stated size (the sanitizer build checks the memory).
    Bytes stream;
    // 300 values cover the 20 x 15 image, all below 16 to suit the 4-bit code size and the
    // 16-entry tables.
    for (int i = 0; i < 300; ++i)
        stream.push_back(uint8_t((i * 5) % 16));
    std::vector<Bytes> seeds;
    {
        Gif_builder g;
        g.header(20, 15, 0x83).colours(grey_table(4)).comment("x").graphic_control(1, 2);
        g.image(20, 15, 4, stream).trailer();
        seeds.push_back(g.bytes);
    }
    {
        Gif_builder g;
        // 0xC3 combines a local table (0x80), interlacing (0x40) and 16 entries (size bits 3), so
        // this seed takes the paths the first one does not.
        g.header(20, 15, 0x00).descriptor(20, 15, 0xC3).colours(grey_table(4));
        g.image_data(4, lzw_codes(4, stream)).trailer();
        seeds.push_back(g.bytes);
    }
    // A fixed start value makes every run damage the same bytes, so a failure can be repeated. The
    // shift drops the low 8 bits, which have short cycles in a generator that wraps at 2^32.
    uint32_t rng = 12345;
    auto next = [&rng] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    for (const Bytes& seed : seeds)
        for (int round = 0; round < 3000; ++round) {
            Bytes damaged = seed;
            // Overwrites 1 to 4 bytes. Positions may repeat and a new byte may equal the old one,
            // so some rounds leave the file valid, and both outcomes are accepted below.
            for (int k = 0, n = 1 + int(next() % 4); k < n; ++k)
                damaged[next() % damaged.size()] = uint8_t(next());
            Texture_error error{};
            auto gf = gif(damaged, error);
            if (!gf) {
                EXPECT_NE(error, Texture_error::none);
                continue;
            }
            uint8_t rgb[3];
            // Looks up every pixel of the size the reader reported, so a pixel buffer or palette
            // too small for it is actually touched. The colours themselves are not checked, since
            // the damage may have changed them.
            for (int y = 0; y < gf->height; ++y)
                for (int x = 0; x < gf->width; ++x)
                    graphic_file_pixel(gf.get(), x, y, rgb);
        }
}

} // namespace
