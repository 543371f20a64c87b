/*
 * Builds the state that the fuzz targets share for a whole process: a scratch home on disk, a
 * Universe over it, and at most one local and one remote World. fuzz_world calls fuzz_universe
 * itself, so a target may ask for either first. Because worlds outlive an input, the two reset
 * functions empty their tables afterwards, freeing the records before the tables forget them. The
 * last function turns a fatal error into a C++ exception that carries the formatted message.
 */
#include "fuzz_support.h"

#include "base/lifetime.h"
#include "base/list.h"
#include "base/trace.h"
#include "image/texture.h"
#include "net/loadurl.h"
#include "objects/objtab.h"
#include "rooms/world_setup.h"
#include "world/world.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string home_path;

// Writes a binary P6 picture in one flat colour, three bytes a pixel, so 2 by 2 gives 12 bytes
// after the header.
void write_ppm(const fs::path& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; ++i)
        out << '\x80' << '\x40' << '\x20';
}

// Runs from atexit, where an escaping exception would terminate the process, hence the error_code
// overload.
void remove_home() {
    std::error_code ignored;
    if (!home_path.empty()) fs::remove_all(home_path, ignored);
}

} // namespace

Universe* fuzz_universe() {
    static Universe* universe = [] {
        // The readers' warnings would drown libFuzzer's own lines.
        if (!std::getenv("MOXZEL_FUZZ_TRACE")) set_trace_observer([](std::string_view) {});
        install_world_hooks();
        world_hooks().init_loads = loadurl_init;
        fs::path home = fs::temp_directory_path() / ("moxzel-fuzz-" + std::to_string(getpid()));
        // The name holds the process id, and ids are reused, so a killed run may have left a
        // directory of the same name.
        fs::remove_all(home);
        fs::create_directories(home / "obj");
        fs::create_directories(home / "di");
        home_path = home.string();
        // Registered after home_path was constructed, so the handler runs before that string is
        // destroyed.
        std::atexit(remove_home);
        write_ppm(home / "default_floor_texture", 64, 64);
        write_ppm(home / "default_ceiling_texture", 64, 64);
        write_ppm(home / "default_wall_texture", 64, 64);
        write_ppm(home / "t16.ppm", 16, 16);
        write_ppm(home / "t64x32.ppm", 64, 32);
        write_ppm(home / "face.ppm", 8, 16);
        write_ppm(home / "di" / "a.ppm", 2, 2);
        // Eight lines, "0 face.ppm" to "7 face.ppm", serve both the default object and the default
        // avatar.
        std::string faces;
        for (int i = 0; i < 8; ++i)
            faces += std::to_string(i) + " face.ppm\n";
        std::ofstream(home / "default_object") << faces;
        std::ofstream(home / "default_avatar") << faces;
        // Opening the stream creates the file; nothing is written, so obj/1 stays empty.
        std::ofstream(home / "obj" / "1").flush();

        auto* u = new Universe{};
        keep_for_process(u);
        u->home_path = home_path;
        Texture_error error;
        u->default_floor_texture = load_texture(home_path + "/default_floor_texture", error);
        u->default_ceiling_texture = load_texture(home_path + "/default_ceiling_texture", error);
        u->default_wall_texture = load_texture(home_path + "/default_wall_texture", error);
        u->blank_texture = new_texture(16, 16, error);
        keep_for_process(u->default_floor_texture);
        keep_for_process(u->default_ceiling_texture);
        keep_for_process(u->default_wall_texture);
        keep_for_process(u->blank_texture);
        return u;
    }();
    return universe;
}

World* fuzz_world(bool remote) {
    static World* local = nullptr;
    static World* far = nullptr;
    // A reference to the static pointer, so the assignment below fills the slot that later calls
    // test.
    World*& w = remote ? far : local;
    if (!w) {
        Universe* u = fuzz_universe();
        w = remote ? new_world("fuzz", "127.0.0.1_4000", u, true) : new_world("home", "", u, false);
        if (!w) std::abort();
        w->empty = false;
        if (remote) {
            // The remote world's picture directory holds a.ppm like the home's.
            fs::copy_file(home_path + "/di/a.ppm", w->di_dir + "/a.ppm",
                          fs::copy_options::overwrite_existing);
            diTable_addFile(w->fetched_files, "a.ppm");
        }
    }
    return w;
}

// The refs are reached through the wall and door records, so they must be freed before the tables
// are cleared.
void fuzz_reset_geometry(World* w) {
    for (int32_t i = 0; i < w->walls.count; ++i) {
        Wall& wall = w->walls[i];
        free_remote_ref(wall.vertex1_ref);
        free_remote_ref(wall.vertex2_ref);
        free_remote_ref(wall.region1_ref);
        free_remote_ref(wall.region2_ref);
    }
    for (int32_t i = 0; i < w->doors.count; ++i) {
        free_door_ref(w->doors[i].wall1_ref);
        free_door_ref(w->doors[i].wall2_ref);
    }
    // Every entry of the texture table is a record of its own (a load or a copy).
    for (int32_t i = 0; i < w->textures.count; ++i)
        delete w->textures[i];
    w->vertices.clear();
    w->walls.clear();
    w->regions.clear();
    w->doors.records.clear();
    w->doors.count = 0;
    w->textures.records.clear();
    w->textures.count = 0;
    while (w->texture_names->next)
        delete_node(w->texture_names);
}

// With keep 8 and a count of 11, entries 8 to 10 are deleted and the table shrinks to 8. keep must
// not exceed the count, or resize would add entries.
void fuzz_reset_face_textures(World* w, int32_t keep) {
    for (int32_t i = keep; i < w->face_textures.count; ++i)
        delete w->face_textures[i];
    w->face_textures.records.resize(static_cast<size_t>(keep));
    w->face_textures.count = keep;
}

// The mangled name of fatal_error(const char*, ...), wrapped by the linker.
extern "C" [[noreturn]] void __wrap__Z11fatal_errorPKcz(const char* format, ...) {
    // A longer message is cut to 2047 bytes. The throw copies it into a std::string, so it
    // outlives this buffer.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw FuzzFatal{text};
}
