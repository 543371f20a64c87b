/*
 * Builds the whole PAM in memory, asking graphic_file_pixel for each pixel, and only then opens
 * the output, so a picture that cannot be read leaves an existing file at pam_path untouched.
 */
#include "image/pam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

std::string graphic_file_to_pam(const Graphic_file& gf) {
    std::string out = "P7\nWIDTH " + std::to_string(gf.width) + "\nHEIGHT " +
                      std::to_string(gf.height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const size_t header = out.size();
    // Each side is widened to size_t first, so the product is not limited to int. A 2 x 3 picture
    // adds 24 bytes; the string does not grow again, so p stays valid.
    out.resize(header + size_t(gf.width) * size_t(gf.height) * 4);
    char* p = out.data() + header;
    for (int y = 0; y < gf.height; ++y)
        for (int x = 0; x < gf.width; ++x) {
            uint8_t rgb[3] = {0, 0, 0};
            const bool opaque = graphic_file_pixel(&gf, x, y, rgb) != 0;
            p[0] = opaque ? char(rgb[0]) : 0;
            p[1] = opaque ? char(rgb[1]) : 0;
            p[2] = opaque ? char(rgb[2]) : 0;
            p[3] = opaque ? char(255) : 0;
            p += 4;
        }
    return out;
}

int decode_image_to_pam(const std::string& image_path, const std::string& pam_path) {
    Texture_error error = Texture_error::none;
    Graphic_file* gf = read_graphic_file(image_path, error);
    if (!gf) {
        print_texture_error(error, image_path);
        return 1;
    }
    const std::string pam = graphic_file_to_pam(*gf);
    delete_graphic_file(gf);
    std::ofstream out(pam_path, std::ios::binary | std::ios::trunc);
    if (out) out.write(pam.data(), std::streamsize(pam.size()));
    // The stream buffers, so a full disk may show only when close flushes; close then sets the
    // fail state tested next.
    if (out) out.close();
    if (!out) {
        std::fprintf(stderr, "moxzel-tool decode: cannot write %s: %s\n", pam_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
