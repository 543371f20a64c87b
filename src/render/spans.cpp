#include "render/spans.h"

#include "image/texture.h"

#include <cstring>

void clear_framebuffer(Framebuffer& framebuffer) {
    const int32_t w = framebuffer.width;
    const int32_t h = framebuffer.height;
    if (w <= 0 || h <= 0) return;
    std::memset(framebuffer.pixels, 255, static_cast<size_t>(w) * h);
    for (int32_t r = 0; r < h; ++r)
        framebuffer.pixels[static_cast<size_t>(r) * w + w - 1] = 0;
}

void draw_wall_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                      int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || rows <= 0) return;
    const uint32_t mask = (1u << s) - 1;
    const uint32_t step = static_cast<uint32_t>(dv);
    for (ptrdiff_t i = 0, at = 0; i < rows; ++i, at -= stride) {
        bottom[at] = column[(v >> 16) & mask];
        v += step;
    }
}

void draw_sprite_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                        int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || rows <= 0) return;
    const uint32_t mask = (1u << s) - 1;
    const uint32_t step = static_cast<uint32_t>(dv);
    // Counted, so no pointer steps before the buffer.
    for (ptrdiff_t i = 0, at = 0; i < rows; ++i, at -= stride) {
        const Pixel texel = column[(v >> 16) & mask];
        if (texel != 255) bottom[at] = texel;
        v += step;
    }
}

namespace {
// 1 in the high bit of every byte of w that is 255.
inline uint64_t bytes_of_255(uint64_t w) {
    const uint64_t x = ~w;
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}
} // namespace

namespace {
// The run for a texture of side 2^S, with the shifts and masks as constants.
template <int S>
void floor_run(Pixel* pixel, int32_t count, const Pixel* texels, uint32_t u, uint32_t v,
               uint32_t du, uint32_t dv) {
    constexpr uint32_t column_mask = ((1u << S) - 1) << S;
    constexpr uint32_t row_mask = (1u << S) - 1;
    auto texel = [&] { return texels[((v >> (16 - S)) & column_mask) + ((u >> 16) & row_mask)]; };
    // Eight pixels at a time: all still to draw, all drawn already (walls and sprites come
    // first), or a mixture, where a select keeps the branch predictor out of it.
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, pixel + i, 8);
        const uint64_t open = bytes_of_255(w);
        if (open == 0x8080808080808080ull) {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                pixel[i + k] = texel();
                u += du;
                v += dv;
            }
        } else if (open == 0) {
            u += du * 8;
            v += dv * 8;
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                const Pixel t = texel();
                pixel[i + k] = pixel[i + k] == 255 ? t : pixel[i + k];
                u += du;
                v += dv;
            }
        }
    }
    for (; i < count; ++i) {
        if (pixel[i] == 255) pixel[i] = texel();
        u += du;
        v += dv;
    }
}
} // namespace

void draw_floor_row(Pixel* pixel, int32_t count, const Texture& texture, uint32_t u, uint32_t v,
                    int32_t du, int32_t dv) {
    // The index assumes columns exactly `width` texels long; any other height would read the
    // wrong texels or past the end.
    if (texture.height != texture.width || count <= 0) return;
    const uint32_t su = static_cast<uint32_t>(du), sv = static_cast<uint32_t>(dv);
    switch (texture.width) {
    case 64:
        floor_run<6>(pixel, count, texture.pixels, u, v, su, sv);
        break;
    case 128:
        floor_run<7>(pixel, count, texture.pixels, u, v, su, sv);
        break;
    case 256:
        floor_run<8>(pixel, count, texture.pixels, u, v, su, sv);
        break;
    default:
        break; // other sides cannot be addressed with masks
    }
}
