/*
 * Carries out the commands a world's server sends and keeps that world's login state in step with
 * them. A received line enters through world_line_callback, is split and looked up in
 * command_table by gprot_dispatch, and ends in the handler for its word. The object handlers check
 * their arguments first, then the role, then whether the world is ready, so a bad line is
 * malformed even before login. gprot_pn settles version and roles, and gprot_agreed opens the way
 * for object commands. gprot_init has to run before lines arrive, because without a table no word
 * is found.
 */
#include "net/gprot.h"

#include "base/clock.h"
#include "base/trace.h"
#include "net/link_events.h"
#include "net/moxgp.h"
#include "net/oc_data.h"
#include "objects/drawing_info.h"
#include "objects/object.h"
#include "world/universe.h"
#include "world/world.h"

#include <cstring>

CommandTable* command_table = nullptr;

namespace {

constexpr uint32_t COMMAND_TABLE_BUCKETS = 103;

// Empty until set_room_hooks is called, so object_create tests each member before calling it.
RoomHooks room_hooks;

// Being logged in is not enough: gprot_pn also agrees to version 0, and such a world has its
// object commands ignored with GPROT_DONE.
bool ready_for_objects(const World* world) {
    return world && world->logged_in && world->version >= 1;
}

// Parses argv[first..] into values, as many as are given up to out.size(); false when one
// does not parse.
bool parse_signed_args(const GprotArgs& argv, size_t first, int32_t* out, size_t n) {
    // Stops at whichever runs out first, the arguments or the slots. Slots without an argument
    // keep the caller's value, hence the zeroed arrays at the callers; arguments beyond n are not
    // looked at.
    for (size_t i = 0; i < n && first + i < argv.size(); ++i)
        if (!gprot_parse_signed(argv[first + i], out[i])) return false;
    return true;
}

// Only the form is checked; the parsed values are dropped.
bool parse_all_unsigned(const GprotArgs& argv) {
    uint32_t v;
    for (const auto& a : argv)
        if (!gprot_parse_unsigned(a, v)) return false;
    return true;
}

// "oi" and "ot": object, time, three values, optional sixth.
struct PushArgs {
    uint32_t object = 0;
    int32_t values[4] = {}; // time, then the three
};
// The sixth argument is used for nothing, yet a bad one still rejects the whole command.
bool parse_push(const GprotArgs& argv, PushArgs& p) {
    if (argv.size() < 5) return false;
    if (!gprot_parse_unsigned(argv[0], p.object) || !parse_signed_args(argv, 1, p.values, 4))
        return false;
    uint32_t sixth;
    return argv.size() < 6 || gprot_parse_unsigned(argv[5], sixth);
}

// Only the position and facing are filled in; the remaining values go out as zero.
void send_full_report(World* world, const Object* o) {
    send_object_update(world, 12, o, o->x, o->y, o->z, o->facing, 0, 0, 0, 0, 0, 0);
}

// Stores the description before the object is made or a hook is called, so that whatever loads it
// finds it in the cache. A failed write only skips the report to the server; the object is still
// created. For an object that already exists the file is written again, but no second object is
// made.
GPROT_ERR object_create(World* world, Oc* oc) {
    GPROT_ERR err = parse_oc_data(oc);
    if (err != GPROT_DONE) return err;
    auto* p = std::get_if<OcObjectCreate>(&oc->data.params);
    if (!p) return GPROT_NOTHING;
    ObjectID id = oc->objid;
    if (p->objfile) {
        // The server hears of the file only when it really is in the cache.
        if (write_description_file(id, p->objtype, *p->objfile, world))
            report_cached_object(world, id);
    }
    const std::string& type = p->objtype;
    // Types are matched by prefix: "avatar2" counts as an avatar, while "ava" matches none of the
    // three and becomes a plain object.
    if (type.compare(0, 6, "avatar") == 0) {
        if (!find_world_object(id, world)) new_world_avatar(world, id);
    } else if (type.compare(0, 4, "room") == 0) {
        if (room_hooks.room_arrived) room_hooks.room_arrived(world, id);
    } else if (type.compare(0, 4, "exit") == 0) {
        if (room_hooks.exit_arrived) room_hooks.exit_arrived(world, id);
    } else {
        if (!find_world_object(id, world)) new_world_object(world, id);
    }
    return GPROT_DONE;
}

// gprot_split_command treats the word "oc" specially, keeping its description in one piece, so
// renaming that entry here would also change how its line is cut.
const GprotCommand client_commands[] = {
    {"pn", gprot_pn}, {"os", gprot_os}, {"oku", gprot_oku}, {"oi", gprot_oi}, {"ot", gprot_ot},
    {"od", gprot_od}, {"oc", gprot_oc}, {"st", gprot_st},   {"or", gprot_or}, {"ou", gprot_ou},
};

} // namespace

