/*
 * Appends numbered fragment files, rooms and exits, to a world's shared tables and turns
 * references by number and name into direct pointers. A load notes the table counts, has the file
 * read, notes the counts again, registers the record as live and then links it. A room's walls
 * wait for regions in exits, and an exit's walls for vertices in rooms, so linking one side also
 * links the other and either may arrive first. world_init_rooms must run before loads and lookups,
 * because they use the four tables it creates. Arrival beyond a wall and the outgoing reports
 * build on those lookups.
 */
#include "rooms/rooms.h"

#include "base/fatal.h"
#include "base/memory.h"
#include "base/trace.h"
#include "objects/drawing_info.h"
#include "objects/object.h"
#include "objects/objtab.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Room and exit records come from the engine allocator, so exhaustion is fatal like every
// other engine record.
template <class T> T* new_record() {
    // Constructing in place runs the member initialisers, so the last fields and an exit's door
    // start at -1. The load functions free a failed record with zelfree and no destructor call,
    // which is enough for a record of plain integers.
    return new (zelmalloc(sizeof(T))) T{};
}

// Must run before the file is read: new records are appended, so the count at this point is the
// index of the first one.
void set_first_fields(FragmentRanges* r, const World* w, uint32_t number) {
    r->first_texture = w->textures.count;
    r->first_vertex = w->vertices.count;
    r->first_region = w->regions.count;
    r->first_wall = w->walls.count;
    r->first_door = w->doors.count;
    r->number = number;
}

// The counterpart after a successful read. With 40 walls before and 43 after, the range is 40 to
// 42; if the file adds no wall it is 40 to 39, and loops over it do nothing.
void set_last_fields(FragmentRanges* r, const World* w) {
    r->last_texture = w->textures.count - 1;
    r->last_vertex = w->vertices.count - 1;
    r->last_region = w->regions.count - 1;
    r->last_wall = w->walls.count - 1;
    r->last_door = w->doors.count - 1;
}

int scan_numbered_directory(const std::string& dir, ObjTable* table) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return -1;
    for (const auto& entry : it) {
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) continue;
        // objTable_addObjectStr refuses any name that is not wholly decimal.
        objTable_addObjectStr(table, entry.path().filename().c_str());
    }
    return 0;
}

// room_read and exit_read: the fragment file of a cached number, read into w.
bool fragment_read(World* w, uint32_t number, Universe* u, ObjTable* cached, const std::string& dir,
                   const char* open_message, const FragmentBase& base) {
    // A number missing from the cached table fails here, before the disk is touched.
    if (!objTable_findObjectNum(cached, number)) return false;
    std::string path = dir + "/" + std::to_string(number);
    std::string text;
    if (!read_text_file(path, text)) {
        trace_printf(open_message, path.c_str());
        return false;
    }
    // A result other than 1 counts as failure even if some records were already appended; the
    // callers then remove them.
    return read_world_file(path, text, &base, w, w->di_dir, u) == 1;
}

// A fragment whose reading failed leaves no records behind: a leftover copy of a wall would
// lie under the one a good copy brings later, and one that had been waiting for its region
// beyond would close the passage there for good. Textures stay, as their names and fetches
// refer to their numbers.
void drop_appended(World* w, const FragmentRanges& r) {
    // Tested before the counts go down, since afterwards nothing would show that walls or doors
    // had been added.
    if (w->walls.count > r.first_wall || w->doors.count > r.first_door) wall_grid_invalidate(w);
    // Walls go before the regions and vertices they point to, and from the last backwards, so that
    // the count still marks the end of the remaining records. It needs the first fields alone, so
    // it works before set_last_fields has run.
    while (w->walls.count > r.first_wall) {
        Wall& wall = w->walls[w->walls.count - 1];
        for (RemoteRef* ref :
             {wall.vertex1_ref, wall.vertex2_ref, wall.region1_ref, wall.region2_ref})
            if (ref) free_remote_ref(ref);
        wall.~Wall();
        --w->walls.count;
    }
    while (w->regions.count > r.first_region)
        w->regions[--w->regions.count].~Region();
    while (w->vertices.count > r.first_vertex)
        w->vertices[--w->vertices.count].~Vertex();
    // The references are freed before the resize below, which destroys the door records holding
    // the pointers to them.
    for (int32_t i = r.first_door; i < w->doors.count; ++i)
        for (DoorRef* ref : {w->doors[i].wall1_ref, w->doors[i].wall2_ref})
            if (ref) free_door_ref(ref);
    if (w->doors.count > r.first_door) {
        w->doors.records.resize(static_cast<size_t>(r.first_door));
        w->doors.count = r.first_door;
    }
}

