// snapshot: a rendered frame written as a PNG picture in the display's colours.
#pragma once

#include "render/view.h"

#include <cstdint>
#include <string>

// Writes the framebuffer as an 8-bit RGB PNG in the colours the display shows (the colour cube,
// black above it); false, with the reason in `error`, when the file cannot be written.
bool write_framebuffer_png(const Framebuffer& framebuffer, const std::string& path,
                           std::string& error);
