/*
 * Creates worlds and holds the small operations that fill them: cache directories, record tables,
 * texture memory accounting and wall texture scales. new_world fixes the directory paths first,
 * then clears partial files and scans the picture directory, and last runs the hook that makes the
 * object tables. Loading a texture asks for the remaining allowance, loads within it and adds the
 * result to the running total in texture_bytes. Adding a wall or a door also marks the wall grid
 * stale, so the next query rebuilds it.
 */
#include "world/world.h"

#include "base/lifetime.h"

#include "base/fatal.h"
#include "base/percent.h"
#include "base/trace.h"
#include "image/texture.h"
#include "world/universe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t FILE_SET_BUCKETS = 503;

// The value stored for every name in a FileSet; a lookup answers non-empty for a present name.
char file_present_marker[] = "";

// Accepts an existing directory or makes it; false when the path is neither.
bool find_or_create_directory(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return true;
    // create_directory makes one level only, so the parent must already exist. It also returns
    // false when the directory appeared after the check above, which is why the path is tested
    // once more below.
    if (fs::create_directory(path, error)) return true;
    return fs::is_directory(path, error);
}

// A name the cache gives a file only while it is being written; one left over is the trace of
// a client that was killed in mid-write.
bool partial_file_name(std::string_view name) {
    return name.ends_with(".part");
}

// Removes the left-over partial files of a cache directory. Runs before the directory is
// scanned, so none of them is ever taken for a cached file.
void remove_partial_files(const std::string& dir) {
    std::error_code error;
    // Paths are collected first and removed afterwards, because it is unspecified whether an
    // iterator notices changes made to the directory during the walk. If the directory can't be
    // opened, the loop sees no entries.
    std::vector<fs::path> partial;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error))
        if (partial_file_name(entry.path().filename().string())) partial.push_back(entry.path());
    for (const fs::path& path : partial)
        fs::remove(path, error);
}

// Fills fetched_files with the names of the plain files of di_dir.
void scan_picture_directory(World* w) {
    std::error_code error;
    fs::directory_iterator it(w->di_dir, error);
    if (error) fatal_error("Couldn't open directory '%s'.", w->di_dir.c_str());
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        // When the type can't be read, is_directory returns false and the entry is recorded as a
        // file.
        if (entry.is_directory(type_error)) continue;
        std::string name = entry.path().filename().string();
        // Still needed after remove_partial_files, which ignores failed removals.
        if (partial_file_name(name)) continue;
        hashTable_insert(w->fetched_files, name, static_cast<void*>(file_present_marker));
    }
}

} // namespace

WorldHooks& world_hooks() {
    // Constructed on the first call, so the layers above can fill it whatever the order of static
    // initialisation.
    static WorldHooks hooks;
    return hooks;
}

World* new_world(std::string_view name, std::string_view cache_name, Universe* universe,
                 bool remote) {
    auto* w = new World;
    w->empty = true;
    w->remote = remote;

    w->doors = table_new<Door>(0);
    w->triggers = table_new<Trigger>(0);
    w->textures = table_new<Texture*>(0);
    w->texture_names = new_list<TextureName>();
    w->face_textures = table_new<Texture*>(0);

    w->name = std::string(name);

    if (remote && !cache_name.empty()) {
        w->cache_name = std::string(cache_name);
        if (!make_world_dirs(universe, w)) {
            delete_list(w->texture_names);
            delete w;
            return nullptr;
        }
    } else {
        // A remote world without a cache name also lands here; its room_dir and exit_dir stay
        // empty.
        w->di_dir = universe->home_path + "/di";
        w->obj_dir = universe->home_path + "/obj";
    }

    w->objects = new_list<Object>();
    w->mirrors[0] = DEFAULT_MIRROR_BASE;

    w->universe = universe;
    if (world_hooks().register_triggers) world_hooks().register_triggers(w);

    // Made for the home world too, where no scan runs and the set starts out empty.
    w->fetched_files = hashTable_new<void*>(FILE_SET_BUCKETS);
    if (!w->fetched_files) fatal_error("Couldn't allocate drawing info table.");
    if (remote) {
        for (const std::string* dir : {&w->di_dir, &w->obj_dir, &w->room_dir, &w->exit_dir})
            if (!dir->empty()) remove_partial_files(*dir);
        scan_picture_directory(w);
    }

    // Steps 8 to 10: room and exit tables, object tables and default objects, own avatar.
    if (world_hooks().make_tables) world_hooks().make_tables(w, universe);
    keep_for_process(w);
    return w;
}

bool make_world_dirs(Universe* universe, World* world) {
    std::string root = universe->home_path + "/" + world->cache_name;
    std::string* stored[] = {nullptr, &world->di_dir, &world->obj_dir, &world->room_dir,
                             &world->exit_dir};
    const char* leaves[] = {nullptr, "di", "obj", "room", "exit"};
    // Entry 0 is the root itself, with no leaf and nothing to store; it has to come first because
    // the other four are created inside it. After a failure the paths already stored remain set.
    for (int i = 0; i < 5; ++i) {
        std::string path = leaves[i] ? root + "/" + leaves[i] : root;
        if (!find_or_create_directory(path)) {
            trace_printf("Couldn't find or create world cache directory '%s'.", path.c_str());
            return false;
        }
        if (stored[i]) *stored[i] = path;
    }
    return true;
}

