// The drawing-info reader, entry after entry as a description file is read. The first byte
// picks the world (bit 0: remote), the cache check (bit 1) and the mirror fallback (bit 2).
#include "fuzz_support.h"
#include "objects/drawing_info.h"
#include "world/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool remote = data[0] & 1;
    World* w = fuzz_world(remote);
    static Object* objects[2] = {};
    static int32_t faces_kept[2] = {};
    Object*& o = objects[remote];
    if (!o) {
        o = new_world_object(w, 77);
        faces_kept[remote] = w->face_textures.count;
    }
    auto pixmaps = o->pixmaps;
    TokenReader reader(w->obj_dir + "/77", fuzz_text(data + 1, size - 1));
    int result;
    do {
        result = read_drawing_info_entry(o, remote ? w->di_dir : fuzz_universe()->home_path,
                                         (data[0] >> 1) & 1, (data[0] >> 2) & 1, reader, w);
    } while (result == DRAWING_INFO_ENTRY);
    if (result != DRAWING_INFO_END && result != DRAWING_INFO_ERROR) __builtin_trap();
    o->pixmaps = pixmaps;
    fuzz_reset_face_textures(w, faces_kept[remote]);
    return 0;
}
