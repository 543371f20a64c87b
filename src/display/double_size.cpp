#include "display/double_size.h"

#include <cstring>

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
// The framebuffer is bytes, which may alias anything, and the table has the output's type: left
// to assume that every store might change the next index or colour, the compiler kept each load
// behind the store before it, one pixel at a time. Neither can change here.
void convert_row(const uint8_t* __restrict src, int width, const uint32_t* __restrict colours,
                 uint32_t* __restrict row) {
#pragma GCC unroll 8
    for (int x = 0; x < width; ++x)
        row[x] = colours[src[x]];
}

// The same for a double-size row: each colour twice.
void convert_row_doubled(const uint8_t* __restrict src, int width,
                         const uint32_t* __restrict colours, uint32_t* __restrict row) {
#pragma GCC unroll 8
    for (int x = 0; x < width; ++x)
        row[2 * x] = row[2 * x + 1] = colours[src[x]];
}
} // namespace

void convert_framebuffer(const uint8_t* framebuffer, int width, int height, bool double_size,
                         const uint32_t* colours, uint32_t* out, size_t pitch) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = framebuffer + static_cast<size_t>(y) * width;
        uint32_t* row = out + static_cast<size_t>(double_size ? 2 * y : y) * pitch;
        if (!double_size) {
            convert_row(src, width, colours, row);
            continue;
        }
        convert_row_doubled(src, width, colours, row);
        std::memcpy(row + pitch, row, 2 * static_cast<size_t>(width) * sizeof(uint32_t));
    }
}