void add_live(ObjTable* table, uint32_t number, void* record) {
    char key[16];
    objTable_key(number, key);
    objTable_addObjectS(table, key, record);
}

// The first index in [first, last] whose record's name equals name; -1 if none.
template <class Get>
int32_t find_named(int32_t first, int32_t last, std::string_view name, Get get) {
    // Both ends are inclusive, so an empty range falls straight through to -1. Records without a
    // name are passed over, so an empty name finds nothing.
    for (int32_t i = first; i <= last; ++i) {
        const std::string& n = get(i)->name;
        if (!n.empty() && n == name) return i;
    }
    return -1;
}

// A local static is built on first use, so the senders exist whenever they are first set or
// called.
RoomSenders& senders() {
    static RoomSenders s;
    return s;
}

} // namespace

void world_init_rooms(World* w) {
    if (!(w->live_rooms = objTable_new(nullptr))) fatal_error("Couldn't allocate live room table.");
    if (!(w->room_table = objTable_new(nullptr))) fatal_error("Couldn't allocate room table.");
    if (!(w->live_exits = objTable_new(nullptr))) fatal_error("Couldn't allocate live exit table.");
    if (!(w->exit_table = objTable_new(nullptr))) fatal_error("Couldn't allocate exit table.");
    // A world that is not remote keeps four empty tables, so lookups in it find nothing instead of
    // meeting a null table.
    if (!w->remote) return;
    if (scan_room_directory(w) == -1)
        fatal_error("Couldn't open directory '%s'.", w->room_dir.c_str());
    if (scan_exit_directory(w) == -1)
        fatal_error("Couldn't open directory '%s'.", w->exit_dir.c_str());
}

int scan_room_directory(World* w) {
    return scan_numbered_directory(w->room_dir, w->room_table);
}

int scan_exit_directory(World* w) {
    return scan_numbered_directory(w->exit_dir, w->exit_table);
}

Room* room_load(World* w, uint32_t number, Universe* u) {
    Room* r = new_record<Room>();
    set_first_fields(r, w, number);
    FragmentBase base{r->first_vertex, r->first_region, r->first_wall};
    if (!fragment_read(w, number, u, w->room_table, w->room_dir, "Couldn't load room %s.\n",
                       base)) {
        trace_printf("Couldn't load room %u\n", number);
        drop_appended(w, *r);
        zelfree(r);
        return nullptr;
    }
    set_last_fields(r, w);
    // Registered before linking, because link_exit and link_door find this room's vertices and
    // walls through the live table.
    add_live(w->live_rooms, number, r);
    w->empty = false;
    link_room(r, w, 0);
    // Completes a journey that was waiting for this room. arrive_at_wall looks the room up by
    // number, so this has to follow add_live. The pending number is signed, hence the cast.
    if (u && u->pending_world == w && u->pending_room == static_cast<int32_t>(number)) {
        // The start-up journey to the -c world asks for no arrival wall: the avatar stays where
        // the server puts it. A journey through a door later in such a session still arrives
        // at its wall; keying on the -c name alone would strand it at the origin instead.
        bool startup_journey = u->started_by_name && u->arrival_wall.empty();
        if (!startup_journey) arrive_at_wall(w, u);
        enter_world(w, u);
    }
    return r;
}

