#include "world/installation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef MOXZEL_DATA_DIR
#define MOXZEL_DATA_DIR "data"
#endif

std::optional<std::string> installation_directory() {
    const char* env = std::getenv("MOXZEL_DIR");
    std::string dir = env && *env ? env : MOXZEL_DATA_DIR;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    // A silent exit would leave a newcomer with no idea what is missing.
    std::fprintf(stderr,
                 "moxzel: installation directory %s does not exist "
                 "(set MOXZEL_DIR to the directory holding .moxzelrc)\n",
                 dir.c_str());
    return std::nullopt;
}