int world_add_vertex(World* world, const Vertex& vertex) {
    return table_add(world->vertices, vertex);
}
int world_add_wall(World* world, const Wall& wall) {
    wall_grid_invalidate(world);
    return table_add(world->walls, wall);
}
int world_add_region(World* world, const Region& region) {
    return table_add(world->regions, region);
}
int world_add_door(World* world, const Door& door) {
    wall_grid_invalidate(world);
    return table_add(world->doors, door);
}
int world_add_texture(World* world, Texture* texture) {
    return table_add(world->textures, texture);
}
int world_add_trigger(World* world, const Trigger& trigger) {
    return table_add(world->triggers, trigger);
}
int world_add_face_texture(World* world, Texture* texture) {
    return table_add(world->face_textures, texture);
}

void free_remote_ref(RemoteRef* ref) {
    delete ref;
}
void free_door_ref(DoorRef* ref) {
    delete ref;
}

uint64_t world_texture_allowance(const World* world) {
    // Compared before subtracting, since an unsigned difference would wrap to a huge allowance
    // once the total passed the limit.
    const uint64_t left =
        world->texture_bytes < WORLD_TEXTURE_BYTES ? WORLD_TEXTURE_BYTES - world->texture_bytes : 0;
    return std::min(left, MAX_PICTURE_PIXELS);
}

bool world_count_texture(World* world, const Texture* texture) {
    // Widened before multiplying, so the product of two large sides isn't cut to 32 bits. A
    // picture that exactly reaches the limit still fits.
    const uint64_t size = uint64_t(texture->width) * uint64_t(texture->height);
    if (world->texture_bytes + size > WORLD_TEXTURE_BYTES) return false;
    world->texture_bytes += size;
    return true;
}

Texture* world_load_texture(World* world, const std::string& path, Texture_error& error) {
    const uint64_t allowance = world_texture_allowance(world);
    Texture* texture = load_texture(path, error, allowance);
    // Refused for want of the world's memory: the picture may fit in another world.
    if (!texture && error == Texture_error::picture_too_large && allowance < MAX_PICTURE_PIXELS)
        error = Texture_error::world_textures_full;
    // The result can be ignored: the allowance given to load_texture already kept the picture
    // within what is left.
    if (texture) world_count_texture(world, texture);
    return texture;
}

fixed wall_length(fixed x1, fixed y1, fixed x2, fixed y2) {
    // Converted before subtracting, because the difference of two far-apart fixed values can
    // overflow 32 bits. Offsets of 3.0 and 4.0 give 5.0, stored as 327680.
    double dx = from_fixed(x2) - from_fixed(x1);
    double dy = from_fixed(y2) - from_fixed(y1);
    return to_fixed(std::sqrt(dx * dx + dy * dy));
}

fixed wall_xscale(fixed xscale_raw, int32_t width, fixed length) {
    // For example, raw 512 and width 128 give 65536; with a length of 5.0 (327680) the result is
    // 65536 * 327680 / 65536 = 327680. The intermediate product exceeds 32 bits, hence the double.
    int32_t scaled = trunc_to_i32(static_cast<double>(xscale_raw) * width);
    return trunc_to_i32(static_cast<double>(scaled) * length / 65536.0);
}

fixed wall_yscale(fixed yscale_raw, int32_t height) {
    return trunc_to_i32(static_cast<double>(yscale_raw) * height);
}

// Must run again whenever the texture, an end or a raw value changes, as the results are stored.
// Without a texture all four come out 0; with an end missing the length is 0, which zeroes xscale
// alone.
void wall_compute_scales(Wall* wall) {
    int32_t width = wall->texture ? wall->texture->width : 0;
    int32_t height = wall->texture ? wall->texture->height : 0;
    fixed length = 0;
    if (wall->vertex1 && wall->vertex2)
        length =
            wall_length(wall->vertex1->x, wall->vertex1->y, wall->vertex2->x, wall->vertex2->y);
    wall->xphase = wrap_mul(wall->xphase_raw, width);
    wall->yphase = wrap_mul(wall->yphase_raw, height);
    wall->xscale = wall_xscale(wall->xscale_raw, width, length);
    wall->yscale = wall_yscale(wall->yscale_raw, height);
}

std::string mirror_url(std::string_view base, std::string_view name) {
    // Slashes are kept, so "a/b#1" becomes "a/b%231" after the base.
    return std::string(base) + "/" + percent_encode(name, "/");
}

bool safe_cache_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL is refused as well, because file calls taking a C string would stop there and open a
    // shorter name than the one checked. Names that merely begin with dots, such as "..a", pass.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}
