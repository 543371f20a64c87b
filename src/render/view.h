// render/: the renderer, drawing into a framebuffer record it is handed. Includes base/, image/,
// world/, objects/ and render/.
// view: the camera, the render target and the renderer's entry points.
#pragma once

#include "base/fixed.h"
#include "image/colour_cube.h"

#include <cstdint>
#include <memory>

using Pixel = uint8_t; // 8-bit palette index; 255 = transparent texel / pixel not yet drawn

struct World;
struct Object;

// The camera. Lives for the process (one the client holds); object_view rewrites the first
// four fields every frame from the viewpoint object.
struct View {
    fixed x = 0, y = 0;     // eye position on the map
    fixed eye_height = 0;   // viewpoint object's base plus its height
    fixed angle = 0;        // facing, radians x 65536, counter-clockwise from +x
    fixed fov = 0;          // horizontal field of view, radians x 65536
    fixed tan_half_fov = 0; // tan(fov / 2) in 16.16
    fixed near = 65536;     // near distance, always 1.0
};

// The render target: W x H palette indices, rows top first, exactly W bytes apart, and the
// colour each index shows (256 entries).
struct Framebuffer {
    int32_t width = 0;
    int32_t height = 0;
    Pixel* pixels = nullptr;
    const CubeColour* colours = nullptr;
};

// Places the camera at o's eye: position, eye height and angle of the View.
void object_view(const Object* o, View* v);

// Step 9 of the frame: the camera follows w's viewpoint object; fatal when w has none.
void view_from_viewpoint(World* w, View* v);

// Empty for a field of view of pi (205887) or more.
std::unique_ptr<View> new_view(fixed fov);

// Creates the per-column and per-row tables and the framebuffer for width x height pixels. It
// draws into the pixels it is handed (the client hands the display's, made for the same width
// and height) and into a buffer of the renderer's own when none are, so tools and tests render
// without a window. Without a colour table the framebuffer shows the surface's colour table.
// May be called again to change the size.
Framebuffer* render_init(int32_t width, int32_t height, Pixel* pixels = nullptr,
                         const CubeColour* colours = nullptr);

// Draws the world as seen through the view into the framebuffer and returns it.
Framebuffer* render_world(World& world, const View& view);
