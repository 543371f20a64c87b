// The world file reader on a scratch world. The first byte picks the world (bit 0: remote) and
// the kind of text (bit 1: a room fragment counting from the world's current records).
#include "fuzz_support.h"
#include "world/world_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool remote = data[0] & 1;
    bool fragment = data[0] & 2;
    World* w = fuzz_world(remote);
    Universe* u = fuzz_universe();
    std::string_view text = fuzz_text(data + 1, size - 1);
    // A fragment counts from what a whole world put there first.
    if (fragment) {
        read_world_file("base.world", "vertex 0 0\nvertex 4 0\nvertex 4 4\nregion 0 10\n", nullptr,
                        w, u->home_path, u);
        FragmentBase base{w->vertices.count, w->regions.count, w->walls.count};
        read_world_file("room.world", text, &base, w, w->di_dir, u);
    } else {
        read_world_file("fuzz.world", text, nullptr, w, remote ? w->di_dir : u->home_path, u);
    }
    fuzz_reset_geometry(w);
    return 0;
}
