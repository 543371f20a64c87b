/*
 * Checks the way from a picture file to a texture: load_texture reads the file, turns each colour
 * into an entry of the current colour cube and stores the texels by columns. Pictures are written
 * to a Temp_dir as ppm or GIF, loaded, and compared with the palette index the cube must give. The
 * cube is a setting shared by all loads, so tests that look at texels install one first. The last
 * tests cover records that share one pixel buffer.
 */
#include "gif_builder.h"
#include "image/texture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// A 6-level cube whose cells show palette index 30 + cell, with junk in the high bits that
// the loader must drop. The loader keeps the table's address, so the table outlives the test.
struct Test_cube {
    static inline std::array<uint32_t, 216> table{};
    Test_cube() {
        // The low bytes run from 30 to 245, so no cell can be mistaken for 255, the index of a
        // transparent texel.
        for (uint32_t i = 0; i < 216; ++i)
            table[i] = 0xABCD0000u | (30 + i);
        set_texture_colour_cube(6, table.data());
    }
    // Gives the palette index expected for three levels from 0 to 5: cell(5, 0, 0) is 30 + 180 =
    // 210.
    static int cell(int r, int g, int b) { return 30 + (r * 6 + g) * 6 + b; }
};

// A Texture is released with plain delete, unlike a Graphic_file, which goes through
// delete_graphic_file.
struct Texture_deleter {
    void operator()(Texture* t) const { delete t; }
};
using Texture_ptr = std::unique_ptr<Texture, Texture_deleter>;

// An RGB picture written as a PPM; colours are given top row first.
std::string write_ppm(const Temp_dir& dir, const std::string& name, int width, int height,
                      const std::vector<Rgb>& colours) {
    // The header ends in a single line feed; the raster bytes follow at once.
    Bytes b = to_bytes("P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n");
    for (const Rgb& c : colours)
        b.insert(b.end(), c.begin(), c.end());
    return dir.write(name, b);
}

