// gif: the GIF87a/GIF89a reader; decodes the first image of the file.
#include "base/memory.h"
#include "base/trace.h"
#include "image/graphic_file.h"
#include "image/lzw.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Images larger than this on a side are refused before anything is allocated for them: a
// picture from a mirror must never reach the fatal out-of-memory path.
constexpr int max_image_side = 16384;

// A bounds-checked cursor over the file's bytes.
struct Cursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;

    bool has(size_t n) const { return bytes.size() - pos >= n; }
    uint8_t byte() { return bytes[pos++]; }
    int u16() {
        int v = bytes[pos] | (bytes[pos + 1] << 8);
        pos += 2;
        return v;
    }
    const uint8_t* take(size_t n) {
        const uint8_t* p = bytes.data() + pos;
        pos += n;
        return p;
    }
};

// Skips sub-blocks (a length byte, that many bytes) up to and including a length of 0.
bool skip_sub_blocks(Cursor& in) {
    for (;;) {
        if (!in.has(1)) return false;
        size_t len = in.byte();
        if (len == 0) return true;
        if (!in.has(len)) return false;
        in.pos += len;
    }
}

// Copies the image data sub-blocks into data, followed by the decoder's padding.
bool unblock(Cursor& in, std::vector<uint8_t>& data) {
    for (;;) {
        if (!in.has(1)) return false;
        size_t len = in.byte();
        if (len == 0) break;
        if (!in.has(len)) return false;
        const uint8_t* p = in.take(len);
        data.insert(data.end(), p, p + len);
    }
    data.insert(data.end(), lzw_input_padding, 0);
    return true;
}

// Walks extensions up to the first image descriptor; the cursor is left just after the ','.
Texture_error read_extensions(Cursor& in, int& transparent) {
    for (;;) {
        if (!in.has(1)) return Texture_error::gif_read_failed;
        uint8_t c = in.byte();
        if (c == ',') return Texture_error::none;
        trace_printf("EXTENSION CHARACTER: %x\n", c);
        if (c != '!') return Texture_error::gif_corrupt;
        if (!in.has(1)) return Texture_error::gif_read_failed;
        uint8_t label = in.byte();
        if (label == 0xF9) {
            if (!in.has(1)) return Texture_error::gif_read_failed;
            size_t size = in.byte();
            if (!in.has(size)) return Texture_error::gif_read_failed;
            const uint8_t* block = in.take(size);
            // A block too short to hold the flag and the index carries no transparency.
            if (size >= 4 && (block[0] & 1)) {
                transparent = block[3];
                trace_printf("transparency index: %i\n", transparent);
            }
        } else if (label != 0x01 && label != 0xFE && label != 0xFF) {
            return Texture_error::gif_bad_extension;
        }
        if (!skip_sub_blocks(in)) return Texture_error::gif_read_failed;
    }
}

// Moves the rows of an interlaced image, stored in the order they arrived, to their places:
// rows 0, 8, ... then 4, 12, ... then 2, 6, ... then 1, 3, ...
void deinterlace(const uint8_t* arrived, uint8_t* rows, int width, int height) {
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    const size_t w = size_t(width);
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) {
            std::memcpy(rows + size_t(y) * w, arrived, w);
            arrived += w;
        }
}

struct Colour_table {
    const uint8_t* rgb = nullptr; // nullptr: the file has none, all entries are black
    int colours = 0;
};

Graphic_file* make_indexed(int width, int height, int transparent, const Colour_table& table) {
    Graphic_file* gf = new_graphic_file();
    gf->indexed = 1;
    gf->width = width;
    gf->height = height;
    gf->transparent = transparent;
    gf->colours = table.colours;
    gf->palette = static_cast<uint8_t*>(zelmalloc(size_t(table.colours) * 3));
    if (table.rgb)
        std::memcpy(gf->palette, table.rgb, size_t(table.colours) * 3);
    else
        std::memset(gf->palette, 0, size_t(table.colours) * 3);
    gf->pixels =
        static_cast<uint8_t*>(zelmalloc(size_t(width) * size_t(height) + lzw_output_slack));
    return gf;
}

Graphic_file* fail(Texture_error code, Texture_error& error) {
    error = code;
    return nullptr;
}

