/*
 * Builds the process's Universe and keeps its world list, the current world and the connections to
 * world servers. new_universe_in makes the list, reads the configuration, makes sure the home
 * directory exists and loads the default textures, in that order, since the configuration may move
 * the home path. Worlds join at the head of the list through attach_world or add_world, and
 * enter_world or the next and previous steps change the current one. Network work goes through
 * world_connector, whose functions may be unset, so connect_world and disconnect_world test each
 * before calling it.
 */
#include "world/universe.h"

#include "base/lifetime.h"

#include "base/fatal.h"
#include "base/trace.h"
#include "image/texture.h"
#include "world/config.h"
#include "world/installation.h"
#include "world/tokens.h"
#include "world/world.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

WorldConnector world_connector;

using WorldNode = LListNode<World*>;

// No key is stored: the last callback computes world_key from the world's host and port at each
// comparison and returns 0 on a match.
WorldList* new_world_list() {
    return CreateLList<World*, std::string_view>(
        [](World* const& w) { return w; }, // the World pointer itself is stored
        [](World* const&) { return 0; },   // worlds are never released
        [](WorldNode*, WorldNode*) { return 1; },
        [](const std::string_view& key, World* const& w) { return key.compare(world_key(w)); });
}

// A Universe whose creation failed. The worlds it already made stay: worlds are never released.
void release_universe_record(Universe* u) {
    // Both callers give up before load_default_textures, so the three default textures are still
    // null and need no release.
    delete u->worlds;
    if (u->pending_loads) hashTable_delete(u->pending_loads);
    if (u->failed_loads) hashTable_delete(u->failed_loads);
    delete u->blank_texture;
    delete u;
}

// One world definition file in the installation directory; nullptr when there is no world.
World* load_world_definition(Universe* u, const std::string& name) {
    std::string path = u->install_dir + "/" + name;
    std::string text;
    if (!read_text_file(path, text)) return nullptr;
    TokenReader reader(path, text);
    WorldDefinition d;
    read_world_definition(reader, d);
    if (d.host.empty() || d.port.empty()) {
        trace_printf("Couldn't find host or port in %s\n", name.c_str());
        return nullptr;
    }
    World* w = new_world(name, definition_cache_name(d), u, true);
    if (!w) return nullptr;
    w->host = d.host;
    w->port = d.port;
    if (!d.proxy_host.empty()) w->proxy_host = d.proxy_host;
    if (!d.proxy_port.empty()) w->proxy_port = d.proxy_port;
    w->character = d.character;
    w->password = d.password;
    w->mirrors[0] = d.url_base;
    return w;
}

void read_configuration_file(Universe* u, std::string_view config_name, bool read_world_list) {
    std::string path =
        u->install_dir + "/" + std::string(config_name.empty() ? ".moxzelrc" : config_name);
    std::string text;
    // A missing configuration file is no error; the home path stays at its default and no world is
    // added.
    if (!read_text_file(path, text)) return;
    TokenReader reader(path, text);
    Configuration config;
    read_configuration(reader, config);
    if (!config.moxzel_home.empty()) u->home_path = config.moxzel_home;
    if (!read_world_list) return;
    // Each loaded world goes to the head and becomes current, so after entries a, b and c that all
    // load, the list reads c, b, a and c is current.
    for (const std::string& name : config.addworld) {
        if (World* w = load_world_definition(u, name))
            attach_world(u, w);
        else
            trace_printf("Couldn't load world %s\n", name.c_str());
    }
}

// Walks the world list one way from current to the next world that holds geometry.
void step_world(Universe* u, bool forward) {
    // In a session begun elsewhere the home world is one of the places n and p reach.
    home_world(u);
    WorldList* list = u->worlds;
    // Stepping off either end wraps round: with the list c, b, a, a step forward from a arrives at
    // c.
    auto step = [&](WorldNode* n) {
        WorldNode* m = forward ? GotoNext(list, n) : GotoPrev(list, n);
        return m ? m : (forward ? list->head : list->tail);
    };
    WorldNode* node = forward ? list->head : list->tail;
    while (node && node->data != u->current)
        node = forward ? GotoNext(list, node) : GotoPrev(list, node);
    // No current world, or one outside the list, would give the walk below no place to stop, so
    // nothing is changed.
    if (!node) return;
    // The walk ends when it comes back to the current world, so with no other world holding
    // geometry, or a single world in the list, current stays as it was.
    for (WorldNode* candidate = step(node); candidate->data != u->current;
         candidate = step(candidate)) {
        if (!candidate->data->empty) {
            u->current = candidate->data;
            return;
        }
    }
}

} // namespace

void load_default_textures(Universe* u) {
    struct {
        const char* file;
        Texture** field;
    } defaults[] = {{"default_floor_texture", &u->default_floor_texture},
                    {"default_ceiling_texture", &u->default_ceiling_texture},
                    {"default_wall_texture", &u->default_wall_texture}};
    for (auto& d : defaults) {
        std::string path = u->home_path + "/" + d.file;
        Texture_error error = Texture_error::none;
        *d.field = load_texture(path, error);
        if (!*d.field) {
            print_texture_error(error, path);
            fatal_error("Default objects and textures must exist in %s.", u->home_path.c_str());
        }
    }
}