// Zero, negative numbers and anything that isn't a power of two give -1, which can't be confused
// with the 0 that belongs to 1.
TEST(Texture, ExactLog2) {
    struct Case {
        int n, expected;
    } cases[] = {{1, 0},   {2, 1},    {64, 6}, {1 << 30, 30}, {0, -1},
                 {48, -1}, {-64, -1}, {3, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(exact_log2(c.n), c.expected) << c.n;
}

TEST(Texture, NewTextureChecksDimensions) {
    // The shift comes from the height alone. A height of 48 still makes a texture, with shift -1;
    // refusing such a height is left to load_texture.
    struct Case {
        int width, height;
        bool ok;
        int shift;
    } cases[] = {{16, 16, true, 4}, {48, 64, true, 6}, {64, 48, true, -1}, {1, 1, true, 0},
                 {0, 16, false, 0}, {16, 0, false, 0}, {-1, 4, false, 0},  {4, -4, false, 0}};
    for (const Case& c : cases) {
        Texture_error error = Texture_error::read_error;
        Texture_ptr t(new_texture(c.width, c.height, error));
        ASSERT_EQ(bool(t), c.ok) << c.width << "x" << c.height;
        if (c.ok) {
            EXPECT_EQ(t->width, c.width);
            EXPECT_EQ(t->height, c.height);
            EXPECT_EQ(t->height_shift, c.shift);
            EXPECT_NE(t->pixels, nullptr);
            t->pixels[c.width * c.height - 1] = 1; // the whole buffer is there
        } else {
            EXPECT_EQ(error, Texture_error::bad_dimensions);
        }
    }
}

TEST(Texture, LayoutIsColumnsFromTheRightAndBottomUp) {
    Test_cube cube;
    Temp_dir dir;
    // 3 x 2, top row first: a b c / d e f, each with its own red level.
    auto level = [](int l) { return Rgb{uint8_t(l * 42), 0, 0}; };
    // Levels are multiples of 42, the step of a six-level cube, so picture pixel number l lands on
    // red level l and each texel shows where it came from.
    const std::string path =
        write_ppm(dir, "t.ppm", 3, 2, {level(0), level(1), level(2), level(3), level(4), level(5)});
    Texture_error error{};
    Texture_ptr t(load_texture(path, error));
    ASSERT_TRUE(t) << int(error);
    EXPECT_EQ(t->height_shift, 1);
    // Column 0 is the image's right column (c over f), bottom texel first.
    const int expected_levels[6] = {5, 2, 4, 1, 3, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t->pixels[i], Test_cube::cell(expected_levels[i], 0, 0));
}

TEST(Texture, TopLeftRedEndsAtTheLastColumnsTopTexel) {
    Test_cube cube;
    Temp_dir dir;
    Bytes pixels(64 * 64, 0);
    pixels[0] = 1; // top-left
    Gif_builder g;
    g.header(64, 64, 0x80).colours({{0, 0, 0}, {255, 0, 0}}).image(64, 64, 2, pixels).trailer();
    Texture_error error{};
    Texture_ptr t(load_texture(dir.write("red.gif", g.bytes), error));
    ASSERT_TRUE(t);
    // The top-left pixel lands at 63 * 64 + 63 = 4095, the last texel. The one before it is the
    // pixel below it in the picture, and texel 63 is the picture's top-right corner.
    EXPECT_EQ(t->pixels[63 * 64 + 63], Test_cube::cell(5, 0, 0));
    EXPECT_EQ(t->pixels[63 * 64 + 62], Test_cube::cell(0, 0, 0));
    EXPECT_EQ(t->pixels[63], Test_cube::cell(0, 0, 0));
}

TEST(Texture, HeightMustBeAPowerOfTwo) {
    Test_cube cube;
    Temp_dir dir;
    Texture_error error{};
    EXPECT_FALSE(load_texture(write_ppm(dir, "a.ppm", 64, 48, std::vector<Rgb>(64 * 48)), error));
    EXPECT_EQ(error, Texture_error::height_not_power_of_two);
    Texture_ptr t(load_texture(write_ppm(dir, "b.ppm", 48, 64, std::vector<Rgb>(48 * 64)), error));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 48);
    EXPECT_EQ(t->height, 64);
    EXPECT_EQ(t->height_shift, 6);
}

TEST(Texture, LoaderPassesReaderErrorsOn) {
    Temp_dir dir;
    Texture_error error{};
    EXPECT_FALSE(load_texture(dir.file("absent.gif"), error));
    EXPECT_EQ(error, Texture_error::could_not_open);
    EXPECT_FALSE(load_texture(dir.write("x.ppm", to_bytes("P6 4 4 255\n")), error));
    EXPECT_EQ(error, Texture_error::incomplete_ppm);
    // A GIF image of width 0 reads, and the texture refuses it.
    Gif_builder g;
    // The image data is a clear code followed by the end code, so it holds no pixels, as a width
    // of 0 requires.
    g.header(1, 1, 0x80).colours(grey_table(1)).descriptor(0, 4).image_data(2, {4, 5}).trailer();
    EXPECT_FALSE(load_texture(dir.write("w0.gif", g.bytes), error));
    EXPECT_EQ(error, Texture_error::bad_dimensions);
}

TEST(Texture, CubeLevelsTruncate) {
    Test_cube cube;
    Temp_dir dir;
    // A level is the sample divided by 42, rounded down and held at 5: 83 gives 1, 84 gives 2, and
    // 252 would give 6 but stays at 5.
    struct Case {
        Rgb colour;
        int r, g, b;
    } cases[] = {
        {{41, 41, 41}, 0, 0, 0},    {{0, 0, 0}, 0, 0, 0},       {{252, 0, 0}, 5, 0, 0},
        {{42, 83, 84}, 1, 1, 2},    {{125, 126, 167}, 2, 3, 3}, {{168, 209, 210}, 4, 4, 5},
        {{255, 255, 255}, 5, 5, 5}, {{0, 255, 1}, 0, 5, 0},
    };
    for (const Case& c : cases) {
        Texture_error error{};
        Texture_ptr t(load_texture(write_ppm(dir, "c.ppm", 1, 1, {c.colour}), error));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->pixels[0], Test_cube::cell(c.r, c.g, c.b))
            << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
    }
}

