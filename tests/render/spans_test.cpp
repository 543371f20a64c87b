// The column and row texture drawers.
#include "render/spans.h"
#include "scene.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
// One screen column of `rows` pixels, `stride` bytes apart, all 255.
struct Column {
    explicit Column(int rows, int stride = 3) : stride(stride), pixels(rows * stride, 255) {}
    Pixel* row(int r) { return &pixels[r * stride]; }
    int stride;
    std::vector<Pixel> pixels;
};

TEST(RenderSpans, WallColumnRepeatsEveryTextureHeight) {
    for (int shift : {6, 8}) {
        const int height = 1 << shift;
        std::vector<Pixel> texels(height);
        for (int r = 0; r < height; ++r)
            texels[r] = static_cast<Pixel>(r % 250);
        Column col(600);
        // From the bottom row up to the top, one texel per pixel.
        draw_wall_column(col.row(599), 600, texels.data(), 0, 65536, shift, col.stride);
        for (int k = 0; k < 600; ++k)
            ASSERT_EQ(*col.row(599 - k), (k % height) % 250) << "shift " << shift << " pixel " << k;
    }
}

TEST(RenderSpans, WallColumnRefusesHeightsOutsideTheRange) {
    std::vector<Pixel> texels(8192, 7);
    for (int shift : {-1, 3, 13}) {
        Column col(10);
        draw_wall_column(col.row(9), 10, texels.data(), 0, 65536, shift, col.stride);
        for (Pixel p : col.pixels)
            EXPECT_EQ(p, 255) << shift;
    }
}

// Every pixel is the texel its own v picks, whatever the count (each tail length of the
// groups of eight), texture height, start, step (negative and wrapping ones too) and stride,
// and nothing outside the column is written.
TEST(RenderSpans, WallColumnMatchesTheTexelOfEachPixel) {
    std::mt19937 random(17);
    std::vector<Pixel> texels(4096);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<Pixel>(random() % 255);
    const uint32_t edges[] = {0,           1,           65535,       65536,
                              0x7fffffffu, 0x80000000u, 0xffff0000u, 0xffffffffu};
    for (int trial = 0; trial < 3000; ++trial) {
        const int shift = 4 + trial % 9;
        const int rows = trial < 100 ? trial % 50 : static_cast<int>(random() % 300);
        const int stride = 1 + static_cast<int>(random() % 5);
        const uint32_t v = trial % 7 == 0 ? edges[random() % 8] : static_cast<uint32_t>(random());
        int32_t dv;
        switch (trial % 5) {
        case 0:
            dv = static_cast<int32_t>(edges[random() % 8]);
            break;
        case 1:
            dv = static_cast<int32_t>(random()); // any step, wrapping at once
            break;
        default:
            dv = static_cast<int32_t>(random() % (8 << 16)) - (4 << 16);
        }
        // A row of margin above and below the column.
        Column col(rows + 2, stride);
        draw_wall_column(col.row(rows), rows, texels.data(), v, dv, shift, col.stride);
        const uint32_t mask = (1u << shift) - 1;
        for (int k = 0; k < rows; ++k) {
            const uint32_t at = v + static_cast<uint32_t>(k) * static_cast<uint32_t>(dv);
            ASSERT_EQ(*col.row(rows - k), texels[(at >> 16) & mask])
                << "trial " << trial << " pixel " << k << " of " << rows;
        }
        for (int r = 0; r < rows + 2; ++r)
            for (int x = r >= 1 && r <= rows ? 1 : 0; x < stride; ++x)
                ASSERT_EQ(col.pixels[r * stride + x], 255) << "trial " << trial << " row " << r;
    }
}

TEST(RenderSpans, SpriteColumnSkipsTransparentTexels) {
    std::vector<Pixel> texels(16);
    for (int r = 0; r < 16; ++r)
        texels[r] = r % 2 ? 255 : 40;
    Column col(16);
    for (Pixel& p : col.pixels)
        p = 3;
    draw_sprite_column(col.row(15), 16, texels.data(), 0, 65536, 4, col.stride);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(*col.row(15 - k), k % 2 ? 3 : 40) << k;
}

// A row of `n` pixels still to draw, ended by the row-end 0.
std::vector<Pixel> open_row(int n) {
    std::vector<Pixel> row(n + 1, 255);
    row[n] = 0;
    return row;
}

TEST(RenderSpans, FloorRowUsesEveryRowAndColumnOf128) {
    Scene s;
    Texture* t = s.texture(128, 128, [](int c, int r) { return (c * 3 + r * 5) % 200; });
    auto expected = [](int c, int r) { return static_cast<Pixel>((c * 3 + r * 5) % 200); };
    // u walks the texture's rows, v its columns; 300 pixels wrap past the side of 128.
    std::vector<Pixel> row = open_row(300);
    draw_floor_row(row.data(), 300, *t, 0, 5u << 16, 65536, 0);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(row[k], expected(5, k % 128)) << k;
    EXPECT_EQ(row[300], 0);
    row = open_row(300);
    draw_floor_row(row.data(), 300, *t, 9u << 16, 0, 0, 65536);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(row[k], expected(k % 128, 9)) << k;
    // Negative coordinates wrap like the positive ones.
    row = open_row(4);
    draw_floor_row(row.data(), 4, *t, static_cast<uint32_t>(-65536), static_cast<uint32_t>(-65536),
                   0, 0);
    EXPECT_EQ(row[0], expected(127, 127));
}

