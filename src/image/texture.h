// image/: picture readers and textures. Includes only base/ and image/.
// texture: pictures converted once into the column-major palette form the renderer draws from.
#pragma once

#include "image/graphic_file.h"

#include <cstdint>
#include <memory>
#include <string>

// An 8-bit palette index; 255 marks a transparent texel.
using Pixel = uint8_t;

// Texture records are made with new (by the functions below) and live in the world and
// universe tables until the process ends; a placeholder from copy_texture is released with
// delete once its real picture has arrived.
//
// Ownership of the texels: pixel_store owns the buffer and is shared by a texture and all of
// its copies, so releasing any one record (delete) never frees texels that another record
// still draws from; the buffer goes when its last record goes. pixels is the same address as
// a raw pointer, which is what the span drawers read in their inner loops.
struct Texture {
    int32_t width = 0;                    // texels across (columns)
    int32_t height = 0;                   // texels down a column
    int32_t height_shift = -1;            // log2(height), -1 when height is not a power of two
    Pixel* pixels = nullptr;              // width x height texels, column-major; see below
    uint32_t flags = 0;                   // copied by copy_texture; interpreted by no one here
    std::shared_ptr<Pixel[]> pixel_store; // owner of pixels
};

// Layout of pixels: column c is pixels[c * height] .. pixels[c * height + height - 1]. Column 0
// is the image's rightmost column; within a column texel 0 is the image's bottom row.

// Records the display's colour cube: levels per channel and levels^3 entries indexed by
// (r * levels + g) * levels + b whose low 8 bits are the palette index. The table stays the
// caller's and must outlive every load. Until it is called, a 6-level cube whose cell i is
// palette index i is used, so tools and tests can load pictures without a display.
void set_texture_colour_cube(int levels, const uint32_t* table);

// A texture of width x height unfilled texels, or nullptr with error bad_dimensions when
// either side is not positive. Any height is allowed here.
Texture* new_texture(int width, int height, Texture_error& error);

// Reads the image at path and converts it through the colour cube. Fails with the reader's
// code, height_not_power_of_two, or bad_dimensions.
Texture* load_texture(const std::string& path, Texture_error& error,
                      uint64_t max_pixels = MAX_PICTURE_PIXELS);

// A new record with the same fields that shares the texels of texture.
Texture* copy_texture(const Texture* texture);

// log2(n) when n is a positive power of two, otherwise -1.
int exact_log2(int n);
