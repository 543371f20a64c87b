// snapshot: a rendered frame written as a PNG picture in the display's colours.
#pragma once

#include "render/view.h"

#include <cstdint>
#include <string>

// Colour of a palette index on a display without a hardware palette: index (r * 6 + g) * 6 + b
// of the colour cube shows levels r, g, b times 51; the indices above the cube show black.
void palette_colour(Pixel index, uint8_t rgb[3]);

// Writes the framebuffer as an 8-bit RGB PNG; false (with errno-style reason in `error`) when
// the file cannot be written.
bool write_framebuffer_png(const Framebuffer& framebuffer, const std::string& path,
                           std::string& error);
