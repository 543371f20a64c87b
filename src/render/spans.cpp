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

void draw_wall_column(Pixel* bottom, const Pixel* top, const Pixel* column, uint32_t v, int32_t dv,
                      int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || bottom < top) return;
    const uint32_t mask = (1u << s) - 1;
    const uint32_t step = static_cast<uint32_t>(dv);
    const ptrdiff_t n = (bottom - top) / stride + 1;
    for (ptrdiff_t i = 0, at = 0; i < n; ++i, at -= stride) {
        bottom[at] = column[(v >> 16) & mask];
        v += step;
    }
}

void draw_sprite_column(Pixel* bottom, const Pixel* top, const Pixel* column, uint32_t v,
                        int32_t dv, int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || bottom < top) return;
    const uint32_t mask = (1u << s) - 1;
    const uint32_t step = static_cast<uint32_t>(dv);
    // Counted rather than compared against `top`, so no pointer steps before the buffer.
    const ptrdiff_t n = (bottom - top) / stride + 1;
    for (ptrdiff_t i = 0, at = 0; i < n; ++i, at -= stride) {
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

void draw_floor_row(Pixel* pixel, int32_t count, const Texture& texture, uint32_t u, uint32_t v,
                    int32_t du, int32_t dv) {
    int32_t s;
    switch (texture.width) {
    case 64:
        s = 6;
        break;
    case 128:
        s = 7;
        break;
    case 256:
        s = 8;
        break;
    default:
        return;
    }
    // The index below assumes columns exactly `width` texels long; any other height would read
    // the wrong texels or past the end.
    if (texture.height != texture.width || count <= 0) return;
    const Pixel* texels = texture.pixels;
    const uint32_t column_mask = ((1u << s) - 1) << s;
    const uint32_t row_mask = (1u << s) - 1;
    const uint32_t step_u = static_cast<uint32_t>(du);
    const uint32_t step_v = static_cast<uint32_t>(dv);
    const int32_t shift = 16 - s;
    auto texel = [&] { return texels[((v >> shift) & column_mask) + ((u >> 16) & row_mask)]; };
    // Eight pixels at a time: all still to draw, all drawn already (walls and sprites come
    // first), or a mixture taken one by one.
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, pixel + i, 8);
        const uint64_t open = bytes_of_255(w);
        if (open == 0x8080808080808080ull) {
            for (int k = 0; k < 8; ++k) {
                pixel[i + k] = texel();
                u += step_u;
                v += step_v;
            }
        } else if (open == 0) {
            u += step_u * 8;
            v += step_v * 8;
        } else {
            for (int k = 0; k < 8; ++k) {
                if (pixel[i + k] == 255) pixel[i + k] = texel();
                u += step_u;
                v += step_v;
            }
        }
    }
    for (; i < count; ++i) {
        if (pixel[i] == 255) pixel[i] = texel();
        u += step_u;
        v += step_v;
    }
}