TEST(RenderSpans, FloorRowLeavesDrawnPixels) {
    Scene s;
    Texture* t = s.texture(64, 64, [](int c, int r) { return c * 3 + r; });
    // Some pixels drawn already (walls and sprites are drawn before floors), spread so that
    // eight-pixel groups are open, closed and mixed; a long run and a short one, which the
    // drawer takes by different loops. Colour 254 differs from the open 255 in its lowest bit
    // only: after an open pixel (17), a test of all eight bytes at once must not take the
    // group's 254s (18 to 24) for open ones too.
    const auto drawn = [](int k) {
        return k == 3 || (k >= 8 && k <= 15) || (k >= 18 && k <= 24) || k == 30;
    };
    for (Pixel colour : {12, 254}) {
        for (int n : {40, 24}) {
            std::vector<Pixel> row = open_row(45);
            for (int k = 0; k < 45; ++k)
                if (drawn(k)) row[k] = colour;
            draw_floor_row(row.data() + 1, n, *t, 0, 0, 65536, 0);
            EXPECT_EQ(row[0], 255);
            for (int k = 1; k < 45; ++k) {
                const Pixel want = drawn(k) ? colour : k <= n ? static_cast<Pixel>(k - 1) : 255;
                // texel row k - 1 of column 0
                EXPECT_EQ(row[k], want) << n << " pixels of colour " << int{colour} << ", at " << k;
            }
        }
    }
}

// A run with room past its end finishes with one group, some of whose lanes lie past the run:
// those pixels, open or drawn, must stay as they were, and the run's own pixels must be those
// the pixel-by-pixel ending draws.
TEST(RenderSpans, FloorSpanEndingInAGroupLeavesThePixelsPastIt) {
    Scene s;
    Texture* t = s.texture(64, 64, [](int c, int r) { return (c * 5 + r * 3) % 250; });
    for (int n = 1; n <= 20; ++n) {
        for (bool drawn_past : {false, true}) {
            const auto drawn = [&](int k) { return k == 2 || (drawn_past && k > n); };
            std::vector<Pixel> by_pixel = open_row(n + 8), by_group;
            for (int k = 0; k < n + 8; ++k)
                if (drawn(k)) by_pixel[k] = 7;
            by_group = by_pixel;
            draw_floor_span<6>(by_pixel.data(), n, t->pixels, 3u << 16, 1u << 16, 40000, 70000, n);
            draw_floor_span<6>(by_group.data(), n, t->pixels, 3u << 16, 1u << 16, 40000, 70000,
                               n + 8);
            EXPECT_EQ(by_group, by_pixel) << n << " pixels, drawn past them: " << drawn_past;
            for (int k = n; k < n + 8; ++k)
                ASSERT_EQ(by_group[k], drawn(k) ? 7 : 255) << n << " pixels, at " << k;
        }
    }
}

// Runs of every length from every mixture of drawn and open pixels, against the texel each
// pixel's own coordinates name: u and v from anywhere in their range (their wrap included),
// and the run's buffer exactly `room` long, so no group reads or writes past it.
template <int S> void check_floor_spans_against_each_pixel(std::mt19937& rng) {
    constexpr int side = 1 << S;
    std::vector<Pixel> texels(side * side);
    for (Pixel& t : texels)
        t = static_cast<Pixel>(rng() % 255);
    const uint32_t edges[] = {0, 1, 65535, 65536, 0x7fffffff, 0x80000000, 0xffff0000, 0xffffffff};
    auto coordinate = [&] {
        return rng() % 4 == 0 ? edges[rng() % 8] : static_cast<uint32_t>(rng());
    };
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t count = static_cast<int32_t>(rng() % 70);
        const ptrdiff_t room = count + (rng() % 2 ? 0 : static_cast<ptrdiff_t>(rng() % 12));
        const uint32_t u = coordinate(), v = coordinate(), du = coordinate(), dv = coordinate();
        const unsigned drawn_in = 1 + rng() % 8; // about one pixel in drawn_in drawn before
        std::vector<Pixel> row(static_cast<size_t>(room));
        for (Pixel& p : row)
            p = rng() % drawn_in == 0 ? static_cast<Pixel>(rng() % 255) : 255;
        std::vector<Pixel> expected = row;
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t uk = (u + static_cast<uint32_t>(k) * du) >> 16 & (side - 1);
            const uint32_t vk = (v + static_cast<uint32_t>(k) * dv) >> 16 & (side - 1);
            if (expected[k] == 255) expected[k] = texels[vk * side + uk];
        }
        draw_floor_span<S>(row.data(), count, texels.data(), u, v, du, dv, room);
        ASSERT_EQ(row, expected) << "side " << side << " trial " << trial << " count " << count
                                 << " room " << room;
    }
}

TEST(RenderSpans, FloorSpanMatchesTheTexelOfEachPixel) {
    std::mt19937 rng(20261222);
    check_floor_spans_against_each_pixel<6>(rng);
    check_floor_spans_against_each_pixel<7>(rng);
    check_floor_spans_against_each_pixel<8>(rng);
}

TEST(RenderSpans, FloorRowRefusesTexturesItCannotSample) {
    Scene s;
    Texture* textures[] = {
        s.solid_texture(100, 100, 44), // not a power of two
        s.solid_texture(32, 32, 44),   // too small
        s.solid_texture(512, 512, 44), // too large
        s.solid_texture(128, 64, 44),  // not square: its columns are 64 long
        s.solid_texture(64, 128, 44),
    };
    for (Texture* t : textures) {
        std::vector<Pixel> row = open_row(20);
        draw_floor_row(row.data(), 20, *t, 0, 0, 65536, 65536);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(row[k], 255) << t->width << "x" << t->height;
    }
}
} // namespace