Exit* exit_load(World* w, uint32_t number, Universe* u) {
    Exit* e = new_record<Exit>();
    set_first_fields(e, w, number);
    int32_t doors_before = w->doors.count;
    FragmentBase base{e->first_vertex, e->first_region, e->first_wall};
    if (!fragment_read(w, number, u, w->exit_table, w->exit_dir, "Couldn't load exit %s.\n",
                       base)) {
        trace_printf("Couldn't load exit %u\n", number);
        drop_appended(w, *e);
        zelfree(e);
        return nullptr;
    }
    set_last_fields(e, w);
    add_live(w->live_exits, number, e);
    // Set before link_exit, which chooses between doors and walls by this field. If 7 doors stood
    // before and the file adds 2, they are numbers 7 and 8, and door becomes 8.
    if (w->doors.count > doors_before) e->door = e->last_door;
    link_exit(e, w, 0);
    return e;
}

Room* find_live_room(uint32_t number, World* w) {
    return static_cast<Room*>(objTable_findObjectNum(w->live_rooms, number));
}

Exit* find_live_exit(uint32_t number, World* w) {
    return static_cast<Exit*>(objTable_findObjectNum(w->live_exits, number));
}

// The result is an index into the world's whole wall table, not an offset within the room.
int32_t room_find_wall(uint32_t number, std::string_view name, World* w) {
    Room* r = find_live_room(number, w);
    if (!r) return -1;
    return find_named(r->first_wall, r->last_wall, name, [w](int32_t i) { return &w->walls[i]; });
}

int32_t room_find_vertex(uint32_t number, std::string_view name, World* w) {
    Room* r = find_live_room(number, w);
    if (!r) return -1;
    return find_named(r->first_vertex, r->last_vertex, name,
                      [w](int32_t i) { return &w->vertices[i]; });
}

int32_t exit_find_region(uint32_t number, std::string_view name, World* w) {
    Exit* e = find_live_exit(number, w);
    if (!e) return -1;
    return find_named(e->first_region, e->last_region, name,
                      [w](int32_t i) { return &w->regions[i]; });
}

void link_room(Room* r, World* w, int relinking) {
    for (int32_t i = r->first_wall; i <= r->last_wall; ++i) {
        Wall* wall = &w->walls[i];
        for (auto [ref, region] : {std::pair{&wall->region1_ref, &wall->region1},
                                   std::pair{&wall->region2_ref, &wall->region2}}) {
            RemoteRef* rr = *ref;
            // A reference with a host is not looked up among this world's exits and stays as it
            // is.
            if (!rr || !rr->host.empty()) continue;
            int32_t found = exit_find_region(rr->room, rr->name, w);
            if (found < 0) continue;
            *region = &w->regions[found];
            // The exit may have loaded first and still be waiting for this room's vertices.
            // Passing 1 keeps link_exit from calling back here, where this reference is still set
            // and would be joined and freed a second time.
            if (!relinking) {
                if (Exit* e = find_live_exit(rr->room, w)) link_exit(e, w, 1);
            }
            free_remote_ref(rr);
            *ref = nullptr;
        }
    }
    // Goes through the whole world's doors, not just this room's, since a door loaded earlier may
    // be waiting for one of these walls.
    for (int32_t i = 0; i < w->doors.count; ++i)
        link_door(&w->doors[i], w);
}