// Signature, logical screen descriptor and global colour table.
Texture_error read_screen(Cursor& in, const std::string& path, Colour_table& table) {
    const auto bytes = in.bytes;
    if (!in.has(6) || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 &&
                       std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return Texture_error::not_gif;
    in.pos = 6;
    if (!in.has(7)) return Texture_error::gif_read_failed;
    int screen_width = in.u16();
    int screen_height = in.u16();
    uint8_t flags = in.byte();
    in.byte(); // background index, unused
    uint8_t aspect = in.byte();
    trace_printf("screen dims: %dx%d.\n", screen_width, screen_height);
    int bits = (flags & 7) + 1;
    table = Colour_table{nullptr, 1 << bits};
    if (aspect != 0) return Texture_error::gif_bad_screen;
    if (flags & 0x80) {
        trace_printf("%s is %dx%d, %d bits per pixel, (%d colors).\n", path.c_str(), screen_width,
                     screen_height, bits, table.colours);
        if (!in.has(size_t(table.colours) * 3)) return Texture_error::gif_read_failed;
        table.rgb = in.take(size_t(table.colours) * 3);
    }
    return Texture_error::none;
}

struct Image_descriptor {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    int min_code_size = 0;
};

// The image descriptor after its ',', a local colour table, and the LZW minimum code size.
Texture_error read_descriptor(Cursor& in, Image_descriptor& image, Colour_table& table) {
    if (!in.has(9)) return Texture_error::gif_read_failed;
    in.pos += 4; // left and top position, unused
    image.width = in.u16();
    image.height = in.u16();
    uint8_t flags = in.byte();
    image.interlaced = (flags & 0x40) != 0;
    // A local colour table replaces the global one for this image; read as image data it
    // would turn a valid file into garbage.
    if (flags & 0x80) {
        int colours = 1 << ((flags & 7) + 1);
        if (!in.has(size_t(colours) * 3)) return Texture_error::gif_read_failed;
        table = Colour_table{in.take(size_t(colours) * 3), colours};
    }
    if (!in.has(1)) return Texture_error::gif_read_failed;
    image.min_code_size = in.byte();
    return Texture_error::none;
}

// Decodes the unblocked codes into gf's pixels, through a row-order buffer when interlaced.
Lzw_result decode_pixels(const std::vector<uint8_t>& data, const Image_descriptor& image,
                         uint8_t colour_mask, Graphic_file& gf) {
    const size_t code_bytes = data.size() - lzw_input_padding;
    const size_t count = size_t(image.width) * size_t(image.height);
    if (!image.interlaced)
        return lzw_decode(data.data(), code_bytes, image.min_code_size, colour_mask, gf.pixels,
                          count);
    auto* arrived = static_cast<uint8_t*>(zelmalloc(count + lzw_output_slack));
    Lzw_result result =
        lzw_decode(data.data(), code_bytes, image.min_code_size, colour_mask, arrived, count);
    deinterlace(arrived, gf.pixels, image.width, image.height);
    zelfree(arrived);
    return result;
}

} // namespace

Graphic_file* read_gif(std::span<const uint8_t> bytes, const std::string& path,
                       Texture_error& error, uint64_t max_pixels) {
    Cursor in{bytes};
    Colour_table table;
    if (Texture_error e = read_screen(in, path, table); e != Texture_error::none)
        return fail(e, error);
    int transparent = -1;
    if (Texture_error e = read_extensions(in, transparent); e != Texture_error::none)
        return fail(e, error);
    Image_descriptor image;
    if (Texture_error e = read_descriptor(in, image, table); e != Texture_error::none)
        return fail(e, error);
    if (uint64_t(image.width) * uint64_t(image.height) > max_pixels)
        return fail(Texture_error::picture_too_large, error);
    trace_printf("Reading a %d by %d %sinterlaced image...", image.width, image.height,
                 image.interlaced ? "" : "non-");
    // Codes are at most 12 bits: a larger start would leave no room for the clear code.
    if (image.min_code_size > 11) return fail(Texture_error::gif_out_count, error);

    std::vector<uint8_t> data;
    try {
        data.reserve(bytes.size() - in.pos + lzw_input_padding);
    } catch (const std::bad_alloc&) {
        return fail(Texture_error::gif_no_memory, error);
    }
    if (!unblock(in, data)) return fail(Texture_error::gif_unblock, error);

    // Refuse sizes the data cannot fill before allocating for them.
    const uint64_t count = uint64_t(image.width) * uint64_t(image.height);
    if (image.width > max_image_side || image.height > max_image_side ||
        count > lzw_max_pixels(data.size() - lzw_input_padding, image.min_code_size))
        return fail(Texture_error::gif_bad_screen, error);

    Graphic_file* gf = make_indexed(image.width, image.height, transparent, table);
    trace_printf("done.\n");
    trace_printf("Decompressing...");
    // A stream that stops early is kept with its missing pixels at index 0, as viewers show
    // truncated pictures; only a code that cannot be expanded is corrupt.
    if (decode_pixels(data, image, uint8_t(table.colours - 1), *gf) == Lzw_result::bad_code) {
        delete_graphic_file(gf);
        return fail(Texture_error::gif_out_count, error);
    }
    trace_printf("done.\n");
    error = Texture_error::none;
    return gf;
}
