// world/: the data model, world files, configuration and the Universe. Includes only base/,
// image/ and world/; what it needs of the layers above reaches it through WorldHooks.
// world: one world's map, textures, doors, triggers, objects, cache directories and login state.
#pragma once

#include "base/fixed.h"
#include "base/hash_table.h"
#include "base/list.h"
#include "base/table.h"
#include "world/wall_grid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

struct ObjTable;
struct Texture;
struct Object;
struct TriggerInfo;
struct GraphicsConnection;
struct Universe;
struct Region;
struct Trigger;
enum class Texture_error : int32_t;

// Record strings are the world's own copies; an empty string means "none".

struct Vertex {
    fixed x = 0, y = 0;
    // Where the renderer last saw the vertex, rewritten for the vertices of the walls each
    // frame looks at: depth along the view direction, lateral offset from it, while the vertex
    // lies beyond the near plane the slope lateral / depth, and while it also lies within the
    // view's edges its screen column and inverse depth z (2.30); view_stamp names the frame.
    fixed depth = 0;
    fixed lateral = 0;
    fixed slope = 0;
    int32_t column = 0;
    int32_t z = 0;
    uint32_t view_stamp = 0;
    std::string name; // namedvertex
};

// Where an exit wall's vertex or region really lies: a named record of another room or exit.
// Made with new by the reader, released with free_remote_ref once resolved.
struct RemoteRef {
    std::string host; // empty for the same world
    int32_t port = 0;
    uint32_t room = 0;
    std::string name;
};

// Where a door leads when its wall is given as an address. Made with new, released with
// free_door_ref.
struct DoorRef {
    std::string host;  // empty, a server's host, or "WORLD" when the world is named
    std::string world; // the world's name when host is "WORLD"
    int32_t port = 0;
    uint32_t room = 0;
    std::string name;
};

struct Wall {
    Vertex* vertex1 = nullptr;
    Vertex* vertex2 = nullptr;
    RemoteRef* vertex1_ref = nullptr; // exit statement: replaces vertex1 once that room loads
    RemoteRef* vertex2_ref = nullptr;
    Texture* texture = nullptr;
    Region* region1 = nullptr;        // on the left walking from vertex1 to vertex2
    Region* region2 = nullptr;        // on the right
    RemoteRef* region1_ref = nullptr; // exitwall statement: replaces region1 once that exit loads
    RemoteRef* region2_ref = nullptr;
    fixed xphase_raw = 0, yphase_raw = 0;
    fixed xphase = 0, yphase = 0; // raw phase times texture width / height
    fixed xscale_raw = 0, yscale_raw = 0;
    fixed xscale = 0, yscale = 0; // see wall_xscale and wall_yscale
    bool sky = false;
    std::string name; // namedwall
};

// A region trigger's argument; which member is meaningful depends on the trigger kind.
struct TriggerArg {
    uint32_t room = 0;     // "subscribe": the room to ask the server for
    std::string door_name; // "doortrigger": the door's name
};

struct Region {
    fixed floor = 0;
    fixed ceiling = 0;
    Texture* floor_texture = nullptr;
    Texture* ceiling_texture = nullptr; // empty: open sky
    Trigger* trigger = nullptr;         // empty: no trigger
    TriggerArg trigger_arg;
    std::string name; // namedregion
};

struct Door {
    std::string name;
    Wall* wall1 = nullptr; // the two walls whose second vertices are exchanged to open or close
    Wall* wall2 = nullptr;
    DoorRef* wall1_ref = nullptr;
    DoorRef* wall2_ref = nullptr;
    int32_t state = 1; // 1 as read (closed), flipped by each opening or closing
};

inline constexpr int TEXTURE_NAME_SIZE = 32;  // names of up to 31 characters
inline constexpr int TEXTURE_FILE_SIZE = 256; // file names of up to 255 characters

// An element of texture_names, made with new.
struct TextureName {
    std::string name;  // at most TEXTURE_NAME_SIZE - 1 characters
    std::string file;  // at most TEXTURE_FILE_SIZE - 1 characters
    int32_t index = 0; // into the world's textures
};

