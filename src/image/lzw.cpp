#include "image/lzw.h"

#include <bit>
#include <cstring>

namespace {

constexpr int max_code_width = 12;
constexpr uint32_t table_size = 1u << max_code_width;

// A defined string lives in the output already: it is the bytes out[pos .. pos + len). Every
// new entry is the previous code's string plus the first byte of the string that followed it,
// which is exactly the output from the previous string's start, one byte longer. So the table
// needs no suffix chains, and expanding a code is one forward copy. Strings may be as long as
// the table allows: a large area of one colour gives valid strings of thousands of pixels.
struct Entry {
    uint32_t pos;
    uint32_t len;
};

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Copies len bytes from an earlier part of the output, eight at a time. The source ends at or
// before dst, so the bytes that matter are never overwritten before they are read; what is
// written past dst + len is slack that later strings overwrite.
inline void copy_string(uint8_t* dst, const uint8_t* src, uint32_t len) {
    for (uint32_t i = 0; i < len; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, src + i, 8);
        std::memcpy(dst + i, &chunk, 8);
    }
}

} // namespace

uint64_t lzw_max_pixels(size_t size, int min_code_size) {
    // Counting from a clear code, the i-th code's string is at most i bytes long (each entry
    // is one byte longer than a string already seen), and never longer than the table.
    uint64_t codes = uint64_t(size) * 8 / uint64_t(min_code_size + 1);
    if (codes <= table_size) return codes * (codes + 1) / 2;
    return uint64_t(table_size) * (table_size + 1) / 2 + (codes - table_size) * table_size;
}

Lzw_result lzw_decode(const uint8_t* data, size_t size, int min_code_size, uint8_t colour_mask,
                      uint8_t* out, size_t count) {
    static_assert(sizeof(Entry) == 8);
    Entry table[table_size];

    const uint32_t clear_code = 1u << min_code_size;
    const uint32_t end_code = clear_code + 1;
    const uint32_t first_free = clear_code + 2;
    uint32_t next_free = first_free;
    int width = min_code_size + 1;
    uint32_t width_mask = (1u << width) - 1;

    // Bit reader: bits holds the next `have` unread bits, lowest first.
    const uint8_t* in = data;
    uint64_t bits = 0;
    int have = 0;
    const uint64_t total_bits = uint64_t(size) * 8;
    uint64_t used_bits = 0;

    uint8_t* o = out;
    uint8_t* const end = out + count;
    bool have_prev = false;
    uint32_t prev_pos = 0, prev_len = 0;

    while (o < end) {
        if (have < width) {
            bits |= load64(in) << have;
            in += (63 - have) >> 3;
            have |= 56;
        }
        uint32_t code = uint32_t(bits) & width_mask;
        bits >>= width;
        have -= width;
        used_bits += uint64_t(width);
        if (used_bits > total_bits) break;

        const uint32_t pos = uint32_t(o - out);
        uint32_t len;
        if (code < clear_code) {
            *o = uint8_t(code) & colour_mask;
            len = 1;
        } else if (code == clear_code) {
            next_free = first_free;
            width = min_code_size + 1;
            width_mask = (1u << width) - 1;
            have_prev = false;
            continue;
        } else if (code == end_code) {
            break;
        } else if (code < next_free && have_prev) {
            const Entry e = table[code];
            copy_string(o, out + e.pos, e.len);
            len = e.len;
        } else if (code == next_free && have_prev) {
            // The string being defined right now: the previous one plus its own first byte.
            copy_string(o, out + prev_pos, prev_len);
            o[prev_len] = out[prev_pos];
            len = prev_len + 1;
        } else {
            return Lzw_result::bad_code;
        }

        if (have_prev && next_free < table_size) {
            table[next_free] = Entry{prev_pos, prev_len + 1};
            ++next_free;
            // Once all codes are defined, none is added and the width stays at 12 until a
            // clear code, as GIF decoders have always done.
            if (next_free > width_mask && width < max_code_width) {
                ++width;
                width_mask = (1u << width) - 1;
            }
        }
        have_prev = true;
        prev_pos = pos;
        prev_len = len;
        o += len;
    }
    if (o < end) {
        std::memset(o, 0, size_t(end - o));
        return Lzw_result::short_data;
    }
    return Lzw_result::done;
}
