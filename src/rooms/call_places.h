// call_places: where the rooms subsystem meets modules that are joined to it last.
#pragma once

#include <cstdint>

struct World;
struct Universe;
struct Object;

// The network's senders: send_subscribe(w, 1, room, 0) and the full send_object_update of o
// (count 12: position, facing, zeros for the rest).
void network_send_subscribe(World* w, uint32_t room);
void network_send_object_report(World* w, Object* o);