Universe* new_universe(std::string_view config_name) {
    std::optional<std::string> install_dir = installation_directory();
    if (!install_dir) return nullptr;
    return new_universe_in(*install_dir, config_name);
}

Universe* new_universe_in(const std::string& install_dir, std::string_view config_name,
                          bool read_world_list) {
    std::error_code error;
    if (!fs::is_directory(install_dir, error)) return nullptr;
    auto* u = new Universe;
    u->install_dir = install_dir;
    u->home_path = install_dir + "/home";
    u->worlds = new_world_list();
    const auto& init_loads = world_hooks().init_loads;
    if (!u->worlds || (init_loads && !init_loads(u))) {
        release_universe_record(u);
        return nullptr;
    }
    Texture_error texture_error = Texture_error::none;
    u->blank_texture = new_texture(16, 16, texture_error);
    // Left unfilled, the faces it stands in for would show whatever the allocator left there;
    // all transparent, an object without pictures is simply not seen.
    if (u->blank_texture) std::fill_n(u->blank_texture->pixels, 16 * 16, static_cast<Pixel>(255));

    read_configuration_file(u, config_name, read_world_list);

    // create_directory makes one level only, so a configured home path whose parent is absent
    // fails here.
    if (!fs::is_directory(u->home_path, error) && !fs::create_directory(u->home_path, error)) {
        trace_printf("Couldn't find or create moxzel directory '%s'.", u->home_path.c_str());
        release_universe_record(u);
        return nullptr;
    }
    load_default_textures(u);
    keep_for_process(u);
    return u;
}

// Makes the world current even when it is still empty, which enter_world would refuse.
void attach_world(Universe* universe, World* world) {
    world->universe = universe;
    AddNodeAtHead(universe->worlds, world);
    universe->current = world;
}

void add_world(Universe* universe, World* world) {
    world->universe = universe;
    AddNodeAtHead(universe->worlds, world);
}

World* home_world(Universe* universe) {
    if (World* home = find_world(universe, "home")) return home;
    if (!universe->home_loader || universe->home_load_tried) return nullptr;
    // Set before the loader runs, so a loader that itself asks for the home world gets nullptr
    // instead of starting again.
    universe->home_load_tried = true;
    return universe->home_loader(universe);
}

World* find_world(Universe* universe, std::string_view name) {
    for (WorldNode* n = universe->worlds->head; n; n = n->next)
        if (n->data->name == name) return n->data;
    return nullptr;
}

World* find_world_by_key(Universe* universe, std::string_view key) {
    WorldNode* node = FindNode(universe->worlds, key);
    return node ? node->data : nullptr;
}

std::string world_key(const World* world) {
    // Only a world with neither host nor port gets the empty key. Host h and port 80 give h_80; a
    // missing host alone gives _80.
    if (world->host.empty() && world->port.empty()) return "";
    return world->host + "_" + world->port;
}

int enter_world(World* world, Universe* universe) {
    // A refusal leaves the current world and the pending world and room untouched.
    if (world->empty) return 0;
    trace_printf("entering world %s\n", world->name.c_str());
    universe->current = world;
    universe->pending_world = nullptr;
    universe->pending_room = 0;
    return 1;
}

void next_world(Universe* universe) {
    step_world(universe, true);
}
void previous_world(Universe* universe) {
    step_world(universe, false);
}

int connect_world(Universe*, World* world) {
    // A connection still logging in stays the world's one; a second would be opened over it.
    if (world->host.empty() || world->port.empty() || world->logged_in || world->connection)
        return 0;
    // Only the address to dial changes with a proxy; the world's own host and port stay, and with
    // them its key.
    bool proxied = !world->proxy_host.empty();
    const std::string& host = proxied ? world->proxy_host : world->host;
    const std::string& port = proxied ? world->proxy_port : world->port;
    GraphicsConnection* c =
        world_connector.open ? world_connector.open(world, host, port) : nullptr;
    if (!c) return 0;
    // Stored before the login, so code reached from there can find the connection through the
    // world, and a second connect_world returns 0.
    world->connection = c;
    // A missing login function counts as a failed login: the connection is cleared, which lets a
    // later attempt pass the test at the top.
    if (world_connector.login && world_connector.login(c, world->character, world->password))
        return 1;
    if (world_connector.release) world_connector.release(c);
    world->logged_in = false;
    world->connection = nullptr;
    return 0;
}

void disconnect_world(World* world) {
    // The goodbye is sent first because the close below ends the connection it needs.
    if (world_connector.say_goodbye) world_connector.say_goodbye(world);
    if (world->connection) {
        if (world_connector.close) world_connector.close(world->connection);
        if (world_connector.release) world_connector.release(world->connection);
    }
    world->logged_in = false;
    world->connection = nullptr;
}

void disconnect_all(Universe* universe) {
    for (WorldNode* n = universe->worlds->head; n; n = n->next)
        if (n->data->logged_in) disconnect_world(n->data);
}

void set_world_connector(WorldConnector connector) {
    world_connector = std::move(connector);
}
