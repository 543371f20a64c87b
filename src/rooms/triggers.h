// triggers: the region-trigger kinds of a world and the trigger text of region statements.
#pragma once

#include "world/world.h"

#include <string_view>

// Appends a trigger kind to the world's triggers and returns its index.
int register_trigger(World* w, std::string_view name, TriggerHandler handler, TriggerParse parse);
// The first kind of that name in index order, or nullptr.
Trigger* find_trigger(std::string_view name, World* w);
// Registers "subscribe" and "doortrigger", in that order (step 6 of world creation).
void register_world_triggers(World* w);

// Sets the region's trigger and trigger_arg from a region statement's trigger text, or leaves
// them empty when the text is not a trigger.
void parse_trigger_text(std::string_view text, Region* region, World* w);
// The "subscribe" parse: subscribe triggers come only from the number form.
void subscribe_parse(std::string_view args, Region* region, Trigger* kind);
// The "doortrigger" parse: the first space-separated word names the door.
void doortrigger_parse(std::string_view args, Region* region, Trigger* kind);

// The "subscribe" handler: as the controlled object enters the region, asks the server for
// the region's room unless that room was the last one asked for.
int subscribe_handler(TriggerInfo* info, Region* region);
// The "doortrigger" handler: any object entering opens the region's door when it is local;
// the controlled object travels where a door to elsewhere leads.
int doortrigger_handler(TriggerInfo* info, Region* region);