void link_exit(Exit* e, World* w, int relinking) {
    // An exit with doors has just those joined; its walls are not visited.
    if (e->door >= 0) {
        // An exit's file may hold more doors than its last.
        for (int32_t i = e->first_door; i <= e->last_door; ++i)
            link_door(&w->doors[i], w);
        return;
    }
    for (int32_t i = e->first_wall; i <= e->last_wall; ++i) {
        Wall* wall = &w->walls[i];
        // One flag serves both ends, so a wall whose two ends join in this call is rescaled once,
        // with both in place. If the second end joins in a later call, the wall is rescaled again
        // then.
        bool moved = false;
        for (auto [ref, vertex] : {std::pair{&wall->vertex1_ref, &wall->vertex1},
                                   std::pair{&wall->vertex2_ref, &wall->vertex2}}) {
            RemoteRef* rr = *ref;
            if (!rr || !rr->host.empty()) continue;
            int32_t found = room_find_vertex(rr->room, rr->name, w);
            if (found < 0) continue;
            *vertex = &w->vertices[found];
            moved = true;
            // The mirror of the step in link_room: a room loaded earlier may be waiting for this
            // exit's regions.
            if (!relinking) {
                if (Room* r = find_live_room(rr->room, w)) link_room(r, w, 1);
            }
            free_remote_ref(rr);
            *ref = nullptr;
        }
        // Its ends moved, and with them its length and its cells. A wall whose ends stay keeps
        // its scale: a sky wall's is set by its sky scale, which the length formula would lose.
        if (!moved) continue;
        wall_set_scale(w, i, wall->xscale_raw, wall->yscale_raw);
        wall_grid_invalidate(w);
    }
}

// Each side is joined on its own. A side whose wall is not loaded keeps its reference, and the
// next link_room tries it again. Until both references are gone door_open returns 0 for a closed
// door, so clearing them here is what lets it open in place.
void link_door(Door* d, World* w) {
    for (auto [ref, wall] :
         {std::pair{&d->wall1_ref, &d->wall1}, std::pair{&d->wall2_ref, &d->wall2}}) {
        DoorRef* dr = *ref;
        if (!dr || !dr->host.empty()) continue;
        int32_t found = room_find_wall(dr->room, dr->name, w);
        if (found < 0) continue;
        *wall = &w->walls[found];
        wall_grid_invalidate(w); // the door now turns this wall's second end
        free_door_ref(dr);
        *ref = nullptr;
    }
}

void arrive_at_wall(World* w, Universe* u) {
    // The name is taken out first, so it serves one arrival even if the placing fails. A
    // moved-from string has no guaranteed content, hence the explicit clear.
    std::string name = std::move(u->arrival_wall);
    u->arrival_wall.clear();
    place_at_wall(w, static_cast<uint32_t>(u->pending_room), name, w->arrival_facing,
                  w->arrival_velocity);
}

bool place_at_wall(World* w, uint32_t room, std::string_view name, double facing,
                   const std::array<double, 3>& velocity) {
    int32_t i = room_find_wall(room, name, w);
    if (i == -1) return false;
    Wall* wall = &w->walls[i];
    // A wall with an end still unjoined has no middle to aim for. This and the other checks come
    // before the first change, so false leaves the avatar untouched.
    if (!wall->vertex1 || !wall->vertex2) return false;
    Object* o = find_world_object(1, w);
    if (!o) return false;
    // Halfway between two coordinates, worked in doubles: for 2 and 10 it is 2 + 8 / 2 = 6,
    // whichever comes first.
    auto middle = [](fixed a, fixed b) {
        double da = from_fixed(a), db = from_fixed(b);
        return std::min(da, db) + std::abs(da - db) / 2.0;
    };
    // Just the sign of the velocity counts, for each axis alone. A velocity of (0.3, 0) shifts x
    // by 2 and leaves y; a diagonal one shifts both by 2, about 2.83 in all; at rest the avatar
    // lands on the wall's middle.
    auto offset = [](double v) { return v > 0 ? 2.0 : v < 0 ? -2.0 : 0.0; };
    double x = middle(wall->vertex1->x, wall->vertex2->x) + offset(velocity[0]);
    double y = middle(wall->vertex1->y, wall->vertex2->y) + offset(velocity[1]);
    object_set_position(o, x, y, 0);
    o->facing = facing;
    // Sent last, so that the report carries the new position and facing.
    room_send_object_report(w, o);
    return true;
}

void set_room_senders(RoomSenders s) {
    senders() = std::move(s);
}

void room_send_subscribe(World* w, uint32_t room) {
    // Calling an empty std::function throws, so the test is what lets rooms work with no sender
    // installed.
    if (senders().subscribe) senders().subscribe(w, room);
}

void room_send_object_report(World* w, Object* o) {
    if (senders().object_report) senders().object_report(w, o);
}
