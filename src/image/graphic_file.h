// graphic_file: GIF and PPM readers that turn image bytes into a Graphic_file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Failure codes of the image readers and of the texture loader; print_texture_error turns
// them into text. The values are stable: other modules store and compare them.
enum class Texture_error : int32_t {
    none = 0,
    could_not_open = 1,          // "Could not open texture"
    unknown_format = 2,          // "Unknown graphic file format"
    height_not_power_of_two = 3, // "Height of texture in not a power of two"
    bad_dimensions = 4,          // "new_texture:  bad texture dimensions"
    magic_length = 5,            // "Magic length error reading texture"
    not_ppm = 6,                 // "Not a ppm file"
    bad_ppm = 7,                 // "Bad ppm file"
    bad_ppm_width = 8,           // "Bad ppm width"
    bad_ppm_height = 9,          // "Bad ppm height"
    incomplete_ppm = 10,         // "Incomplete ppm data"
    read_error = 11,             // "Graphic file read error.  Please contact vendor"
    gif_no_memory = 12,          // "Not enough memory to read gif file"
    gif_read_failed = 13,        // "GIF data read failed"
    not_gif = 14,                // "Not a GIF file"
    gif_bad_screen = 15,         // "Corrupt GIF file (bad screen descriptor)"
    gif_corrupt = 16,            // "Corrupt GIF89a file"
    gif_bad_extension = 17,      // "Invalid GIF89 extension"
    gif_unblock = 18,            // "Corrupt GIF file (unblock)"
    gif_out_count = 19,          // "Corrupt GIF file (OutCount)!"
    picture_too_large = 20,      // "Picture too large"
    world_textures_full = 21,    // "Not enough texture memory left in this world"
};

// The most pixels one picture may have (4096 x 4096). A small file can announce far more,
// and decoding it would take the memory and the frame time of every other picture.
inline constexpr uint64_t MAX_PICTURE_PIXELS = uint64_t{16} << 20;

// Result of sniffing the first bytes of a file.
enum class Graphic_file_type : int32_t {
    gif87 = 0,     // starts with "GIF87"
    gif89 = 1,     // starts with "GIF89"
    ppm = 2,       // starts with "P6"
    unknown = 3,   // anything else
    too_short = 4, // fewer than 5 bytes
};

// A decoded image. Lives from the read until delete_graphic_file; the texture loader is its
// only user. palette and pixels are zelmalloc'd and released with the record.
struct Graphic_file {
    int32_t indexed = 0;        // 1: one palette index per pixel (GIF); 0: R, G, B per pixel (PPM)
    int32_t height = 0;         // rows
    int32_t width = 0;          // pixels per row
    int32_t transparent = -1;   // palette index of transparent pixels, -1 for none
    int32_t colours = 0;        // entries in palette (indexed images)
    uint8_t* palette = nullptr; // indexed: 3 bytes R, G, B per entry; empty for RGB images
    uint8_t* pixels = nullptr;  // row-major, top row first

    Graphic_file() = default;
    Graphic_file(const Graphic_file&) = delete;
    Graphic_file& operator=(const Graphic_file&) = delete;
    ~Graphic_file();
};

Graphic_file* new_graphic_file();
void delete_graphic_file(Graphic_file* gf);

// Reads the file at path (whole, as raw bytes) and decodes it with the reader its first
// bytes select. Returns the image, or nullptr with the code stored in error.
// An image of more than max_pixels is refused (picture_too_large) from its header, before it
// is decoded.
Graphic_file* read_graphic_file(const std::string& path, Texture_error& error,
                                uint64_t max_pixels = MAX_PICTURE_PIXELS);

// The same on bytes already in memory; path is used only in trace lines.
//
// Beyond the format's own faults the readers refuse, before allocating anything for the
// image, a side above 16384 and more pixels than the file's data could fill (GIF:
// gif_bad_screen; PPM: bad_ppm_width, bad_ppm_height, incomplete_ppm), so that no picture can
// reach the fatal out-of-memory path. GIF data faults: a minimum code size above 11 or a code
// naming an undefined entry is gif_out_count; the file ending inside the header or an
// extension is gif_read_failed, inside the image data gif_unblock. Image data that stops
// before the last pixel (end code or no more codes) is accepted, the rest at index 0.
Graphic_file_type sniff_graphic_file(std::span<const uint8_t> bytes);
Graphic_file* read_gif(std::span<const uint8_t> bytes, const std::string& path,
                       Texture_error& error, uint64_t max_pixels = MAX_PICTURE_PIXELS);
Graphic_file* read_ppm(std::span<const uint8_t> bytes, const std::string& path,
                       Texture_error& error, uint64_t max_pixels = MAX_PICTURE_PIXELS);

// Colour of the pixel at column x, row y (row 0 at the top) into rgb[0..2]; returns 1, or 0 for
// a transparent pixel (the index equal to transparent, or pure yellow in an RGB image).
int graphic_file_pixel(const Graphic_file* gf, int x, int y, uint8_t rgb[3]);

// Writes "PATH: TEXT\n" to the trace.
void print_texture_error(Texture_error error, const std::string& path);

// The text of a code, "" for none or an unknown code.
const char* texture_error_text(Texture_error error);
