// pam: writes a decoded image as a Netpbm PAM (RGB_ALPHA), the tool's inspectable output.
#pragma once

#include "image/graphic_file.h"

#include <string>

// The image as PAM bytes: rows top first, R G B A per pixel; a transparent pixel is 0 0 0 0,
// every other pixel has alpha 255.
std::string graphic_file_to_pam(const Graphic_file& gf);

// Decodes image_path and writes it to pam_path. Returns 0, or 1 after reporting the failure:
// a read failure through print_texture_error, a write failure on standard error.
int decode_image_to_pam(const std::string& image_path, const std::string& pam_path);