void set_room_hooks(RoomHooks hooks) {
    room_hooks = std::move(hooks);
}

// The caller owns the table and releases it with gprot_table_delete; null means the hash table
// could not be made.
CommandTable* gprot_table_new() {
    auto* table = new CommandTable;
    table->commands = hashTable_new<GprotHandler>(COMMAND_TABLE_BUCKETS);
    if (!table->commands) {
        delete table;
        return nullptr;
    }
    return table;
}

int gprot_init() {
    // A second call keeps the existing table, so commands added since the first one survive.
    if (!command_table) {
        command_table = gprot_table_new();
        if (!command_table) return 0;
        gprot_add_commands(command_table, client_commands,
                           static_cast<int>(sizeof client_commands / sizeof client_commands[0]));
    }
    // The object tables report their inventories through this module.
    set_inventory_sender([](World* w, int count, const ObjectID* numbers) {
        send_inventory(w, std::vector<ObjectID>(numbers, numbers + count));
    });
    return 0;
}

int gprot_add_commands(CommandTable* table, const GprotCommand* entries, int n) {
    for (int i = 0; i < n; ++i)
        hashTable_insert(table->commands, entries[i].word, entries[i].handler);
    table->count += n;
    return 0;
}

int gprot_add_command(CommandTable* table, const char* word, GprotHandler handler) {
    return hashTable_insert(table->commands, word, handler);
}

GprotHandler gprot_find_command(CommandTable* table, std::string_view word) {
    return hashTable_lookup(table->commands, word);
}

int gprot_remove_command(CommandTable* table, const char* word) {
    return hashTable_remove(table->commands, word);
}

// The entries are plain function pointers, so nothing beyond the hash table and the struct has to
// be released.
void gprot_table_delete(CommandTable* table) {
    if (!table) return;
    hashTable_delete(table->commands);
    delete table;
}

GPROT_ERR gprot_dispatch(void* peer, gprot_role role, World* world, CommandTable* table,
                         const char* line) {
    GprotArgs argv;
    std::string word;
    // A string_view must not be built from a null pointer, so a null line is read as an empty one.
    GPROT_ERR err = gprot_split_command(line ? line : "", argv, word);
    if (err != GPROT_DONE) return err;
    GprotHandler handler = table ? gprot_find_command(table, word) : nullptr;
    // A missing table ends here too, with the same result as an unknown word.
    if (!handler) return GPROT_MALFORMED;
    return handler(peer, role, world, argv);
}

int world_line_callback(const char* line, void* context) {
    auto* world = static_cast<World*>(context);
    // GPROT_MALFORMED also stands for a known word with bad arguments, so such a line can use up
    // the connection's one trace as well.
    GPROT_ERR err = gprot_dispatch(nullptr, GPROT_CLIENT, world, command_table, line);
    // A server that sends what is no command is said once a connection, not once a line:
    // noise on the line would otherwise flood the trace.
    if ((err == GPROT_MALFORMED || err == GPROT_WORD_TOO_LONG) && world->connection &&
        !world->connection->unreadable_traced) {
        world->connection->unreadable_traced = true;
        trace_printf("World %s sent a line that is no command; such lines are ignored\n",
                     world->name.c_str());
    }
    return err;
}

void world_login_callback(void* context) {
    auto* world = static_cast<World*>(context);
    // An offer belongs to its connection: the server of a new one has heard none, and its own
    // opening offer equal to an old one is no acceptance; it waits for the answer.
    world->offered_version = 0;
    // Cleared together with the version, because gprot_pn takes a line as acceptance only when
    // both match.
    world->offered_roles = 0;
    if (link_events().login_sent) link_events().login_sent(world);
}

void world_lost_callback(void* context) {
    auto* world = static_cast<World*>(context);
    GraphicsConnection* conn = world->connection;
    LinkEnd end = LinkEnd::lost;
    std::string reason = "the connection ended";
    // The cause is worked out before anything is torn down, since it reads the connection and
    // logged_in. A connection that was reached but not yet agreed counts as login_refused; without
    // a connection record the end stays lost.
    if (conn) {
        if (!conn->failure.empty()) reason = conn->failure;
        if (!conn->reached)
            end = LinkEnd::unreachable;
        else if (!world->logged_in)
            end = LinkEnd::login_refused;
    }
    world->logged_in = false;
    // The world lets go of the connection before it is freed, so nothing called from here on can
    // reach it through the world.
    world->connection = nullptr;
    graphics_free(conn);
    // What the server made stops with it: a frozen avatar that still blocks the way would
    // look like a user who is there.
    remove_server_objects(world);
    if (link_events().ended)
        link_events().ended(world, end, reason);
    else
        trace_printf("Lost the connection to world %s\n", world->name.c_str());
}

