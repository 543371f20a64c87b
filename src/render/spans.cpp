/*
 * Clearing sets each pixel to 255, and the drawers then share that value as a mark: a sprite skips
 * texels of 255, leaving what lies beneath, and a floor row fills just the pixels still at 255.
 */
#include "render/spans.h"

#include "image/texture.h"

#include <cstring>

void clear_framebuffer(Framebuffer& framebuffer) {
    const int32_t w = framebuffer.width;
    const int32_t h = framebuffer.height;
    if (w <= 0 || h <= 0) return;
    std::memset(framebuffer.pixels, 255, static_cast<size_t>(w) * h);
}

void draw_sprite_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                        int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || rows <= 0) return;
    const uint32_t mask = (1u << s) - 1;
    // Unsigned, so a negative dv steps v backwards by defined wraparound.
    const uint32_t step = static_cast<uint32_t>(dv);
    // Counted, so no pointer steps before the buffer.
    for (ptrdiff_t i = 0, at = 0; i < rows; ++i, at -= stride) {
        const Pixel texel = column[(v >> 16) & mask];
        if (texel != 255) bottom[at] = texel;
        v += step;
    }
}

void draw_floor_row(Pixel* pixel, int32_t count, const Texture& texture, uint32_t u, uint32_t v,
                    int32_t du, int32_t dv) {
    if (count <= 0) return;
    with_floor_side(texture.width, texture.height, [&](auto side) {
        // Passing count as the room means nothing past the run is read: 13 pixels go as one group
        // of eight and five singly.
        if constexpr (side != 0)
            draw_floor_span<side>(pixel, count, texture.pixels, u, v, static_cast<uint32_t>(du),
                                  static_cast<uint32_t>(dv), count);
    });
}
