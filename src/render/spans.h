// spans: the only code that writes Pixel values into the framebuffer.
#pragma once

#include "render/view.h"

#include <cstdint>

struct Texture;

// Every pixel 255 (not drawn yet), then the last pixel of each row 0, the row end at which
// horizontal fills stop.
void clear_framebuffer(Framebuffer& framebuffer);

// Draws `rows` pixels from `bottom` upwards (rows `stride` bytes apart) with texels
// column[(v >> 16) & (2^s - 1)], v stepping by dv per pixel. Nothing is drawn unless 4 <= s <= 12.
void draw_wall_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                      int32_t s, int32_t stride);

// The same, except that texels of value 255 leave the pixel unchanged.
void draw_sprite_column(Pixel* bottom, int32_t rows, const Pixel* column, uint32_t v, int32_t dv,
                        int32_t s, int32_t stride);

// Fills `count` pixels from `pixel` to the right with a floor or ceiling texture, texel column
// from v and row from u, leaving pixels already drawn (not 255) as they are. Only square
// textures of side 64, 128 or 256 are drawn.
void draw_floor_row(Pixel* pixel, int32_t count, const Texture& texture, uint32_t u, uint32_t v,
                    int32_t du, int32_t dv);
