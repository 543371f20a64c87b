// lzw: the variable-width LZW decoder of GIF image data.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the output buffer must have beyond the pixel count: a string is always written whole,
// and copies move eight bytes at a time.
constexpr size_t lzw_output_slack = 4096 + 16;

// Bytes that must be readable (any value) after the last byte of data.
constexpr size_t lzw_input_padding = 16;

enum class Lzw_result {
    done,       // every pixel written
    short_data, // the end code or the end of the data came first; the rest was set to 0
    bad_code,   // a code named a table entry that is not yet defined
};

// Decodes codes of min_code_size + 1 to 12 bits, least significant bit first, from data into
// out[0 .. count), each pixel masked by colour_mask. min_code_size must be at most 11.
Lzw_result lzw_decode(const uint8_t* data, size_t size, int min_code_size, uint8_t colour_mask,
                      uint8_t* out, size_t count);

// The most pixels that size bytes of codes starting at min_code_size + 1 bits can yield.
uint64_t lzw_max_pixels(size_t size, int min_code_size);
