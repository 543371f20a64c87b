// view: the camera, the render target and the renderer's entry points.
#pragma once

#include "base/fixed.h"

#include <cstdint>
#include <memory>

using Pixel = uint8_t; // 8-bit palette index; 255 = transparent texel / pixel not yet drawn

struct World;

// The camera. Lives for the process (the client's `the_view`); object_view rewrites the first
// four fields every frame from the viewpoint object.
struct View {
    fixed x = 0, y = 0;     // eye position on the map
    fixed eye_height = 0;   // viewpoint object's base plus its height
    fixed angle = 0;        // facing, radians x 65536, counter-clockwise from +x
    fixed fov = 0;          // horizontal field of view, radians x 65536
    fixed tan_half_fov = 0; // tan(fov / 2) in 16.16
    fixed near = 65536;     // near distance, always 1.0
};

// The render target: W x H palette indices, rows top first, exactly W bytes apart.
struct Framebuffer {
    int32_t width = 0;
    int32_t height = 0;
    Pixel* pixels = nullptr;
};

// Empty for a field of view of pi (205887) or more.
std::unique_ptr<View> new_view(fixed fov);

// Creates the per-column and per-row tables and the framebuffer for width x height pixels. It
// draws into the display's pixels when a display exists (the client makes both from the same
// width and height) and into a buffer of the renderer's own otherwise, so tools and tests
// render without a window. May be called again to change the size.
Framebuffer* render_init(int32_t width, int32_t height);

// Draws the world as seen through the view into the framebuffer and returns it.
Framebuffer* render_world(World& world, const View& view);
