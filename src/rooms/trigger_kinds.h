// trigger_kinds: the table of region-trigger kinds and the trigger text of region statements.
#pragma once

#include "world/world.h"

#include <string_view>

// Appends a trigger kind with a copy of name to w's triggers.
void register_trigger(World* w, std::string_view name, TriggerHandler handler, TriggerParse parse);
// The first kind of w, in index order, whose name equals name; nullptr if none.
Trigger* find_trigger(std::string_view name, World* w);
// Sets the region's trigger and argument from a region statement's trigger text, or leaves
// them empty when the text is not a trigger.
void parse_trigger_text(std::string_view text, Region* region, World* w);

// The "subscribe" parse: does nothing, so subscribe triggers come only from the number form.
void subscribe_parse(std::string_view args, Region* region, Trigger* kind);
// The "doortrigger" parse: the first word of the arguments names the door.
void doortrigger_parse(std::string_view args, Region* region, Trigger* kind);
