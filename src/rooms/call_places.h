// call_places: where the room store meets modules that are joined to it last.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct World;
struct Universe;
struct Object;

// The numbers of a room or exit record the world-file reader offsets fragment numbers by.
struct FragmentBase {
    int32_t first_vertex;
    int32_t first_region;
    int32_t first_wall;
};

// read_world_file for a fragment: 1 when every statement was accepted, else 0.
int read_fragment_file(const std::string& path, std::FILE* file, const FragmentBase& base, World* w,
                       const std::string& texture_directory, Universe* u);

// send_subscribe(w, 1, room, 0) and the full send_object_update of o (count 12).
void network_send_subscribe(World* w, uint32_t room);
void network_send_object_report(World* w, Object* o);

// The one Universe of the process (the shell's); the trigger handlers reach it here.
extern Universe* the_universe;
