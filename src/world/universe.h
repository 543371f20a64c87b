// universe: the client-wide world list, home path, default textures and journey state.
#pragma once

#include "base/hash_table.h"
#include "base/list.h"

#include <cstdint>
#include <string>
#include <string_view>

struct Texture;
struct UrlLoad;
struct World;

// The one Universe lives for the whole process and is never released.
struct Universe {
    std::string install_dir; // holds the configuration and world definition files
    std::string home_path;   // home world, default textures and objects, cache directories
    HashTable<UrlLoad*>* pending_loads; // URLs being fetched from a mirror; frees its values
    HashTable<UrlLoad*>* failed_loads;  // URLs whose fetch failed; not tried again
    Texture* blank_texture; // 16 x 16, for object faces when a default object is missing
    Texture* default_floor_texture;
    Texture* default_ceiling_texture;
    Texture* default_wall_texture;
    World* current;
    World* pending_world;     // entered as soon as its pending_room has been loaded
    int32_t pending_room;     // 0 when none
    std::string arrival_wall; // empty when none
    LList<World*>* worlds;    // newest at the head
};

// The installation directory: $MOXZEL_DIR when set, else the data directory of the build.
std::string moxzel_install_dir();

// Builds the Universe from the configuration file (empty name: ".moxzelrc") in the
// installation directory. Returns nullptr on failure.
Universe* new_universe(std::string_view config_name);
// The same with an explicit installation directory (tests, moxzel-tool).
Universe* new_universe_in(const std::string& install_dir, std::string_view config_name);

void attach_world(Universe* universe, World* world);
World* find_world(Universe* universe, std::string_view name);
World* find_world_by_key(Universe* universe, std::string_view key);
// A world's key: host, an underscore and port; the empty string for the home world.
std::string world_key(const World* world);
int enter_world(World* world, Universe* universe);
void next_world(Universe* universe);
void previous_world(Universe* universe);
int connect_world(Universe* universe, World* world);
void disconnect_world(World* world);
void disconnect_all(Universe* universe);