// Runs when an object enters or leaves a region of this kind; the result is not read.
using TriggerHandler = int (*)(TriggerInfo* info, Region* region);
// Reads a region statement's trigger arguments into the region being built.
using TriggerParse = void (*)(std::string_view args, Region* region, Trigger* kind);

// A named region-trigger kind. The triggers table is growable, but every world registers its
// two kinds at creation and never more, so the pointers regions hold never move.
struct Trigger {
    std::string name;
    TriggerHandler handler = nullptr;
    TriggerParse parse = nullptr;
};

// A login password. Its type keeps it out of formatted output: a trace or fatal message
// that names one does not compile, so the text is reached only through reveal().
class Password {
  public:
    Password() = default;
    explicit Password(std::string text) : text_(std::move(text)) {}
    const std::string& reveal() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    std::string text_;
};
template <typename... Args>
requires(std::is_same_v<std::remove_cvref_t<Args>, Password> ||
         ...) int trace_printf(const char* format, Args&&... args) = delete;
template <typename... Args>
requires(std::is_same_v<std::remove_cvref_t<Args>, Password> ||
         ...) void fatal_error(const char* format, Args&&... args) = delete;

// The set of file names present in a picture directory (fetched_files): key the name, value a
// non-empty marker.
using FileSet = HashTable<void*>;

// A place on the map.
struct MapPoint {
    fixed x = 0, y = 0;
};

// The memory each of a world's vertex, wall and region tables may take: a world whose map
// does not fit has its fragment refused, and the client goes on.
inline constexpr std::size_t WORLD_TABLE_BYTES = std::size_t{32} << 20;

// A world lives from its creation (at start-up) to the end of the process; it is never
// released and never moves, so the fixed tables' records keep their addresses. Its connection
// lives from connect_world to disconnect_world.
struct World {
    // Walls, doors and regions point at these records, so they never move; each table may
    // take WORLD_TABLE_BYTES.
    StableTable<Vertex> vertices{stable_table_records<Vertex>(WORLD_TABLE_BYTES)};
    StableTable<Wall> walls{stable_table_records<Wall>(WORLD_TABLE_BYTES)};
    StableTable<Region> regions{stable_table_records<Region>(WORLD_TABLE_BYTES)};
    Table<Door> doors;
    Table<Texture*> textures; // the index is the texture number
    Table<Trigger> triggers;
    List<TextureName>* texture_names = nullptr; // newest first
    Table<Texture*> face_textures;              // object pictures
    List<Object>* objects = nullptr;
    WallGrid wall_grid;  // where the walls lie, for the physics queries
    bool empty = true;   // no geometry yet: neither advanced, drawn nor entered
    bool remote = false; // defined by a world definition file
    std::string name;
    std::string cache_name; // "host_port" (of the proxy when set); empty for the home world
    std::string character;
    Password password;
    std::string host; // empty: the world cannot connect
    std::string port;
    std::string proxy_host;
    std::string proxy_port;
    std::string di_dir;                 // drawing-info files and textures
    std::string obj_dir;                // object description files, named by object number
    std::string room_dir;               // remote worlds only
    std::string exit_dir;               // remote worlds only
    std::array<std::string, 1> mirrors; // mirror base URL
    FileSet* fetched_files = nullptr;   // names of the plain files in di_dir
    ObjTable* object_table = nullptr;
    ObjTable* live_objects = nullptr;
    ObjTable* room_table = nullptr;
    ObjTable* live_rooms = nullptr;
    ObjTable* exit_table = nullptr;
    ObjTable* live_exits = nullptr;
    Object* default_object = nullptr;
    Object* default_avatar = nullptr;
    Object* viewpoint = nullptr;
    Object* controlled = nullptr;
    bool logged_in = false;
    uint32_t offered_version = 0, offered_roles = 0;
    uint32_t version = 0, roles = 0; // server commands are ignored while version is 0
    uint32_t trigger_room = 0;       // last room asked for by a region trigger
    int32_t login_room = 0;          // room to ask for when the login succeeds; 0 for none
    double arrival_facing = 0.0;
    std::array<double, 3> arrival_velocity{};
    GraphicsConnection* connection = nullptr;
    Universe* universe = nullptr; // the one that made it, for steps that start from a world
    MapPoint start;               // the file's start statement; 0, 0 until one is read
    uint64_t texture_bytes = 0;   // texels of the pictures loaded by world_load_texture

    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
};

