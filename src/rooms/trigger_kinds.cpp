/*
 * Turns the trigger text of a region statement into a trigger kind plus its argument, using the
 * world's list of kinds. The bracket form is tried first, and the number form only when there are
 * no valid brackets. In the bracket form the named kind's own parse function decides whether the
 * region gets a trigger. Kinds are looked up by name while parsing, so they must be registered
 * beforehand.
 */
#include "rooms/trigger_kinds.h"

#include <algorithm>
#include <cstdint>
#include <string>

void register_trigger(World* w, std::string_view name, TriggerHandler handler, TriggerParse parse) {
    world_add_trigger(w, Trigger{std::string(name), handler, parse});
}

Trigger* find_trigger(std::string_view name, World* w) {
    for (int i = 0; i < world_trigger_count(w); ++i) {
        Trigger* t = world_trigger(w, i);
        if (t->name == name) return t;
    }
    return nullptr;
}

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The bracket form: "[kind arguments]". False when the text has no valid brackets.
bool parse_bracket_form(std::string_view text, Region* region, World* w) {
    size_t open = text.find('[');
    size_t close = text.find(']');
    // Refuses "[]" and a ']' ahead of the '['. Without the order test the unsigned length below
    // would wrap.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return false;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    size_t end = 0;
    while (end < inner.size() && !is_separator(inner[end]))
        ++end;
    std::string_view name = inner.substr(0, end);
    // Drops just one separator after the name; further leading blanks are left to the kind's
    // parse.
    std::string_view args = end < inner.size() ? inner.substr(end + 1) : std::string_view{};
    Trigger* kind = find_trigger(name, w);
    // An unknown kind leaves the region as it was, yet the text still counts as handled and is not
    // retried as a number.
    if (kind && kind->parse) kind->parse(args, region, kind);
    return true;
}

// The number form: the leading decimal digits name a room to subscribe to.
void parse_number_form(std::string_view text, Region* region, World* w) {
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Digits beyond the 32-bit range keep the largest room number rather than wrapping.
        n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    // Zero stands both for a written 0 and for text with no leading digit.
    if (n == 0) return;
    Trigger* kind = find_trigger("subscribe", w);
    if (!kind) return;
    region->trigger = kind;
    region->trigger_arg.room = static_cast<uint32_t>(n);
}

} // namespace

void parse_trigger_text(std::string_view text, Region* region, World* w) {
    if (text.empty()) return;
    if (parse_bracket_form(text, region, w)) return;
    parse_number_form(text, region, w);
}

void subscribe_parse(std::string_view, Region*, Trigger*) {}

void doortrigger_parse(std::string_view args, Region* region, Trigger* kind) {
    size_t start = 0;
    while (start < args.size() && is_separator(args[start]))
        ++start;
    size_t end = start;
    while (end < args.size() && !is_separator(args[end]))
        ++end;
    if (end == start) return;
    region->trigger = kind;
    region->trigger_arg.door_name = std::string(args.substr(start, end - start));
}