GPROT_ERR gprot_pn(void*, gprot_role role, World* world, const GprotArgs& argv) {
    uint32_t version, mask;
    if (argv.size() < 2 || !gprot_parse_unsigned(argv[0], version) ||
        !gprot_parse_unsigned(argv[1], mask))
        return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    // The server has repeated the client's own offer: that is acceptance, and no reply is sent, so
    // the exchange ends.
    if (version == world->offered_version && mask == world->offered_roles) {
        world->version = version;
        world->roles = mask;
        // Version and roles are stored first because gprot_agreed already sends to the server.
        gprot_agreed(world);
    } else if (version <= GPROT_Version && (mask & ~GPROT_Roles) == 0) {
        world->version = version;
        world->roles = mask;
        send_negotiation(version, mask, world);
        gprot_agreed(world);
    } else {
        // An offer beyond the client's limits is answered with what fits, and the login stays
        // open. Version 3 with mask 6 is answered with version 1 and mask 4.
        send_negotiation(version > GPROT_Version ? GPROT_Version : version, mask & GPROT_Roles,
                         world);
    }
    return GPROT_DONE;
}

// Can run again when the server negotiates anew on a live connection. The agreed event is then not
// repeated, and clearing login_room keeps the room from being subscribed twice, but the cached
// objects are reported each time.
void gprot_agreed(World* world) {
    bool first = !world->logged_in;
    world->logged_in = true;
    if (world->login_room != 0) {
        send_subscribe(world, 1, static_cast<uint32_t>(world->login_room), 0);
        world->login_room = 0;
    }
    report_cached_objects(world);
    if (first && link_events().agreed) link_events().agreed(world);
}

GPROT_ERR gprot_os(void*, gprot_role, World*, const GprotArgs& argv) {
    if (argv.empty()) return GPROT_MALFORMED;
    uint32_t v;
    if (!gprot_parse_unsigned(argv[0], v) || (argv.size() > 1 && !gprot_parse_unsigned(argv[1], v)))
        return GPROT_MALFORMED;
    return GPROT_NOTHING;
}

GPROT_ERR gprot_oku(void*, gprot_role role, World* world, const GprotArgs& argv) {
    uint32_t object;
    // time, x y z, three angles, vx vy vz, duration
    int32_t v[11] = {};
    if (argv.size() < 2 || !gprot_parse_unsigned(argv[0], object) ||
        !parse_signed_args(argv, 1, v, 11))
        return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    if (!ready_for_objects(world)) return GPROT_DONE;
    Object* o = find_world_object(object, world);
    if (!o) return GPROT_DONE;

    size_t n = argv.size();
    // Rounds the argument count down to the last complete group: position at 5, angles at 8,
    // velocity at 11, duration at 12. With 9 arguments the single velocity value is ignored. Two
    // to four arguments carry no full position and ask for a report instead.
    int count = n >= 12 ? 12 : n >= 11 ? 11 : n >= 8 ? 8 : n >= 5 ? 5 : 2;
    if (count == 2) {
        // On a door journey the avatar is about to be put beyond its arrival wall, which
        // reports the new place; the place it holds until then is none the server should use.
        const Universe* u = world->universe;
        if (o == world->controlled && u && u->pending_world == world && !u->arrival_wall.empty())
            return GPROT_DONE;
        send_full_report(world, o);
        return GPROT_DONE;
    }
    // v starts at argv[1], so each index here is one below the argument's own: the velocity in
    // v[7] to v[9] is argv[8] to argv[10].
    int32_t time = v[0];
    object_set_position(o, from_fixed(v[1]), from_fixed(v[2]), from_fixed(v[3]));
    if (count >= 8) object_set_facing(o, from_fixed(v[4]), 0, 0);
    if (count >= 11) {
        // Seconds become milliseconds in unsigned arithmetic, which wraps modulo 2^32: 5000000
        // gives 705032704. A zero or negative time starts the motion at the local clock instead.
        uint32_t start = time > 0 ? static_cast<uint32_t>(time) * 1000u : wall_clock_ms();
        uint32_t duration = count >= 12 ? static_cast<uint32_t>(v[10]) : 0;
        object_set_velocity(o, from_fixed(v[7]), from_fixed(v[8]), from_fixed(v[9]), duration,
                            start);
    }
    return GPROT_DONE;
}

