#include "rooms/doors.h"

#include "objects/object.h"
#include "rooms/rooms.h"
#include "world/universe.h"
#include "world/world.h"

#include <array>
#include <string>
#include <utility>

Door* find_door(std::string_view name, World* w) {
    for (int32_t i = 0; i < w->doors.count; ++i) {
        Door* d = &w->doors[i];
        if (!d->name.empty() && d->name == name) return d;
    }
    return nullptr;
}

int door_toggle(Door* d) {
    if (d->wall1 && d->wall2) std::swap(d->wall1->vertex2, d->wall2->vertex2);
    d->state = d->state == 0 ? 1 : 0;
    return d->state;
}

int door_open(Door* d, World*, Universe*) {
    if (d->state != 1) return 1; // once opened, a door stays open
    if (d->wall1_ref || d->wall2_ref) return 0;
    door_toggle(d);
    return 1;
}

namespace {

// The user arrives in a world that is already logged in: the avatar keeps its place there,
// turned to the facing it had, and the server hears of it.
void turn_avatar(World* d, double facing) {
    Object* c = get_controlled_object(d);
    if (!c) return;
    c->facing = facing;
    room_send_object_report(d, c);
}

// Through a door, though, it lands beyond the door's arrival wall when that wall's room is
// loaded, as on a first visit: its old place is where it left by, inside the trigger region
// of a door back, and a trigger fires only on entering, so that door would not take it
// again until it had stepped out and in.
void arrive_logged_in(World* d, const DoorRef& r, double facing,
                      const std::array<double, 3>& velocity) {
    if (!place_at_wall(d, r.room, r.name, facing, velocity)) turn_avatar(d, facing);
}

void go_to_world(World* d, const DoorRef& r, double facing, const std::array<double, 3>& velocity,
                 Universe* u) {
    bool connecting = !d->logged_in && connect_world(u, d);
    auto await_room = [&] {
        u->pending_world = d;
        u->pending_room = static_cast<int32_t>(r.room);
        u->arrival_wall = r.name;
    };
    if (connecting) {
        d->login_room = static_cast<int32_t>(r.room);
        d->arrival_facing = facing;
        d->arrival_velocity = velocity;
        d->trigger_room = r.room;
        await_room();
    }
    bool entered = enter_world(d, u);
    if (d->logged_in) {
        arrive_logged_in(d, r, facing, velocity);
    } else if (connecting && entered) {
        // A world visited before is entered at once, but the avatar still goes beyond the
        // arrival wall: now if its room is loaded, else when the room arrives.
        if (place_at_wall(d, r.room, r.name, facing, velocity))
            u->arrival_wall.clear();
        else
            await_room();
    }
}

World* destination_of(const DoorRef& r, Universe* u) {
    if (r.host == "WORLD") return find_world(u, r.world);
    return find_world_by_key(u, r.host + "_" + std::to_string(r.port));
}

} // namespace

void door_travel(Door* d, World* w, Universe* u) {
    Object* c = get_controlled_object(w);
    if (!c || !u) return;
    double facing = c->facing;
    std::array<double, 3> velocity{c->dx, c->dy, c->dz};
    for (int k = 0; k < 2; ++k) {
        DoorRef* r = k == 0 ? d->wall1_ref : d->wall2_ref;
        if (!r) continue;
        bool second = k == 1;
        if (!r->host.empty()) {
            World* dest = destination_of(*r, u);
            if (dest && dest != w) {
                go_to_world(dest, *r, facing, velocity, u);
                return;
            }
        } else if (r->room == 0) {
            // The way home: through the first reference only from another world, through the
            // second also from home itself.
            World* home = home_world(u);
            if (home && (second || home != w)) {
                enter_world(home, u);
                if (Object* hc = get_controlled_object(home)) hc->facing = facing;
                return;
            }
        }
    }
}

void travel_to_world(std::string_view name, Universe* u) {
    World* d = find_world(u, name);
    if (!d) return;
    if (connect_world(u, d)) {
        d->login_room = 1;
        d->arrival_facing = 0;
        d->arrival_velocity = {0, 0, 0};
        d->trigger_room = 0;
        u->pending_world = d;
        u->pending_room = 1;
    }
    enter_world(d, u);
    if (d->logged_in) turn_avatar(d, 0);
}
