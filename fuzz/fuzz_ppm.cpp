// The PPM reader on raw bytes, and the sniffer that would have chosen it.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_picture_reader(data, size, read_ppm, "fuzz.ppm");
    return 0;
}
