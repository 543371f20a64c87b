#include "render/snapshot.h"

#include "display/colour_cube.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {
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
    const auto colours = surface_colour_table();
    for (size_t i = 0; i < static_cast<size_t>(fb.width) * fb.height; ++i) {
        const CubeColour c = colours[fb.pixels[i]];
        rows[i * 3] = c.r;
        rows[i * 3 + 1] = c.g;
        rows[i * 3 + 2] = c.b;
    }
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
    if (setjmp(png_jmpbuf(out.png))) return false;
    png_init_io(out.png, out.file);
    png_set_IHDR(out.png, out.info, fb.width, fb.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(out.png, out.info, row_pointers.data());
    png_write_png(out.png, out.info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (std::fflush(out.file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
