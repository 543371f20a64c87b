// doors: doors that open, and travel between worlds through them or by name.
#pragma once

#include <string_view>

struct World;
struct Universe;
struct Door;

// The first door of w whose name is set and equals name, or nullptr.
Door* find_door(std::string_view name, World* w);
// Exchanges the second ends of the door's two walls and flips its state; the new state.
int door_toggle(Door* d);
// 0 when the door leads elsewhere (a reference not joined to a local wall) and the caller
// should travel; otherwise opens a closed door and returns 1.
int door_open(Door* d, World* w, Universe* u);
// Takes the user to the world the door's references name.
void door_travel(Door* d, World* w, Universe* u);
// Start-up with a world named on the command line: goes there, arriving in its room 1.
void travel_to_world(std::string_view name, Universe* u);
