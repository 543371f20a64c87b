// Small on-disk fixtures for the world tests: a temporary directory, PPM pictures, trace capture.
#pragma once

#include "base/lifetime.h"
#include "base/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace world_test {

namespace fs = std::filesystem;

// Worlds and universes are never released; a test keeps each one it makes reachable here until
// the process ends, as the client keeps them through its Universe.
template <class T> T* kept(T* record) {
    keep_for_process(record);
    return record;
}

// A fresh directory under the system's temporary directory, removed with the fixture.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "moxzel-world-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A width x height PPM of one colour. The first sample byte is never blank, so the reader's
// skip after the maximum value cannot swallow it.
inline void write_ppm(const std::string& path, int width, int height, unsigned char r = 200,
                      unsigned char g = 100, unsigned char b = 50) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; ++i) {
        bytes.push_back(static_cast<char>(r));
        bytes.push_back(static_cast<char>(g));
        bytes.push_back(static_cast<char>(b));
    }
    write_file(path, bytes);
}

// The files every home directory holds: three default textures and the two default objects
// with one picture for all eight faces.
inline void make_home_directory(const std::string& home) {
    fs::create_directories(home);
    write_ppm(home + "/default_floor_texture", 64, 64, 90, 90, 90);
    write_ppm(home + "/default_ceiling_texture", 64, 64, 150, 150, 150);
    write_ppm(home + "/default_wall_texture", 64, 64, 120, 60, 60);
    write_ppm(home + "/face.ppm", 8, 16);
    std::string faces;
    for (int i = 0; i < 8; ++i)
        faces += std::to_string(i) + " face.ppm\n";
    write_file(home + "/default_object", faces);
    write_file(home + "/default_avatar", faces);
    // The drawing info of object 1, which every new world creates: without it the world's
    // creation traces the fallback to the default avatar.
    fs::create_directories(home + "/obj");
    write_file(home + "/obj/1", "");
}

// Collects every traced line while alive, except the lines of the user's own avatar that
// every new world writes when no description file for object 1 is cached.
struct TraceCapture {
    std::string text;
    TraceCapture() {
        set_trace_observer([this](std::string_view t) {
            if (t.starts_with("Couldn't load object ") ||
                t.starts_with("Using default pixmaps for avatar "))
                return;
            text += t;
        });
    }
    ~TraceCapture() { set_trace_observer({}); }
};

} // namespace world_test
