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

void draw_floor_row(Pixel* pixel, const Texture& texture, uint32_t u, uint32_t v, int32_t du,
                    int32_t dv) {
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
    if (texture.height != texture.width || *pixel != 255) return;
    const Pixel* texels = texture.pixels;
    const uint32_t column_mask = ((1u << s) - 1) << s;
    const uint32_t row_mask = (1u << s) - 1;
    const uint32_t step_u = static_cast<uint32_t>(du);
    const uint32_t step_v = static_cast<uint32_t>(dv);
    const int32_t shift = 16 - s;
    // The row end holds 0, so the fill always stops inside its row.
    do {
        *pixel++ = texels[((v >> shift) & column_mask) + ((u >> 16) & row_mask)];
        u += step_u;
        v += step_v;
    } while (*pixel == 255);
}
