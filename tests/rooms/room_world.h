// room_world: a small remote-world fixture for the room store, triggers and doors tests.
#pragma once

#include "base/hash_table.h"
#include "base/list.h"
#include "base/memory.h"
#include "base/trace.h"
#include "image/texture.h"
#include "objects/drawing_info.h"
#include "objects/object.h"
#include "objects/objtab.h"
#include "rooms/doors.h"
#include "rooms/rooms.h"
#include "rooms/triggers.h"
#include "world/universe.h"
#include "world/world.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace room_test {

// What the room store and the triggers sent, as the lines would read on the wire.
struct SentLines {
    std::vector<std::string> lines;
    SentLines() {
        set_room_senders({
            [this](World* w, uint32_t room) {
                lines.push_back(w->name + ": os " + std::to_string(room) + " 0");
            },
            [this](World* w, Object* o) {
                lines.push_back(
                    w->name + ": oku " + std::to_string(o->objid) + " " +
                    std::to_string(to_fixed(o->x)) + " " + std::to_string(to_fixed(o->y)) + " " +
                    std::to_string(to_fixed(o->z)) + " " + std::to_string(to_fixed(o->facing)));
            },
        });
    }
    ~SentLines() { set_room_senders({}); }
};

// Every trace line written while it lives.
struct TraceLog {
    std::string text;
    TraceLog() {
        set_tracing_enabled(true);
        set_trace_observer([this](std::string_view s) { text += s; });
    }
    ~TraceLog() { set_trace_observer({}); }
};

// A world built by hand, as new_world would leave a remote world: fixed geometry tables, the
// two trigger kinds, the room and exit tables over cache directories in a fresh temporary
// folder, the texture "stone" (64 x 64 texels) defined up front so that fragments need no
// picture files, and the avatar, object 1, controlled and viewed.
struct RoomWorld {
    World w{};
    Texture stone;
    std::filesystem::path root;

    explicit RoomWorld(const std::string& name = "test", bool remote = true) {
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("moxzel_rooms_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(root / "room");
        std::filesystem::create_directories(root / "exit");
        std::filesystem::create_directories(root / "di");
        w.texture_names = new_list<TextureName>();
        w.objects = new_list<Object>();
        w.empty = true;
        w.remote = remote;
        w.name = name;
        w.host = name + "-host";
        w.port = "4000";
        w.di_dir = (root / "di").string();
        w.obj_dir = (root / "obj").string();
        w.room_dir = (root / "room").string();
        w.exit_dir = (root / "exit").string();
        register_trigger(&w, "subscribe", subscribe_handler, subscribe_parse);
        register_trigger(&w, "doortrigger", doortrigger_handler, doortrigger_parse);
        world_init_rooms(&w);

        stone.width = 64;
        stone.height = 64;
        stone.height_shift = 6;
        add_node(w.texture_names, new TextureName{"stone", "stone.ppm", 0});
        world_add_texture(&w, &stone);

        w.live_objects = objTable_new(nullptr);
        w.object_table = objTable_new(nullptr);
        avatar = add_object_numbered(1);
        w.controlled = avatar;
        w.viewpoint = avatar;
    }

    ~RoomWorld() {
        release_records<Room>(w.live_rooms);
        release_records<Exit>(w.live_exits);
        for (ObjTable* t : {w.live_rooms, w.room_table, w.live_exits, w.exit_table, w.live_objects,
                            w.object_table})
            objTable_delete(t);
        for (int i = 0; i < w.walls.count; ++i) {
            Wall* wall = &w.walls[i];
            for (RemoteRef* r :
                 {wall->vertex1_ref, wall->vertex2_ref, wall->region1_ref, wall->region2_ref})
                if (r) free_remote_ref(r);
        }
        for (int i = 0; i < w.doors.count; ++i) {
            Door* d = &w.doors[i];
            for (DoorRef* r : {d->wall1_ref, d->wall2_ref})
                if (r) free_door_ref(r);
        }
        // Every texture after "stone" was loaded by the reader, with new.
        for (int i = 0; i < w.textures.count; ++i)
            if (w.textures[i] != &stone) delete w.textures[i];
        while (w.objects->next)
            remove_node(w.objects);
        zelfree(w.objects);
        for (Object* o : objects)
            zelfree(o);
        delete_list(w.texture_names);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    Object* add_object_numbered(ObjectID id) {
        Object* o = create_object(&w);
        o->objid = id;
        char key[16];
        objTable_key(id, key);
        objTable_addObjectS(w.live_objects, key, o);
        add_object(&w, o);
        objects.push_back(o);
        return o;
    }

    // Writes a fragment into the cache and records its number, as a received description does.
    void cache_room(uint32_t number, const std::string& text) {
        std::ofstream(root / "room" / std::to_string(number)) << text;
        objTable_addObjectNum(w.room_table, number);
    }
    void cache_exit(uint32_t number, const std::string& text) {
        std::ofstream(root / "exit" / std::to_string(number)) << text;
        objTable_addObjectNum(w.exit_table, number);
    }

    Object* avatar = nullptr;

  private:
    template <class T> static void release_records(ObjTable* t) {
        HashTable<OBJ_HANDLE>* h = t->table;
        for (uint32_t b = 0; b < h->size; ++b)
            for (auto* n = h->buckets[b]; n; n = n->next)
                zelfree(static_cast<T*>(n->data->value));
    }
    std::vector<Object*> objects;
};

// A universe holding only what journeys use: the world list and the journey fields.
struct TestUniverse {
    Universe u{};
    TestUniverse() {
        u.worlds = CreateLList<World*, std::string_view>(
            [](World* const& w) { return w; }, [](World* const&) { return 0; },
            [](LListNode<World*>*, LListNode<World*>*) { return 1; },
            [](const std::string_view& key, World* const& w) { return key.compare(world_key(w)); });
    }
    ~TestUniverse() { delete u.worlds; }
};

} // namespace room_test
