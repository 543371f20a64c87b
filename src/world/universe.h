// universe: the client-wide world list, home path, default textures and journey state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hash_table.h"
#include "base/list.h"

#include <functional>

class Password;
struct GraphicsConnection;
struct Texture;
struct UrlLoad;
struct World;

// The world list: World pointers, searched by key string (see world_key).
using WorldList = LList<World*, std::string_view>;

// The one Universe lives for the whole process and is never released.
struct Universe {
    std::string install_dir; // holds the configuration and world definition files
    std::string home_path;   // home world, default textures and objects, cache directories
    HashTable<UrlLoad*>* pending_loads = nullptr; // files being fetched, by local path
    HashTable<UrlLoad*>* failed_loads = nullptr;  // URLs whose fetch failed; not tried again
    Texture* blank_texture = nullptr; // 16 x 16, for object faces when a default object is missing
    Texture* default_floor_texture = nullptr;
    Texture* default_ceiling_texture = nullptr;
    Texture* default_wall_texture = nullptr;
    World* current = nullptr;
    World* pending_world = nullptr; // entered as soon as its pending_room has been loaded
    int32_t pending_room = 0;       // 0 when none
    std::string arrival_wall;       // empty when none
    bool started_by_name = false;   // the session began in a world named on the command line
    WorldList* worlds = nullptr;    // World*, newest at the head
    // Reads the home world when it is first needed in a session that began elsewhere (-c):
    // returns it added to the list (not made current), or nullptr. Set by the shell.
    std::function<World*(Universe* universe)> home_loader;
    bool home_load_tried = false; // the loader runs once, whatever it answered
};

// Builds the Universe from the configuration file (empty name: ".moxzelrc") in the
// installation directory (installation_directory). Returns nullptr on failure.
Universe* new_universe(std::string_view config_name);
// The same with an explicit installation directory (tests, moxzel-tool). Tools that only read
// world files leave out the world list (no worlds made, no cache directories touched).
Universe* new_universe_in(const std::string& install_dir, std::string_view config_name,
                          bool read_world_list = true);
// The three default textures from the Universe's home path; a missing one is fatal.
void load_default_textures(Universe* universe);

void attach_world(Universe* universe, World* world);
// Adds the world at the head of the list without making it current.
void add_world(Universe* universe, World* world);
// The world named "home"; read through home_loader the first time it is asked for and
// absent. nullptr when there is none.
World* home_world(Universe* universe);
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

// The world server connection as the world list uses it; the network fills it in at start-up.
// Until then no connection can be opened.
struct WorldConnector {
    // Creates the connection to host:port owned by world (opensock); nullptr when it cannot.
    std::function<GraphicsConnection*(World* world, const std::string& host,
                                      const std::string& port)>
        open;
    // Opens it with the world's login (graphics_connect); 1 on success.
    std::function<int(GraphicsConnection* connection, const std::string& character,
                      const Password& password)>
        login;
    // Reports the final state of object number 1 and sends "st".
    std::function<void(World* world)> say_goodbye;
    // graphics_close.
    std::function<void(GraphicsConnection* connection)> close;
    // graphics_free.
    std::function<void(GraphicsConnection* connection)> release;
};
void set_world_connector(WorldConnector connector);
