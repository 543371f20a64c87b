// test_support: trace capture and temporary files for the image tests.
#pragma once

#include "base/trace.h"
#include "image/graphic_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

// Collects everything traced while it lives.
struct Trace_capture {
    std::string text;
    Trace_capture() {
        set_tracing_enabled(true);
        // The observer holds this object's address, so a capture must stay where it was made and
        // not be copied.
        set_trace_observer([this](std::string_view s) { text.append(s); });
    }
    // Clears the observer instead of putting back an earlier one, so captures must not be nested.
    // Tracing itself stays enabled.
    ~Trace_capture() { set_trace_observer({}); }
};

// A directory removed with everything in it when the test ends.
struct Temp_dir {
    std::filesystem::path path;
    Temp_dir() {
        // mkdtemp replaces the six X characters in place, so it needs a string it may write to.
        std::string templ = (std::filesystem::temp_directory_path() / "moxzel-image-XXXXXX");
        path = mkdtemp(templ.data());
    }
    ~Temp_dir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (path / name).string();
    }
    // Builds the path without creating anything, so it also serves for missing files and for
    // output of other programs.
    std::string file(const std::string& name) const { return (path / name).string(); }
};

struct Graphic_file_deleter {
    void operator()(Graphic_file* gf) const { delete_graphic_file(gf); }
};
using Graphic_file_ptr = std::unique_ptr<Graphic_file, Graphic_file_deleter>;

// Decodes from memory; the name is only handed along and no such file is made.
inline Graphic_file_ptr gif(const std::vector<uint8_t>& bytes, Texture_error& error) {
    return Graphic_file_ptr(read_gif(bytes, "t.gif", error));
}
inline Graphic_file_ptr ppm(const std::vector<uint8_t>& bytes, Texture_error& error) {
    return Graphic_file_ptr(read_ppm(bytes, "t.ppm", error));
}

inline std::vector<uint8_t> pixels_of(const Graphic_file& gf) {
    // An indexed record has one byte per pixel and any other has three: 2 x 1 in RGB gives 6
    // bytes.
    size_t n = size_t(gf.width) * size_t(gf.height) * (gf.indexed ? 1 : 3);
    return std::vector<uint8_t>(gf.pixels, gf.pixels + n);
}
