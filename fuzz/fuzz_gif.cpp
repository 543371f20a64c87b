// The GIF reader on raw bytes, and the sniffer that would have chosen it.
#include "fuzz_support.h"
#include "image/graphic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    sniff_graphic_file(bytes);
    Texture_error error = Texture_error::none;
    Graphic_file* gf = read_gif(bytes, "fuzz.gif", error);
    if (gf) {
        // Every pixel of a decoded picture can be read.
        uint8_t rgb[3];
        for (int y = 0; y < gf->height; ++y)
            for (int x = 0; x < gf->width; ++x)
                graphic_file_pixel(gf, x, y, rgb);
        delete_graphic_file(gf);
    } else if (error == Texture_error::none) {
        __builtin_trap(); // a refusal without a reason
    }
    return 0;
}
