/*
 * Registers the two region-trigger kinds, parses trigger text into a region, and runs the handlers
 * that act on it. Parsing stores a kind and its argument, a room number or a door name, in the
 * region; the matching handler later reads that argument back. Both handlers act only for the
 * region being entered. The kinds must be registered before text is parsed, because even the
 * number form finds "subscribe" by name.
 */
#include "rooms/triggers.h"

#include "objects/object.h"
#include "rooms/doors.h"
#include "rooms/rooms.h"

int register_trigger(World* w, std::string_view name, TriggerHandler handler, TriggerParse parse) {
    Trigger t;
    t.name = std::string(name);
    t.handler = handler;
    t.parse = parse;
    return world_add_trigger(w, t);
}

Trigger* find_trigger(std::string_view name, World* w) {
    // The result points into the world's own table, not at a copy.
    for (int32_t i = 0; i < w->triggers.count; ++i)
        if (w->triggers[i].name == name) return &w->triggers[i];
    return nullptr;
}

void register_world_triggers(World* w) {
    register_trigger(w, "subscribe", subscribe_handler, subscribe_parse);
    register_trigger(w, "doortrigger", doortrigger_handler, doortrigger_parse);
}

namespace {
bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
} // namespace

void parse_trigger_text(std::string_view text, Region* region, World* w) {
    if (text.empty()) return;
    size_t open = text.find('[');
    size_t close = text.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1) {
        std::string_view inside = text.substr(open + 1, close - open - 1);
        size_t end = 0;
        while (end < inside.size() && !is_separator(inside[end]))
            ++end;
        std::string_view kind_name = inside.substr(0, end);
        std::string_view args = end < inside.size() ? inside.substr(end + 1) : std::string_view();
        // The kind's parse is called without a null test, so a kind that can be named in brackets
        // needs one.
        if (Trigger* kind = find_trigger(kind_name, w)) kind->parse(args, region, kind);
        return;
    }
    // Number form: the leading decimal digits name a room to subscribe to.
    uint64_t room = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // More digits than 32 bits hold are not a room number anyone gives; keep the value bounded.
        if (room <= UINT32_MAX) room = room * 10 + static_cast<uint64_t>(text[i] - '0');
        ++i;
    }
    // A number too large is refused, not clamped: 4294967295 is accepted and 4294967296 leaves the
    // region without a trigger. The loop stops adding digits once past the limit, so the value
    // stays below 42949672960 and cannot wrap 64 bits.
    if (room == 0 || room > UINT32_MAX) return;
    Trigger* subscribe = find_trigger("subscribe", w);
    if (!subscribe) return;
    region->trigger = subscribe;
    region->trigger_arg.room = static_cast<uint32_t>(room);
}

void subscribe_parse(std::string_view, Region*, Trigger*) {}

void doortrigger_parse(std::string_view args, Region* region, Trigger* kind) {
    // Only spaces divide words here, so a tab would stay part of the door name.
    size_t start = args.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    size_t end = args.find(' ', start);
    std::string_view word = args.substr(start, end == std::string_view::npos ? end : end - start);
    if (word.empty()) return;
    region->trigger = kind;
    region->trigger_arg.door_name = std::string(word);
}

int subscribe_handler(TriggerInfo* info, Region* region) {
    Object* o = info->object;
    World* w = o->world;
    if (region != info->to || o != w->controlled) return 0;
    uint32_t n = region->trigger_arg.room;
    // With regions for rooms 7, 7 and 8 entered in turn, requests go out for 7 and 8 only; going
    // back to 7 then asks again, since just the last room is remembered.
    if (n == w->trigger_room) return 0; // the room was the last one asked for
    room_send_subscribe(w, n);
    w->trigger_room = n;
    return 0;
}

int doortrigger_handler(TriggerInfo* info, Region* region) {
    Object* o = info->object;
    World* w = o->world;
    if (region != info->to) return 0;
    // The door is looked up at each entry rather than when the text is parsed, so a name without a
    // door simply does nothing.
    Door* d = find_door(region->trigger_arg.door_name, w);
    if (!d) return 0;
    // Any object opens a closed local door; only the controlled object travels.
    if (door_open(d, w, w->universe) == 0 && o == w->controlled) door_travel(d, w, w->universe);
    return 0;
}
