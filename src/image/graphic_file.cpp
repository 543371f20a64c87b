/*
 * Reads an image file whole into memory, picks the GIF or PPM reader by its first bytes, and gives
 * access to pixels and error texts. The file name plays no part in the choice. Failures travel as
 * a Texture_error beside a null result, and the caller of a successful read owns the Graphic_file
 * until delete_graphic_file.
 */
#include "image/graphic_file.h"

#include "base/memory.h"
#include "base/trace.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

Graphic_file::~Graphic_file() {
    if (palette) zelfree(palette);
    if (pixels) zelfree(pixels);
}

Graphic_file* new_graphic_file() {
    return new Graphic_file;
}

void delete_graphic_file(Graphic_file* gf) {
    delete gf;
}

Graphic_file_type sniff_graphic_file(std::span<const uint8_t> bytes) {
    // The length check comes first because the comparisons below read up to five bytes, so even a
    // file holding just P6 is too_short.
    if (bytes.size() < 5) return Graphic_file_type::too_short;
    if (bytes[0] == 'P' && bytes[1] == '6') return Graphic_file_type::ppm;
    // Only five bytes are compared; read_gif checks the sixth and answers not_gif if it is wrong.
    if (std::memcmp(bytes.data(), "GIF87", 5) == 0) return Graphic_file_type::gif87;
    if (std::memcmp(bytes.data(), "GIF89", 5) == 0) return Graphic_file_type::gif89;
    return Graphic_file_type::unknown;
}

namespace {

enum class Read_status { ok, cannot_open, no_memory };

// The whole file as bytes. A file that opens but cannot be read (a directory, an I/O error)
// counts as one that cannot be opened.
Read_status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Read_status::cannot_open;
    Read_status status = Read_status::ok;
    // Growing the vector can throw; catching it here lets fclose run and turns it into a status.
    try {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        // fread returns 0 both at the end and on an error, and ferror tells them apart. An empty
        // file stays ok and is later sniffed as too_short.
        if (std::ferror(f)) status = Read_status::cannot_open;
    } catch (const std::bad_alloc&) {
        status = Read_status::no_memory;
    }
    std::fclose(f);
    return status;
}

} // namespace

Graphic_file* read_graphic_file(const std::string& path, Texture_error& error,
                                uint64_t max_pixels) {
    std::vector<uint8_t> bytes;
    switch (read_whole_file(path, bytes)) {
    case Read_status::ok:
        break;
    case Read_status::cannot_open:
        error = Texture_error::could_not_open;
        return nullptr;
    case Read_status::no_memory:
        error = Texture_error::gif_no_memory;
        return nullptr;
    }
    switch (sniff_graphic_file(bytes)) {
    case Graphic_file_type::gif87:
    case Graphic_file_type::gif89:
        return read_gif(bytes, path, error, max_pixels);
    case Graphic_file_type::ppm:
        return read_ppm(bytes, path, error, max_pixels);
    case Graphic_file_type::unknown:
        error = Texture_error::unknown_format;
        return nullptr;
    case Graphic_file_type::too_short:
        error = Texture_error::magic_length;
        return nullptr;
    }
    error = Texture_error::read_error;
    return nullptr;
}

int graphic_file_pixel(const Graphic_file* gf, int x, int y, uint8_t rgb[3]) {
    // x and y are not checked and must lie inside the image. In a picture 10 wide, x 3 and y 2
    // give 23: one index byte there, or RGB bytes 69 to 71.
    const size_t at = size_t(y) * size_t(gf->width) + size_t(x);
    if (gf->indexed) {
        const int index = gf->pixels[at];
        // rgb is left untouched here, and a transparent of -1 matches no index.
        if (index == gf->transparent) return 0;
        std::memcpy(rgb, gf->palette + size_t(index) * 3, 3);
        return 1;
    }
    std::memcpy(rgb, gf->pixels + at * 3, 3);
    return !(rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 0);
}

const char* texture_error_text(Texture_error error) {
    // Indexed by the enum's value, so a new code needs its text at the same position.
    static const char* const texts[] = {
        "",
        "Could not open texture",
        "Unknown graphic file format",
        "Height of texture in not a power of two",
        "new_texture:  bad texture dimensions",
        "Magic length error reading texture",
        "Not a ppm file",
        "Bad ppm file",
        "Bad ppm width",
        "Bad ppm height",
        "Incomplete ppm data",
        "Graphic file read error.  Please contact vendor",
        "Not enough memory to read gif file",
        "GIF data read failed",
        "Not a GIF file",
        "Corrupt GIF file (bad screen descriptor)",
        "Corrupt GIF89a file",
        "Invalid GIF89 extension",
        "Corrupt GIF file (unblock)",
        "Corrupt GIF file (OutCount)!",
        "Picture too large",
        "Not enough texture memory left in this world",
    };
    const auto code = static_cast<size_t>(error);
    // A negative code becomes a huge size_t, so this one comparison covers both ends.
    return code < std::size(texts) ? texts[code] : "";
}

void print_texture_error(Texture_error error, const std::string& path) {
    trace_printf("%s: %s\n", path.c_str(), texture_error_text(error));
}
