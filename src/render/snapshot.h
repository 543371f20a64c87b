// snapshot: a rendered frame written as a PNG picture in the display's colours.
#pragma once

#include "render/view.h"

#include <cstdint>
#include <string>

// Writes the framebuffer as an 8-bit RGB PNG in the colours the display shows (the colour cube,
// black above it); false, with the reason in `error`, when the file cannot be written.
bool write_framebuffer_png(const Framebuffer& framebuffer, const std::string& path,
                           std::string& error);

// What `moxzel-tool render` renders: a world file seen from its start or a given place.
struct SnapshotRequest {
    std::string world_path; // a world file, read as a local world; textures beside it
    std::string png_path;
    int32_t width = 320;
    int32_t height = 200;
    bool place_given = false; // otherwise the world's start statement
    double x = 0, y = 0, angle = 0;
};

// Builds the Universe from the installation directory, reads the world, places its avatar and
// lets it settle onto the floor, renders one frame and writes it as a PNG. Progress and the
// readers' warnings go to the trace. Returns 0 on success, 1 on failure (with a trace line).
int render_world_snapshot(const SnapshotRequest& request);
