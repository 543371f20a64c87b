/*
 * Loads a world, brings its controlled object to rest, draws one frame and encodes it with libpng.
 * Control runs straight down render_world_snapshot, each step using what earlier ones produced; a
 * step that yields nothing ends the run with 1, while an avatar that never settles is only
 * reported. The PNG writer reports through its error string, which libpng's own failures reach by
 * way of png_fail.
 */
#include "render/snapshot.h"

#include "base/trace.h"
#include "image/colour_cube.h"
#include "objects/object.h"
#include "world/installation.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {
// Owns the output file and libpng's two structures. Each member stays null until it is acquired,
// so a return at any point of the writer releases just what exists by then.
struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// libpng reports errors by longjmp; this handler turns them into a flag for the caller instead.
void png_fail(png_structp png, png_const_charp message) {
    // The error pointer is the string given to png_create_write_struct. The message is copied
    // first because png_longjmp does not return, nor may a libpng error handler.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}
} // namespace

bool write_framebuffer_png(const Framebuffer& fb, const std::string& path, std::string& error) {
    if (fb.width <= 0 || fb.height <= 0 || !fb.pixels) {
        error = "empty framebuffer";
        return false;
    }
    std::vector<png_byte> rows(static_cast<size_t>(fb.width) * fb.height * 3);
    static const std::array<CubeColour, 256> surface_colours = surface_colour_table();
    const CubeColour* colours = fb.colours ? fb.colours : surface_colours.data();
    for (size_t i = 0; i < static_cast<size_t>(fb.width) * fb.height; ++i) {
        const CubeColour c = colours[fb.pixels[i]];
        rows[i * 3] = c.r;
        rows[i * 3 + 1] = c.g;
        rows[i * 3 + 2] = c.b;
    }
    // At width 320, row 2 starts at byte 2 * 320 * 3 = 1920 of the buffer. libpng keeps these
    // pointers without copying the pixels, so both vectors must live until png_write_png returns.
    std::vector<png_bytep> row_pointers(fb.height);
    for (int32_t r = 0; r < fb.height; ++r)
        row_pointers[r] = &rows[static_cast<size_t>(r) * fb.width * 3];

    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file) {
        error = std::strerror(errno);
        return false;
    }
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, nullptr);
    if (!out.png) {
        error = "out of memory";
        return false;
    }
    out.info = png_create_info_struct(out.png);
    if (!out.info) {
        error = "out of memory";
        return false;
    }
    // A libpng error in a later call comes back here as a non-zero result, with error already
    // filled by png_fail. Objects needing destruction must be built above this line, since a
    // longjmp past their destructors is undefined behaviour.
    if (setjmp(png_jmpbuf(out.png))) return false;
    png_init_io(out.png, out.file);
    png_set_IHDR(out.png, out.info, fb.width, fb.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(out.png, out.info, row_pointers.data());
    png_write_png(out.png, out.info, PNG_TRANSFORM_IDENTITY, nullptr);
    // Bytes still in the stdio buffer may fail to reach the disk; flushing here catches that, as
    // the destructor ignores what fclose returns.
    if (std::fflush(out.file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

namespace {
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Physics steps until the avatar stands still; a body outside every region would fall for
// ever, so the steps are bounded (about a minute of frames).
constexpr int SETTLE_STEPS = 4000;

// Rest means a whole step that ends with no vertical speed and the position exactly as before it,
// so at least one step is taken even for a body already still.
bool settle(Object* o) {
    for (int i = 0; i < SETTLE_STEPS; ++i) {
        const double x = o->x, y = o->y, z = o->z;
        object_update(o);
        if (o->dz == 0 && o->x == x && o->y == y && o->z == z) return true;
    }
    return false;
}

std::string format_double(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}
} // namespace

int render_world_snapshot(const SnapshotRequest& request) {
    if (request.width < 2 || request.height < 2 || request.width > 8192 || request.height > 8192) {
        trace_printf("render: a size of %d x %d cannot be drawn (2 to 8192 each way).\n",
                     request.width, request.height);
        return 1;
    }
    const std::optional<std::string> install = installation_directory();
    if (!install) return 1;
    Universe* universe = new_universe_in(*install, "", false);
    if (!universe) {
        trace_printf("render: couldn't set up from the installation directory %s.\n",
                     install->c_str());
        return 1;
    }
    const std::optional<std::string> text = read_text(request.world_path);
    if (!text) {
        trace_printf("render: couldn't open world %s.\n", request.world_path.c_str());
        return 1;
    }
    const std::filesystem::path world_file(request.world_path);
    // A path such as maps/a gives maps as the directory; a bare a has an empty parent, so the
    // current directory stands in.
    std::string texture_dir = world_file.parent_path().string();
    if (texture_dir.empty()) texture_dir = ".";
    World* world = read_world(request.world_path, *text, texture_dir,
                              world_file.filename().string(), universe);
    if (!world) {
        trace_printf("render: couldn't load %s.\n", request.world_path.c_str());
        return 1;
    }
    world->empty = false;
    world->remote = false;
    attach_world(universe, world);
    Object* avatar = get_controlled_object(world);
    if (!avatar) {
        trace_printf("render: the world has no controlled object.\n");
        return 1;
    }
    if (request.place_given) {
        object_set_position(avatar, request.x, request.y, 0);
        // fmod keeps the sign of the angle: -7 leaves about -0.717, and the added turn makes it
        // 5.566. choose_face corrects a difference of facings by one turn only, which needs
        // facings within a single turn.
        avatar->facing = std::fmod(request.angle, 6.2831853072);
        if (avatar->facing < 0) avatar->facing += 6.2831853072;
    } else {
        object_set_position(avatar, from_fixed(world->start.x), from_fixed(world->start.y), 0);
    }
    if (!settle(avatar))
        trace_printf("render: the avatar did not come to rest (outside every region?).\n");
    trace_printf("render: eye at (%s, %s, %s) facing %s\n", format_double(avatar->x).c_str(),
                 format_double(avatar->y).c_str(),
                 format_double(avatar->z + avatar->height).c_str(),
                 format_double(avatar->facing).c_str());
    // The frame is seen from the viewpoint object if there is one; the eye traced above is the
    // avatar's in either case.
    Object* viewpoint = get_viewpoint_object(world);
    std::unique_ptr<View> view = new_view(102943);
    object_view(viewpoint ? viewpoint : avatar, view.get());
    render_init(request.width, request.height);
    const Framebuffer* fb = render_world(*world, *view);
    std::string error;
    if (!write_framebuffer_png(*fb, request.png_path, error)) {
        trace_printf("render: couldn't write %s: %s\n", request.png_path.c_str(), error.c_str());
        return 1;
    }
    trace_printf("render: wrote %s (%d x %d)\n", request.png_path.c_str(), fb->width, fb->height);
    return 0;
}
