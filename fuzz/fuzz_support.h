// fuzz_support: the scratch home every fuzz target reads into, and the resets that let one
// world take millions of inputs (worlds are never released, so each target keeps one).
#pragma once

#include "image/graphic_file.h"
#include "world/universe.h"
#include "world/world.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A home directory of its own under the temporary directory, with the default textures, the
// default object and avatar, and a few pictures the inputs can name: t16.ppm, t64x32.ppm,
// face.ppm and (in the world's di/) a.ppm. Made on the first call, removed at exit.
Universe* fuzz_universe();
// The local world (home) or the remote world ("127.0.0.1_4000" under the home), made once.
World* fuzz_world(bool remote);

// Releases every vertex, wall, region, door, texture and texture name read since the world was
// made, so that the next input starts from the same empty geometry.
void fuzz_reset_geometry(World* w);
// Releases the face textures added after the world's creation.
void fuzz_reset_face_textures(World* w, int32_t keep);

inline std::string_view fuzz_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// fatal_error, seen from the targets: every call of it from the library ends up here (the
// targets link with --wrap) and throws this instead of ending the process. A target that
// does not expect a fatal path lets it escape, which libFuzzer reports as a crash.
struct FuzzFatal {
    std::string message;
};

// One picture reader on raw bytes, with the sniffer that would have chosen it: a decoded
// picture must have every pixel readable, and a refusal must give its reason.
template <class Reader>
void fuzz_picture_reader(const uint8_t* data, size_t size, Reader read, const char* path) {
    std::span<const uint8_t> bytes(data, size);
    sniff_graphic_file(bytes);
    Texture_error error = Texture_error::none;
    // A smaller budget than the client's keeps each input fast; the refusal path is the same.
    Graphic_file* gf = read(bytes, path, error, uint64_t{1} << 20);
    if (gf) {
        uint8_t rgb[3];
        for (int y = 0; y < gf->height; ++y)
            for (int x = 0; x < gf->width; ++x)
                graphic_file_pixel(gf, x, y, rgb);
        delete_graphic_file(gf);
    } else if (error == Texture_error::none) {
        __builtin_trap(); // a refusal without a reason
    }
}
