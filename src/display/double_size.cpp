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

void convert_framebuffer(const uint8_t* framebuffer, int width, int height, bool double_size,
                         const uint32_t* colours, uint32_t* out, size_t pitch) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = framebuffer + static_cast<size_t>(y) * width;
        uint32_t* row = out + static_cast<size_t>(double_size ? 2 * y : y) * pitch;
        if (!double_size) {
            for (int x = 0; x < width; ++x)
                row[x] = colours[src[x]];
            continue;
        }
        for (int x = 0; x < width; ++x)
            row[2 * x] = row[2 * x + 1] = colours[src[x]];
        std::memcpy(row + pitch, row, 2 * static_cast<size_t>(width) * sizeof(uint32_t));
    }
}
