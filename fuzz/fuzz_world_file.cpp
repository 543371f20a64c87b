// The world file reader on a scratch world. The first byte picks the world (bit 0: remote) and
// the kind of text (bit 1: a room fragment counting from the world's current records).
#include "fuzz_support.h"
#include "world/world_file.h"

namespace {

void read(World* w, Universe* u, std::string_view text, bool fragment, bool remote) {
    // A fragment counts from what a whole world put there first.
    if (fragment) {
        read_world_file("base.world", "vertex 0 0\nvertex 4 0\nvertex 4 4\nregion 0 10\n", nullptr,
                        w, u->home_path, u);
        FragmentBase base{w->vertices.count, w->regions.count, w->walls.count};
        read_world_file("room.world", text, &base, w, w->di_dir, u);
    } else {
        read_world_file("fuzz.world", text, nullptr, w, remote ? w->di_dir : u->home_path, u);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool remote = data[0] & 1;
    bool fragment = data[0] & 2;
    World* w = fuzz_world(remote);
    Universe* u = fuzz_universe();
    std::string_view text = fuzz_text(data + 1, size - 1);
    try {
        read(w, u, text, fragment, remote);
    } catch (const FuzzFatal& fatal) {
        // The two fatal paths of the reader: the user's own world names a texture that is
        // not there (a remote world falls back to a default instead), and more records than
        // the fixed tables hold.
        bool missing_texture = fatal.message.starts_with("Can't continue without texture");
        if (!(missing_texture && !remote) && fatal.message != "Fixed size table full.") throw;
    }
    fuzz_reset_geometry(w);
    return 0;
}
