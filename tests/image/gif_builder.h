// gif_builder: hand-built GIF and PPM fixtures for the image reader tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

// Packs LZW codes least significant bit first, at the width a decoder has when it reads each
// one: min_code_size + 1 bits after a clear, one more each time the next free code reaches
// 2^width, at most 12.
inline Bytes lzw_pack(int min_code_size, const std::vector<int>& codes) {
    const int clear = 1 << min_code_size;
    const int first_free = clear + 2;
    int width = min_code_size + 1;
    int next_free = first_free;
    bool have_prev = false;
    Bytes out;
    uint32_t bits = 0;
    int have = 0;
    for (int code : codes) {
        bits |= uint32_t(code) << have;
        have += width;
        while (have >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            have -= 8;
        }
        if (code == clear) {
            width = min_code_size + 1;
            next_free = first_free;
            have_prev = false;
        } else if (code != clear + 1) {
            if (have_prev && next_free < 4096) {
                ++next_free;
                if (next_free == (1 << width) && width < 12) ++width;
            }
            have_prev = true;
        }
    }
    if (have > 0) out.push_back(uint8_t(bits));
    return out;
}

// A clear code, every pixel as a literal, and (unless end is false) the end code.
inline std::vector<int> literal_codes(int min_code_size, const Bytes& pixels, bool end = true) {
    std::vector<int> codes{1 << min_code_size};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    if (end) codes.push_back((1 << min_code_size) + 1);
    return codes;
}

// A real LZW encoder (longest match, a clear code when the table is full), for streams with
// long strings.
inline std::vector<int> lzw_codes(int min_code_size, const Bytes& pixels) {
    const int clear = 1 << min_code_size;
    std::vector<int> codes{clear};
    std::map<std::pair<int, int>, int> table;
    int next_free = clear + 2;
    int current = -1;
    for (uint8_t p : pixels) {
        if (current < 0) {
            current = p;
            continue;
        }
        auto it = table.find({current, p});
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        codes.push_back(current);
        if (next_free < 4096) {
            table[{current, p}] = next_free++;
        } else {
            codes.push_back(clear);
            table.clear();
            next_free = clear + 2;
        }
        current = p;
    }
    if (current >= 0) codes.push_back(current);
    codes.push_back(clear + 1);
    return codes;
}

struct Gif_builder {
    Bytes bytes;

    Gif_builder& raw(std::initializer_list<int> values) {
        for (int v : values)
            bytes.push_back(uint8_t(v));
        return *this;
    }
    Gif_builder& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Gif_builder& u16(int v) { return raw({v & 0xFF, (v >> 8) & 0xFF}); }

    // Signature and logical screen descriptor. flags: 0x80 a global table follows, low three
    // bits its size (2^(bits + 1) entries).
    Gif_builder& header(int width, int height, int flags, int aspect = 0,
                        std::string_view signature = "GIF89a") {
        text(signature).u16(width).u16(height);
        return raw({flags, 0 /* background */, aspect});
    }
    Gif_builder& colours(const std::vector<Rgb>& table) {
        for (const Rgb& c : table)
            raw({c[0], c[1], c[2]});
        return *this;
    }
    // Sub-blocks of at most 255 bytes, then the terminating empty block.
    Gif_builder& sub_blocks(const Bytes& data) {
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = std::min<size_t>(255, data.size() - i);
            bytes.push_back(uint8_t(n));
            bytes.insert(bytes.end(), data.begin() + long(i), data.begin() + long(i + n));
        }
        bytes.push_back(0);
        return *this;
    }
    // Graphic control: block size 4, flags (bit 0: transparency), delay, index.
    Gif_builder& graphic_control(int flags, int index) {
        return raw({'!', 0xF9, 4, flags, 0, 0, index, 0});
    }
    Gif_builder& comment(std::string_view s) {
        raw({'!', 0xFE});
        return sub_blocks(Bytes(s.begin(), s.end()));
    }
    Gif_builder& application() {
        raw({'!', 0xFF, 11}).text("NETSCAPE2.0");
        return raw({3, 1, 0, 0, 0}); // loop-count sub-block, terminator
    }
    Gif_builder& plain_text() {
        raw({'!', 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
        return raw({2, 'h', 'i', 0});
    }
    // Image descriptor at (0, 0); flags: 0x40 interlaced, 0x80 a local table follows.
    Gif_builder& descriptor(int width, int height, int flags = 0) {
        raw({','}).u16(0).u16(0).u16(width).u16(height);
        return raw({flags});
    }
    Gif_builder& image_data(int min_code_size, const std::vector<int>& codes) {
        raw({min_code_size});
        return sub_blocks(lzw_pack(min_code_size, codes));
    }
    Gif_builder& image(int width, int height, int min_code_size, const Bytes& pixels,
                       int flags = 0) {
        descriptor(width, height, flags);
        return image_data(min_code_size, literal_codes(min_code_size, pixels));
    }
    Gif_builder& trailer() { return raw({';'}); }
};

// A grey ramp of 2^bits entries: entry i is (i, i, i).
inline std::vector<Rgb> grey_table(int bits) {
    std::vector<Rgb> t;
    for (int i = 0; i < (1 << bits); ++i)
        t.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    return t;
}

inline Bytes to_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
