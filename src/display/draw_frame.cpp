#include "display/draw_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The streamed rows are built twice, for the x86-64 baseline and for processors with SSE4.1
// (chosen once, at start-up): with it a group's colours go into their register by inserts
// rather than by unpacking, and a present's conversion costs a quarter less.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ROW_LOOPS __attribute__((target_clones("arch=x86-64-v2", "default")))
#else
#define ROW_LOOPS
#endif

namespace {
// Each colour `scale` times, for window lines that are streamed from it.
void convert_row_scaled(const uint8_t* __restrict src, int width, int scale,
                        const uint32_t* __restrict colours, uint32_t* __restrict row) {
    for (int x = 0; x < width; ++x, row += scale)
        std::fill_n(row, scale, colours[src[x]]);
}

// The window's memory was last read by the X server, on another core: an ordinary store first
// fetches each line of it back from there. Streaming stores write whole lines without fetching
// them; with ordinary stores (of the same groups, or from a plain loop) a present cost half as
// much again.
#if defined(__SSE2__)
void stream4(uint32_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out),
                     _mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                                   static_cast<int>(a)));
}
#endif

// A line at the frame's own size, converted straight into the window. The eight indices of a
// group come in one load and their colours are looked up before either store.
ROW_LOOPS bool stream_row(const uint8_t* __restrict src, int width,
                          const uint32_t* __restrict colours, uint32_t* __restrict out) {
    int x = 0;
#if defined(__SSE2__)
    for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x)
        out[x] = colours[src[x]];
    for (; x + 8 <= width; x += 8) {
        uint64_t i = 0;
        std::memcpy(&i, src + x, 8);
        stream4(out + x, colours[i & 0xff], colours[(i >> 8) & 0xff], colours[(i >> 16) & 0xff],
                colours[(i >> 24) & 0xff]);
        stream4(out + x + 4, colours[(i >> 32) & 0xff], colours[(i >> 40) & 0xff],
                colours[(i >> 48) & 0xff], colours[i >> 56]);
    }
#endif
    for (; x < width; ++x)
        out[x] = colours[src[x]];
    return true; // any alignment
}

// A line at twice the frame's size, converted straight into both window lines it fills; false
// when the lines cannot take 16-byte stores of whole pixel pairs.
ROW_LOOPS bool stream_row_doubled(const uint8_t* __restrict src, int width,
                                  const uint32_t* __restrict colours, uint32_t* __restrict out,
                                  uint32_t* __restrict below) {
#if defined(__SSE2__)
    const auto misaligned = [](const uint32_t* p) { return reinterpret_cast<uintptr_t>(p) & 15; };
    if ((misaligned(out) & 7) != 0 || misaligned(out) != misaligned(below)) return false;
    int x = 0;
    for (; x < width && misaligned(out + 2 * x) != 0; ++x)
        out[2 * x] = out[2 * x + 1] = below[2 * x] = below[2 * x + 1] = colours[src[x]];
    for (; x + 4 <= width; x += 4) {
        uint32_t i = 0;
        std::memcpy(&i, src + x, 4);
        // The four colours once, each then doubled in place.
        const __m128i c = _mm_set_epi32(
            static_cast<int>(colours[i >> 24]), static_cast<int>(colours[(i >> 16) & 0xff]),
            static_cast<int>(colours[(i >> 8) & 0xff]), static_cast<int>(colours[i & 0xff]));
        const __m128i left = _mm_unpacklo_epi32(c, c), right = _mm_unpackhi_epi32(c, c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * x), left);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * x + 4), right);
        _mm_stream_si128(reinterpret_cast<__m128i*>(below + 2 * x), left);
        _mm_stream_si128(reinterpret_cast<__m128i*>(below + 2 * x + 4), right);
    }
    for (; x < width; ++x)
        out[2 * x] = out[2 * x + 1] = below[2 * x] = below[2 * x + 1] = colours[src[x]];
    return true;
#else
    return false;
#endif
}

// A scaled line, converted once, streamed into each of the window lines it fills.
void stream_line(const uint32_t* __restrict line, int count, uint32_t* __restrict out) {
    int x = 0;
#if defined(__SSE2__)
    for (; x < count && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x)
        out[x] = line[x];
    for (; x + 4 <= count; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)));
#endif
    for (; x < count; ++x)
        out[x] = line[x];
}

void fill(uint32_t* row, int count, uint32_t colour) {
    if (count > 0) std::fill_n(row, count, colour);
}
} // namespace

void draw_frame(const uint8_t* framebuffer, int frame_width, const FramePlace& place,
                const uint32_t* colours, const WindowPixels& window, std::optional<uint32_t> bars) {
    const int k = place.scale;
    const int shown_width = k * place.width, shown_height = k * place.height;
    const int right = window.width - place.x - shown_width;
    const size_t pitch = window.pitch;
    auto window_line = [&](int y) { return window.pixels + static_cast<size_t>(y) * pitch; };
    std::vector<uint32_t> line; // a scaled line, for window lines that take it streamed whole
    for (int y = 0; bars && y < place.y; ++y)
        fill(window_line(y), window.width, *bars);
    for (int y = 0; y < place.height; ++y) {
        const uint8_t* src =
            framebuffer + static_cast<size_t>(place.src_y + y) * frame_width + place.src_x;
        uint32_t* out = window_line(place.y + k * y);
        uint32_t* row = out + place.x;
        const bool streamed =
            k == 1 ? stream_row(src, place.width, colours, row)
                   : k == 2 && stream_row_doubled(src, place.width, colours, row, row + pitch);
        if (!streamed) {
            line.resize(static_cast<size_t>(shown_width));
            convert_row_scaled(src, place.width, k, colours, line.data());
        }
        for (int i = 0; i < k; ++i, out += pitch) {
            if (!streamed) stream_line(line.data(), shown_width, out + place.x);
            if (bars) {
                fill(out, place.x, *bars);
                fill(out + place.x + shown_width, right, *bars);
            }
        }
    }
    for (int y = place.y + shown_height; bars && y < window.height; ++y)
        fill(window_line(y), window.width, *bars);
#if defined(__SSE2__)
    _mm_sfence(); // the streamed lines are in memory before the window system is told
#endif
}
