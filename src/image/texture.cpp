#include "image/texture.h"

#include "base/memory.h"

#include <array>

namespace {

// The colour cube, set once at start-up; lives for the process. The built-in cube stands in
// until the display hands over its own (tools and tests run without one).
struct Colour_cube {
    int levels;
    const uint32_t* table;
};

const std::array<uint32_t, 216> identity_cube = [] {
    std::array<uint32_t, 216> t{};
    for (uint32_t i = 0; i < t.size(); ++i)
        t[i] = i;
    return t;
}();

Colour_cube the_cube{6, identity_cube.data()};

Pixel cube_pixel(const uint8_t rgb[3]) {
    const int n = the_cube.levels;
    const int step = 256 / n;
    int level[3];
    for (int i = 0; i < 3; ++i) {
        level[i] = rgb[i] / step;
        if (level[i] > n - 1) level[i] = n - 1;
    }
    return Pixel(the_cube.table[(level[0] * n + level[1]) * n + level[2]] & 0xFF);
}

// Image column x from the right, row y from the bottom: the order of the texture's bytes.
void fill_texture(Texture& texture, const Graphic_file& gf) {
    Pixel* out = texture.pixels;
    for (int x = gf.width - 1; x >= 0; --x)
        for (int y = gf.height - 1; y >= 0; --y) {
            uint8_t rgb[3];
            *out++ = graphic_file_pixel(&gf, x, y, rgb) ? cube_pixel(rgb) : Pixel(255);
        }
}

} // namespace

void set_texture_colour_cube(int levels, const uint32_t* table) {
    // More than 256 levels would make the channel step 0; such a cube cannot come from an
    // 8-bit display, so it is ignored rather than divided by.
    if (levels < 1 || levels > 256 || !table) return;
    the_cube = Colour_cube{levels, table};
}

Texture* new_texture(int width, int height, Texture_error& error) {
    if (width <= 0 || height <= 0) {
        error = Texture_error::bad_dimensions;
        return nullptr;
    }
    auto* texture = new Texture;
    texture->width = width;
    texture->height = height;
    texture->height_shift = exact_log2(height);
    const size_t size = size_t(width) * size_t(height);
    texture->pixel_store = std::shared_ptr<Pixel[]>(static_cast<Pixel*>(zelmalloc(size)),
                                                    [](Pixel* p) { zelfree(p); });
    texture->pixels = texture->pixel_store.get();
    error = Texture_error::none;
    return texture;
}

Texture* load_texture(const std::string& path, Texture_error& error, uint64_t max_pixels) {
    Graphic_file* gf = read_graphic_file(path, error, max_pixels);
    if (!gf) return nullptr;
    Texture* texture = nullptr;
    if (exact_log2(gf->height) < 0) {
        error = Texture_error::height_not_power_of_two;
    } else if ((texture = new_texture(gf->width, gf->height, error))) {
        fill_texture(*texture, *gf);
    }
    delete_graphic_file(gf);
    return texture;
}

Texture* copy_texture(const Texture* texture) {
    if (!texture) return nullptr;
    return new Texture(*texture);
}

int exact_log2(int n) {
    if (n <= 0) return -1;
    int count = 0;
    while ((n & 1) == 0) {
        n >>= 1;
        ++count;
    }
    return n == 1 ? count : -1;
}
