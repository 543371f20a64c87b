// world: one world's map, textures, doors, triggers, objects, cache directories and login state.
#pragma once

#include "base/fixed.h"
#include "base/hash_table.h"
#include "base/list.h"
#include "base/table.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ObjTable;
struct Texture;
struct Object;
struct TriggerInfo;
struct GraphicsConnection;
struct Universe;
struct Region;
struct Trigger;

// Table records are copied in by value; an empty string means "no name". Pointers to
// vertices, walls and regions stay valid because those tables are fixed.

struct Vertex {
    fixed x, y;
    fixed depth;      // along the view direction; rewritten by the renderer every frame
    fixed lateral;    // sideways from the view direction; rewritten every frame
    fixed slope;      // lateral / depth, only while the vertex lies beyond the near plane
    std::string name; // namedvertex, or empty
};

// Where an exit wall's vertex or region really lies: a named record of another room or exit.
struct RemoteRef {
    std::string host; // empty for the same world
    int32_t port = 0;
    uint32_t room = 0;
    std::string name;
};

// Where a door leads when its wall is given as an address.
struct DoorRef {
    std::string host;  // empty, a server's host, or "WORLD" when the world is named
    std::string world; // the world's name when host is "WORLD"
    int32_t port = 0;
    uint32_t room = 0;
    std::string name;
};

struct Wall {
    Vertex* vertex1;
    Vertex* vertex2;
    RemoteRef* vertex1_ref; // exit statement: replaces vertex1 once that room is loaded
    RemoteRef* vertex2_ref;
    Texture* texture;
    Region* region1;        // on the left walking from vertex1 to vertex2
    Region* region2;        // on the right
    RemoteRef* region1_ref; // exitwall statement: replaces region1 once that exit is loaded
    RemoteRef* region2_ref;
    fixed xphase_raw, yphase_raw;
    fixed xphase, yphase; // raw phase times texture width / height
    fixed xscale_raw, yscale_raw;
    fixed xscale, yscale; // see wall_xscale and wall_yscale
    bool sky;
    std::string name; // namedwall, or empty
};

// A region trigger's argument; which member is meaningful depends on the trigger kind.
struct TriggerArg {
    uint32_t room = 0;     // "subscribe": the room to ask the server for
    std::string door_name; // "doortrigger": the door's name
};

struct Region {
    fixed floor;
    fixed ceiling;
    Texture* floor_texture;
    Texture* ceiling_texture; // nullptr: open sky
    Trigger* trigger;         // nullptr: no trigger
    TriggerArg trigger_arg;
    std::string name; // namedregion, or empty
};

struct Door {
    std::string name;
    Wall* wall1; // the two walls whose second vertices are exchanged to open or close the door
    Wall* wall2;
    DoorRef* wall1_ref;
    DoorRef* wall2_ref;
    int32_t state; // 1 as read (closed), flipped by each opening or closing
};

inline constexpr int TEXTURE_NAME_SIZE = 32;  // names of up to 31 characters
inline constexpr int TEXTURE_FILE_SIZE = 256; // file names of up to 255 characters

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
// two kinds at creation and never more, so pointers held by regions never move.
struct Trigger {
    std::string name;
    TriggerHandler handler;
    TriggerParse parse;
};

// A login password. Its type keeps it out of formatted output: a class cannot pass through
// trace_printf's variable arguments, so the text is reached only through reveal().
class Password {
  public:
    Password() = default;
    explicit Password(std::string text) : text_(std::move(text)) {}
    const std::string& reveal() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    std::string text_;
};

// A world lives from its creation (at start-up) to the end of the process; it is never
// released. Its connection lives from connect_world to disconnect_world.
struct World {
    Table<Vertex> vertices;           // fixed 2000
    Table<Wall> walls;                // fixed 2000
    Table<Region> regions;            // fixed 2000
    Table<Door> doors;                // growable
    Table<Texture*> textures;         // growable; the index is the texture number
    Table<Trigger> triggers;          // growable
    List<TextureName>* texture_names; // newest first
    Table<Texture*> face_textures;    // growable: object pictures
    List<Object>* objects;
    bool empty;  // no geometry yet: neither advanced, drawn nor entered
    bool remote; // defined by a world definition file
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
    HashTable<void*>* fetched_files;    // names of the plain files in di_dir
    ObjTable* object_table;
    ObjTable* live_objects;
    ObjTable* room_table;
    ObjTable* live_rooms;
    ObjTable* exit_table;
    ObjTable* live_exits;
    Object* default_object;
    Object* default_avatar;
    Object* viewpoint;
    Object* controlled;
    bool logged_in;
    uint32_t offered_version, offered_roles;
    uint32_t version, roles; // server commands are ignored while version is 0
    uint32_t trigger_room;   // last room asked for by a region trigger
    int32_t login_room;      // room to ask for when the login succeeds; 0 for none
    double arrival_facing;
    std::array<double, 3> arrival_velocity;
    GraphicsConnection* connection;
};

inline constexpr int32_t WORLD_TABLE_SIZE = 2000;

// The mirror base URL of worlds that have no url_base_a, in particular the home world.
// Chosen as a loopback address so that a missing file is never asked of a stranger.
inline constexpr const char* DEFAULT_MIRROR_BASE = "http://127.0.0.1/moxzel";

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

// Typed views of the tables' records (no bounds check; valid indices are 0 to count - 1).
int world_vertex_count(const World* world);
int world_wall_count(const World* world);
int world_region_count(const World* world);
int world_door_count(const World* world);
int world_texture_count(const World* world);
int world_trigger_count(const World* world);
Vertex* world_vertex(World* world, int index);
Wall* world_wall(World* world, int index);
Region* world_region(World* world, int index);
Door* world_door(World* world, int index);
Texture* world_texture(World* world, int index);
Trigger* world_trigger(World* world, int index);

void free_remote_ref(RemoteRef* ref);
void free_door_ref(DoorRef* ref);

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
