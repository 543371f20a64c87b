// ppm: the reader of raw ("P6") Netpbm pictures.
#include "base/memory.h"
#include "image/graphic_file.h"

#include <climits>
#include <cstring>

namespace {

constexpr int max_image_side = 16384;

bool is_space(uint8_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

struct Cursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    bool at_end() const { return pos >= bytes.size(); }

    // White space, where a '#' starts a comment that runs to the end of the line; a carriage
    // return ends a line as a line feed does.
    void skip_space_and_comments() {
        while (!at_end()) {
            if (is_space(bytes[pos])) {
                ++pos;
            } else if (bytes[pos] == '#') {
                while (!at_end() && bytes[pos] != '\n' && bytes[pos] != '\r')
                    ++pos;
            } else {
                break;
            }
        }
    }

    // A decimal integer with an optional sign, saturated at the int range.
    bool read_int(int& value) {
        size_t p = pos;
        bool negative = false;
        if (p < bytes.size() && (bytes[p] == '+' || bytes[p] == '-')) negative = bytes[p++] == '-';
        if (p >= bytes.size() || bytes[p] < '0' || bytes[p] > '9') return false;
        long long v = 0;
        while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9') {
            if (v <= INT_MAX) v = v * 10 + (bytes[p] - '0');
            ++p;
        }
        if (v > INT_MAX) v = INT_MAX;
        value = negative ? -int(v) : int(v);
        pos = p;
        return true;
    }
};

Graphic_file* fail(Texture_error code, Texture_error& error) {
    error = code;
    return nullptr;
}

// A maximum other than 255 puts the samples on another scale: above 255 they are two bytes,
// most significant first (ImageMagick writes such files from 16-bit sources), below it one
// byte each. Taken as bytes they would garble the picture, so they are scaled to 8 bits. The
// header ends with exactly one white-space character here.
Graphic_file* read_scaled_samples(Cursor& in, int width, int height, int max_value,
                                  Texture_error& error) {
    if (max_value > 65535) return fail(Texture_error::bad_ppm, error);
    if (!in.at_end() && is_space(in.bytes[in.pos])) ++in.pos;
    const size_t sample_bytes = max_value > 255 ? 2 : 1;
    const size_t size = size_t(width) * size_t(height) * 3;
    if (in.bytes.size() - in.pos < size * sample_bytes)
        return fail(Texture_error::incomplete_ppm, error);
    Graphic_file* gf = new_graphic_file();
    gf->indexed = 0;
    gf->width = width;
    gf->height = height;
    gf->pixels = static_cast<uint8_t*>(zelmalloc(size));
    const uint8_t* raster = in.bytes.data() + in.pos;
    for (size_t i = 0; i < size; ++i) {
        uint32_t sample =
            sample_bytes == 2 ? uint32_t(raster[2 * i]) << 8 | raster[2 * i + 1] : raster[i];
        if (sample > uint32_t(max_value)) sample = uint32_t(max_value);
        gf->pixels[i] = uint8_t((sample * 255 + uint32_t(max_value) / 2) / uint32_t(max_value));
    }
    error = Texture_error::none;
    return gf;
}

} // namespace

Graphic_file* read_ppm(std::span<const uint8_t> bytes, const std::string& /*path*/,
                       Texture_error& error, uint64_t max_pixels) {
    Cursor in{bytes};
    in.skip_space_and_comments();
    if (bytes.size() - in.pos < 2 || bytes[in.pos] != 'P' || bytes[in.pos + 1] != '6')
        return fail(Texture_error::not_ppm, error);
    in.pos += 2;

    // Sides beyond the limit are refused like unreadable ones, before any allocation.
    int width = 0, height = 0, max_value = 0;
    in.skip_space_and_comments();
    if (!in.read_int(width) || width <= 0 || width > max_image_side)
        return fail(Texture_error::bad_ppm_width, error);
    in.skip_space_and_comments();
    if (!in.read_int(height) || height <= 0 || height > max_image_side)
        return fail(Texture_error::bad_ppm_height, error);
    if (uint64_t(width) * uint64_t(height) > max_pixels)
        return fail(Texture_error::picture_too_large, error);
    in.skip_space_and_comments();
    if (!in.read_int(max_value)) return fail(Texture_error::bad_ppm, error);
    if (max_value > 0 && max_value != 255)
        return read_scaled_samples(in, width, height, max_value, error);
    // The header ends with exactly one white-space character: skipping more would take raster
    // bytes of those values (a first red of 32, say) for header and shift every colour after.
    if (!in.at_end() && is_space(bytes[in.pos])) ++in.pos;

    // A raster one byte short is still taken, as it always was, its last byte 0.
    const size_t size = size_t(width) * size_t(height) * 3;
    const size_t wanted = size - 1;
    const size_t available = bytes.size() - in.pos;
    if (available < wanted) return fail(Texture_error::incomplete_ppm, error);

    Graphic_file* gf = new_graphic_file();
    gf->indexed = 0;
    gf->width = width;
    gf->height = height;
    gf->pixels = static_cast<uint8_t*>(zelmalloc(size));
    std::memcpy(gf->pixels, bytes.data() + in.pos, wanted);
    gf->pixels[wanted] = available > wanted ? bytes[in.pos + wanted] : 0;
    error = Texture_error::none;
    return gf;
}
