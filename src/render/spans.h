// spans: the only code that writes Pixel values into the framebuffer.
#pragma once

#include "render/render_math.h"
#include "render/view.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct Texture;

// Every pixel 255 (not drawn yet). The floor and ceiling runs know where each row's runs have
// reached, so no pixel has to mark the row's end.
void clear_framebuffer(Framebuffer& framebuffer);

// Draws `rows` pixels from `bottom` upwards (rows `stride` bytes apart) with texels
// column[(v >> 16) & (2^s - 1)], v stepping by dv per pixel. Nothing is drawn unless 4 <= s <= 12.
[[gnu::always_inline]] inline void draw_wall_column(Pixel* bottom, int32_t rows,
                                                    const Pixel* column, uint32_t v, int32_t dv,
                                                    int32_t s, int32_t stride) {
    if (s < 4 || s > 12 || rows <= 0) return;
    // With the texel row in the top s bits of v the wrap is the 32-bit one and needs no mask:
    // bits 16 .. 16 + s - 1 of v, moved to the top, are the same texel row.
    const int32_t k = 16 - s;
    uint32_t t = v << k;
    const uint32_t step = static_cast<uint32_t>(dv) << k;
    const int32_t top = 32 - s;
    // Eight pixels a group through one pointer and a second three rows above it, both moved
    // only while pixels remain above them, so that they never point before the buffer.
    const ptrdiff_t up = -static_cast<ptrdiff_t>(stride), up3 = 3 * up;
    Pixel* p = bottom;
    int32_t n = rows;
    while (n >= 8) {
        Pixel* q = p + up3;
        p[0] = column[t >> top];
        p[up] = column[(t + step) >> top];
        p[2 * up] = column[(t + 2 * step) >> top];
        q[0] = column[(t + 3 * step) >> top];
        p[4 * up] = column[(t + 4 * step) >> top];
        q[2 * up] = column[(t + 5 * step) >> top];
        p[2 * up3] = column[(t + 6 * step) >> top];
        q[4 * up] = column[(t + 7 * step) >> top];
        t += 8 * step;
        n -= 8;
        if (n == 0) return;
        p += 8 * up;
    }
    // The last one to seven pixels as a run of four, of two and of one, with no loop.
    if (n >= 4) {
        p[0] = column[t >> top];
        p[up] = column[(t + step) >> top];
        p[2 * up] = column[(t + 2 * step) >> top];
        p[up3] = column[(t + 3 * step) >> top];
        t += 4 * step;
        n -= 4;
        if (n == 0) return;
        p += 4 * up;
    }
    if (n >= 2) {
        p[0] = column[t >> top];
        p[up] = column[(t + step) >> top];
        t += 2 * step;
        n -= 2;
        if (n == 0) return;
        p += 2 * up;
    }
    p[0] = column[t >> top];
}

// The same, except that texels of value 255 leave the pixel unchanged.
void draw_sprite_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                        int32_t s, int32_t stride);

// Fills `count` pixels from `pixel` to the right with a floor or ceiling texture, texel column
// from v and row from u, leaving pixels already drawn (not 255) as they are. Only square
// textures of side 64, 128 or 256 are drawn.
void draw_floor_row(Pixel* pixel, int32_t count, const Texture& texture, uint32_t u, uint32_t v,
                    int32_t du, int32_t dv);

namespace spans_detail {
// Bit k set when p[k] is 255 (not drawn yet), for k = 0 .. 7.
inline uint32_t open_of_8(const Pixel* p) {
#if defined(__SSE2__)
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(-1))));
#else
    uint32_t open = 0;
    for (int k = 0; k < 8; ++k)
        open |= static_cast<uint32_t>(p[k] == 255) << k;
    return open;
#endif
}
} // namespace spans_detail

// Calls f(std::integral_constant<int, S>) for a floor texture of side 2^S, S = 6, 7 or 8, and
// with S = 0 for any other size: the texel index assumes columns exactly `width` texels long
// (a texture of another height would be read wrongly or past its end), and the shifts only
// address these sides.
template <typename F> void with_floor_side(int32_t width, int32_t height, F&& f) {
    switch (width == height ? width : 0) {
    case 64:
        return f(std::integral_constant<int, 6>{});
    case 128:
        return f(std::integral_constant<int, 7>{});
    case 256:
        return f(std::integral_constant<int, 8>{});
    default:
        return f(std::integral_constant<int, 0>{});
    }
}

// draw_floor_row's run for a texture of side 2^S (texels column-major), with the shifts and
// masks as constants; inline, so the floor drawer picks the side once for all its rows. `room`
// is how many pixels from `pixel` on may be read: a run with room for a whole group past its
// end finishes with one masked group rather than pixel by pixel.
template <int S>
[[gnu::always_inline]] inline void draw_floor_span(Pixel* pixel, int32_t count, const Pixel* texels,
                                                   uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                                                   ptrdiff_t room) {
    // As in the wall drawer, the texel row and column go in the top S bits of their
    // coordinates, so the 32-bit wrap stands for the mask.
    constexpr int K = 16 - S, TOP = 32 - S;
    u <<= K;
    v <<= K;
    du <<= K;
    dv <<= K;
    using Lanes = uint32_t __attribute__((vector_size(32)));
    const Lanes steps = {0, 1, 2, 3, 4, 5, 6, 7};
    Lanes lu = u + steps * du, lv = v + steps * dv;
    const uint32_t du8 = du * 8, dv8 = dv * 8;
    // Eight pixels at a time, each group's texel indices worked out side by side. A group is
    // all still to draw, all drawn already (walls and sprites come first; those are skipped),
    // or a mixture, whose texels are read only where drawn: a read that both kinds make would
    // have its address worked out before the branch, an add of its own per texel.
    auto put_group = [texels](Pixel* p, uint32_t open, const Lanes& at) {
        if (open == 0xff) {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                p[k] = texels[at[k]];
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                if ((open >> k) & 1) p[k] = texels[at[k]];
        }
    };
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, lu += du8, lv += dv8) {
        const uint32_t open = spans_detail::open_of_8(pixel + i);
        if (open == 0) continue;
        put_group(pixel + i, open, ((lv >> TOP) << S) | (lu >> TOP));
    }
    if (i == count) return;
    if (i + 8 <= room) {
        // Runs end beside walls, at any count: the last pixels go as one more group, its lanes
        // past the run's end taken as drawn.
        const uint32_t open = spans_detail::open_of_8(pixel + i) & (0xffu >> (8 - (count - i)));
        if (open) put_group(pixel + i, open, ((lv >> TOP) << S) | (lu >> TOP));
        return;
    }
    // At the framebuffer's end, pixel by pixel.
    u = lu[0];
    v = lv[0];
    for (; i < count; ++i) {
        const Pixel t = texels[((v >> TOP) << S) | (u >> TOP)];
        pixel[i] = pixel[i] == 255 ? t : pixel[i];
        u += du;
        v += dv;
    }
}