TEST(Texture, OtherCubeSizes) {
    // Two levels: step 128, so 127 is level 0 and 128 level 1.
    static std::array<uint32_t, 8> table{};
    // Static like the table in Test_cube, because the loader keeps the address.
    for (uint32_t i = 0; i < 8; ++i)
        table[i] = 10 + i;
    set_texture_colour_cube(2, table.data());
    Temp_dir dir;
    Texture_error error{};
    Texture_ptr t(
        load_texture(write_ppm(dir, "c.ppm", 1, 2, {{127, 128, 255}, {128, 0, 127}}), error));
    ASSERT_TRUE(t);
    // The bottom row (128, 0, 127) has levels 1, 0, 0 and gives 14; the top row (127, 128, 255)
    // has levels 0, 1, 1 and gives 13.
    EXPECT_EQ(t->pixels[0], 10 + (1 * 2 + 0) * 2 + 0); // bottom row first
    EXPECT_EQ(t->pixels[1], 10 + (0 * 2 + 1) * 2 + 1);
    // Its constructor points the loader back at the six-level table.
    Test_cube restore;
}

TEST(Texture, TransparentPixelsBecome255) {
    Test_cube cube;
    Temp_dir dir;
    Gif_builder g;
    // Index 1 is transparent although its entry is a plain colour.
    g.header(1, 2, 0x80).colours({{0, 0, 0}, {252, 0, 0}}).graphic_control(1, 1);
    // The first pixel, index 1, is the top row and so becomes texel 1.
    g.image(1, 2, 2, {1, 0}).trailer();
    Texture_error error{};
    Texture_ptr t(load_texture(dir.write("t.gif", g.bytes), error));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixels[1], 255); // top row
    EXPECT_EQ(t->pixels[0], Test_cube::cell(0, 0, 0));
    Texture_ptr y(
        load_texture(write_ppm(dir, "y.ppm", 1, 2, {{255, 255, 0}, {255, 255, 1}}), error));
    ASSERT_TRUE(y);
    // Both yellows fall into cell 240 by their levels, so only the transparency rule for the exact
    // colour (255, 255, 0) tells them apart.
    EXPECT_EQ(y->pixels[1], 255);
    EXPECT_EQ(y->pixels[0], Test_cube::cell(5, 5, 0));
}

TEST(Texture, CopiesSharePixels) {
    Texture_error error{};
    Texture_ptr original(new_texture(4, 8, error));
    // An arbitrary pattern, to show that the copy takes over the flags too.
    original->flags = 0x55;
    Texture_ptr copy(copy_texture(original.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original.get());
    // Same address, not equal contents: the writes below must show through in both directions.
    EXPECT_EQ(copy->pixels, original->pixels);
    EXPECT_EQ(copy->width, 4);
    EXPECT_EQ(copy->height, 8);
    EXPECT_EQ(copy->height_shift, 3);
    EXPECT_EQ(copy->flags, 0x55u);
    copy->pixels[5] = 42;
    EXPECT_EQ(original->pixels[5], 42);
    original->pixels[6] = 43;
    EXPECT_EQ(copy->pixels[6], 43);
}

TEST(Texture, ReleasingEitherRecordKeepsThePixelsOfTheOther) {
    Texture_error error{};
    // The placeholder goes first, as when its real picture arrives.
    Texture_ptr original(new_texture(2, 2, error));
    // Held as a raw pointer so that the test decides when it is deleted, before the original.
    Texture* placeholder = copy_texture(original.get());
    delete placeholder;
    original->pixels[3] = 7; // still owned: the sanitizer build would catch a use after free
    EXPECT_EQ(original->pixels[3], 7);
    // And the other way round.
    Texture_ptr copy(copy_texture(original.get()));
    // Drops the first owner while the copy lives on; the 7 written through the original must still
    // be readable through the copy.
    original.reset();
    copy->pixels[0] = 9;
    EXPECT_EQ(copy->pixels[3], 7);
}

} // namespace
