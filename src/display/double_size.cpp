#include "display/double_size.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void double_size_copy(const uint8_t* framebuffer, int width, int height, uint8_t* surface) {
    const size_t surface_pitch = 2 * static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = framebuffer + static_cast<size_t>(y) * width;
        uint8_t* row = surface + 2 * static_cast<size_t>(y) * surface_pitch;
        for (int x = 0; x < width; ++x) {
            row[2 * x] = src[x];
            row[2 * x + 1] = src[x];
        }
        std::memcpy(row + surface_pitch, row, surface_pitch);
    }
}

namespace {
// The window's memory was last read by the X server, on another core: an ordinary store first
// fetches each line of it back from there, which made the conversion three times slower in
// place than into memory of its own. Streaming stores write whole lines without fetching them.
// The eight indices of a group come in one load and their colours are looked up before any is
// stored, so no table load waits behind a store whose address it merely resembles.
void convert_row(const uint8_t* __restrict src, int width, const uint32_t* __restrict colours,
                 uint32_t* __restrict row) {
    int x = 0;
#if defined(__SSE2__)
    for (; x < width && (reinterpret_cast<uintptr_t>(row + x) & 15) != 0; ++x)
        row[x] = colours[src[x]];
    for (; x + 8 <= width; x += 8) {
        uint64_t i;
        std::memcpy(&i, src + x, 8);
        const __m128i a = _mm_set_epi32(static_cast<int>(colours[(i >> 24) & 0xff]),
                                        static_cast<int>(colours[(i >> 16) & 0xff]),
                                        static_cast<int>(colours[(i >> 8) & 0xff]),
                                        static_cast<int>(colours[i & 0xff]));
        const __m128i b = _mm_set_epi32(static_cast<int>(colours[i >> 56]),
                                        static_cast<int>(colours[(i >> 48) & 0xff]),
                                        static_cast<int>(colours[(i >> 40) & 0xff]),
                                        static_cast<int>(colours[(i >> 32) & 0xff]));
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + x), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + x + 4), b);
    }
#endif
    for (; x < width; ++x)
        row[x] = colours[src[x]];
}

// The same for a double-size row, each colour twice, into both of the row's lines.
void convert_row_doubled(const uint8_t* __restrict src, int width,
                         const uint32_t* __restrict colours, uint32_t* __restrict row,
                         uint32_t* __restrict below) {
    int x = 0;
#if defined(__SSE2__)
    if (((reinterpret_cast<uintptr_t>(row) | reinterpret_cast<uintptr_t>(below)) & 15) == 0) {
        for (; x + 4 <= width; x += 4) {
            uint32_t i;
            std::memcpy(&i, src + x, 4);
            const int c0 = static_cast<int>(colours[i & 0xff]);
            const int c1 = static_cast<int>(colours[(i >> 8) & 0xff]);
            const int c2 = static_cast<int>(colours[(i >> 16) & 0xff]);
            const int c3 = static_cast<int>(colours[i >> 24]);
            const __m128i a = _mm_set_epi32(c1, c1, c0, c0);
            const __m128i b = _mm_set_epi32(c3, c3, c2, c2);
            _mm_stream_si128(reinterpret_cast<__m128i*>(row + 2 * x), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(row + 2 * x + 4), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(below + 2 * x), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(below + 2 * x + 4), b);
        }
    }
#endif
    for (; x < width; ++x)
        row[2 * x] = row[2 * x + 1] = below[2 * x] = below[2 * x + 1] = colours[src[x]];
}
} // namespace

void convert_framebuffer(const uint8_t* framebuffer, int width, int height, bool double_size,
                         const uint32_t* colours, uint32_t* out, size_t pitch) {
    // A copy of the table on this stack, where the compiler knows no store can change it.
    alignas(64) uint32_t table[256];
    std::memcpy(table, colours, sizeof table);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = framebuffer + static_cast<size_t>(y) * width;
        uint32_t* row = out + static_cast<size_t>(double_size ? 2 * y : y) * pitch;
        if (!double_size) {
            convert_row(src, width, table, row);
            continue;
        }
        convert_row_doubled(src, width, table, row, row + pitch);
    }
#if defined(__SSE2__)
    _mm_sfence(); // the streamed rows are in memory before the window is told to show them
#endif
}
