// doors: region triggers that fire as objects move, doors that open, and travel between worlds.
#pragma once

#include <string_view>

struct World;
struct Universe;
struct Region;
struct Door;
struct TriggerInfo;

// The "subscribe" handler: as the controlled object enters the region, asks the server for
// the region's room unless that room was the last one asked for.
int subscribe_handler(TriggerInfo* info, Region* region);
// The "doortrigger" handler: any object entering opens the region's door when it is local;
// the controlled object travels where a door to elsewhere leads.
int doortrigger_handler(TriggerInfo* info, Region* region);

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
