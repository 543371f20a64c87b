// decode_worker: pictures read and converted on a thread of their own, so that a large one
// never holds up a frame. Results are handed back on the thread that collects them.
#pragma once

#include "image/texture.h"

#include <cstdint>
#include <functional>
#include <string>

// What decoding a picture gave: the texture (owned by the receiver) or nullptr with the
// error, and the lines the reader traced, for the receiver to trace in its turn.
struct DecodedPicture {
    std::string path;
    Texture* texture = nullptr;
    Texture_error error = Texture_error::none;
    std::string trace;
};
using DecodedReceiver = std::function<void(DecodedPicture& picture)>;

// Queues load_texture(path, error, max_pixels); receive runs later inside
// run_decoded_pictures, never on the worker.
void decode_picture(const std::string& path, uint64_t max_pixels, DecodedReceiver receive);
// Hands every finished picture to its receiver, on the calling thread; returns how many.
int run_decoded_pictures();
// Pictures queued and not yet handed over.
int pictures_decoding();
