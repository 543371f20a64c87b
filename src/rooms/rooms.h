// rooms/: rooms, exits, doors, triggers and travel. Includes base/, image/, world/, objects/
// and rooms/.
// rooms: the room and exit store of a remote world; loads fragments and joins their references.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct World;
struct Universe;
struct Object;
struct Door;

// Where one room's or exit's records lie in the world's tables. The first fields are the
// counts before the file was read (the fragment base of the reader); the last fields the index
// of the last record after it (count - 1), so a range is empty when its last is below its first.
struct FragmentRanges {
    int32_t first_texture = 0;
    int32_t first_vertex = 0;
    int32_t first_region = 0;
    int32_t first_wall = 0;
    int32_t first_door = 0;
    int32_t last_texture = -1;
    int32_t last_vertex = -1;
    int32_t last_region = -1;
    int32_t last_wall = -1;
    int32_t last_door = -1;
    uint32_t number = 0;
};

// A room lives as long as its world.
struct Room : FragmentRanges {};

// An exit also keeps the last door its file added, as its index: the doors table grows, so a
// pointer into it would not survive the next door.
struct Exit : FragmentRanges {
    int32_t door = -1; // -1: the exit's file added no door
};

// Step 8 of world creation: the live and cached room and exit tables, and for a remote world
// the scans of room_dir and exit_dir. Every failure is fatal.
void world_init_rooms(World* w);
// Every entry of room_dir (exit_dir) whose whole name is a decimal number, directories
// excepted, into room_table (exit_table). -1 when the directory cannot be listed, else 0.
int scan_room_directory(World* w);
int scan_exit_directory(World* w);

// Reads room (exit) number from the cache into w's tables and joins its references; the
// record, or nullptr when the number is not cached or its file is faulty.
Room* room_load(World* w, uint32_t number, Universe* u);
Exit* exit_load(World* w, uint32_t number, Universe* u);

Room* find_live_room(uint32_t number, World* w);
Exit* find_live_exit(uint32_t number, World* w);

// The index of the first record in the live room's (exit's) range whose name equals name;
// -1 when the room is not loaded or nothing matches.
int32_t room_find_wall(uint32_t number, std::string_view name, World* w);
int32_t room_find_vertex(uint32_t number, std::string_view name, World* w);
int32_t exit_find_region(uint32_t number, std::string_view name, World* w);

// Join the references of a room, an exit or a door to loaded records. relinking bounds the
// cascade between rooms and exits to one level.
void link_room(Room* r, World* w, int relinking);
void link_exit(Exit* e, World* w, int relinking);
void link_door(Door* d, World* w);

// Places the avatar 2 units beyond the arrival wall of the pending room, in the direction it
// was moving, and reports its new place to the server.
void arrive_at_wall(World* w, Universe* u);
// The same for wall `name` of live room `room`, with the facing and velocity given; false,
// with nothing changed, when the room is not loaded or has no such wall.
bool place_at_wall(World* w, uint32_t room, std::string_view name, double facing,
                   const std::array<double, 3>& velocity);

// The two lines this subsystem sends to a world's server: the subscription to a room ("os"
// room 0) and the full object update report of an object ("oku"). A seam, so that the store
// and the triggers run without a connection. The network installs its senders at start-up; an
// empty member sends nothing.
struct RoomSenders {
    std::function<void(World* w, uint32_t room)> subscribe;
    std::function<void(World* w, Object* o)> object_report;
};
void set_room_senders(RoomSenders senders);
void room_send_subscribe(World* w, uint32_t room);
void room_send_object_report(World* w, Object* o);