// The mirror base URL a world starts with, which the home world keeps; a world from a
// definition takes that definition's url_base_a instead (no mirror when it has none).
// Chosen as a loopback address so that a missing file is never asked of a stranger.
inline constexpr const char* DEFAULT_MIRROR_BASE = "http://127.0.0.1/moxzel";

// What making and reading a world need of the layers above this one: the trigger kinds, the
// room, exit and object tables with the world's own avatar, the trigger parser, and the
// Universe's fetch tables. Those layers fill it once at start-up (install_world_hooks in
// rooms/, network_init in net/); a hook left empty is skipped. Lives for the process.
struct WorldHooks {
    std::function<void(World* world)> register_triggers;
    std::function<void(World* world, Universe* universe)> make_tables;
    std::function<void(std::string_view text, Region* region, World* world)> parse_trigger;
    std::function<int(Universe* universe)> init_loads;
};
WorldHooks& world_hooks();

// Builds an empty world with its tables, directories, trigger kinds and first object.
// Returns nullptr when a remote world's cache directories cannot be made.
World* new_world(std::string_view name, std::string_view cache_name, Universe* universe,
                 bool remote);

// Makes (or accepts) the cache root and di, obj, room and exit under the home path.
bool make_world_dirs(Universe* universe, World* world);

int world_add_vertex(World* world, const Vertex& vertex);
int world_add_wall(World* world, const Wall& wall);
int world_add_region(World* world, const Region& region);
int world_add_door(World* world, const Door& door);
int world_add_texture(World* world, Texture* texture);
int world_add_trigger(World* world, const Trigger& trigger);
int world_add_face_texture(World* world, Texture* texture);

void free_remote_ref(RemoteRef* ref);
void free_door_ref(DoorRef* ref);

// The texture memory the pictures of one world may take.
inline constexpr uint64_t WORLD_TEXTURE_BYTES = uint64_t{256} << 20;
// load_texture within what is left of the world's texture memory: a picture that would go
// beyond it is refused from its header, as one too large (world_textures_full).
Texture* world_load_texture(World* world, const std::string& path, Texture_error& error);
// The most pixels a picture of the world may have now.
uint64_t world_texture_allowance(const World* world);
// Counts a picture loaded elsewhere against the world's texture memory; false, with nothing
// counted, when it no longer fits.
bool world_count_texture(World* world, const Texture* texture);

// Wall length from its ends, through double and truncated back to 16.16.
fixed wall_length(fixed x1, fixed y1, fixed x2, fixed y2);
// trunc(trunc(xscale_raw * width) * length / 65536), each step in double, truncated.
fixed wall_xscale(fixed xscale_raw, int32_t width, fixed length);
// trunc(yscale_raw * height).
fixed wall_yscale(fixed yscale_raw, int32_t height);
// Sets xphase, yphase, xscale and yscale of a wall from its raw values, texture and ends.
void wall_compute_scales(Wall* wall);

// Picture and texture file names of a remote world come from servers and become paths under
// di_dir; only a plain file name (non-empty, no '/', not "." or "..") may be opened or fetched.
// The home world's files are the user's own and keep any name.
bool safe_cache_file_name(std::string_view name);

// Where a picture or texture file is fetched from: the mirror base, a '/', and the file name
// with every byte but letters, digits, "-._~" and '/' percent-encoded. The names come from
// servers: taken raw, a '?', '#' or '%' in one would ask the mirror for another resource,
// whose bytes would then be stored under the name.
std::string mirror_url(std::string_view base, std::string_view name);