GPROT_ERR gprot_oi(void*, gprot_role role, World* world, const GprotArgs& argv) {
    PushArgs p;
    if (!parse_push(argv, p)) return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    if (!ready_for_objects(world)) return GPROT_DONE;
    Object* o = find_world_object(p.object, world);
    if (!o) return GPROT_DONE;
    // The push carries no duration of its own, so one left from an earlier motion is cleared
    // first.
    o->duration = 0;
    object_apply_force(o, from_fixed(p.values[1]), from_fixed(p.values[2]),
                       from_fixed(p.values[3]));
    return GPROT_DONE;
}

GPROT_ERR gprot_ot(void*, gprot_role role, World* world, const GprotArgs& argv) {
    PushArgs p;
    if (!parse_push(argv, p)) return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    if (!ready_for_objects(world)) return GPROT_DONE;
    Object* o = find_world_object(p.object, world);
    if (!o) return GPROT_DONE;
    // Only the first of the three values turns the object; the other two must parse but are not
    // used.
    object_apply_torque(o, from_fixed(p.values[1]));
    return GPROT_DONE;
}

GPROT_ERR gprot_od(void*, gprot_role role, World* world, const GprotArgs& argv) {
    uint32_t object;
    if (argv.empty() || !gprot_parse_unsigned(argv[0], object)) return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    if (!ready_for_objects(world)) return GPROT_DONE;
    // The user's own avatar is never deleted by the server.
    if (object == 1) return GPROT_NOTHING;
    delete_world_object(world, object);
    return GPROT_DONE;
}

GPROT_ERR gprot_oc(void*, gprot_role role, World* world, const GprotArgs& argv) {
    uint32_t n[4];
    if (argv.size() < 4) return GPROT_MALFORMED;
    for (int i = 0; i < 4; ++i)
        if (!gprot_parse_unsigned(argv[static_cast<size_t>(i)], n[i])) return GPROT_MALFORMED;
    if (role != GPROT_CLIENT) return GPROT_NOTHING;
    if (!ready_for_objects(world)) return GPROT_DONE;

    // The record belongs to this function. Each case sets result and breaks rather than returning,
    // so that delete_oc below is always reached.
    Oc* oc = new_oc(n[3]);
    oc->objid = n[0];
    oc->handle = n[1];
    oc->duration = n[2];
    if (argv.size() > 4) oc->data.description = argv[4];
    GPROT_ERR result;
    switch (oc->data.datatype) {
    case OC_OBJECT_CREATE:
        result = object_create(world, oc);
        break;
    case OC_ROBOT_REQUEST:
    case OC_OBJECT_REQUEST:
        // Requests are only acknowledged here; for robots and objects, id 0 names nothing to act
        // on.
        result = oc->objid != 0 ? GPROT_DONE : GPROT_NOTHING;
        break;
    case OC_ROOM_REQUEST:
    case OC_EXIT_REQUEST:
        result = GPROT_DONE;
        break;
    default:
        result = GPROT_NOTHING;
        break;
    }
    delete_oc(oc);
    return result;
}

// Arguments are not even checked, so this word does not count as an unreadable line.
GPROT_ERR gprot_st(void*, gprot_role, World*, const GprotArgs&) {
    return GPROT_DONE;
}

GPROT_ERR gprot_or(void*, gprot_role, World*, const GprotArgs& argv) {
    // The splitter leaves the rest of a line in the twentieth argument, so 21 numbers arrive with
    // a last argument like "20 21", which does not parse and makes the line malformed.
    if (argv.empty() || argv.size() > GPROT_MAX_ARGS || !parse_all_unsigned(argv))
        return GPROT_MALFORMED;
    return GPROT_NOTHING;
}

GPROT_ERR gprot_ou(void* peer, gprot_role role, World* world, const GprotArgs& argv) {
    return gprot_or(peer, role, world, argv);
}

// Has to be called before the world is logged out: once world_lost_callback has cleared logged_in,
// it sends nothing. Object 1 is the user's own avatar, the one gprot_od refuses to delete.
void report_final_state(World* world) {
    if (!world || !world->logged_in) return;
    Object* o = find_world_object(1, world);
    if (o) send_full_report(world, o);
}
