/*
 * Passes the rooms subsystem's subscriptions and object reports to the network's senders, filling
 * in the fixed arguments.
 */
#include "rooms/call_places.h"

#include "net/oc_data.h"
#include "objects/object.h"

void network_send_subscribe(World* w, uint32_t room) {
    send_subscribe(w, 1, room, 0);
}

void network_send_object_report(World* w, Object* o) {
    send_object_update(w, 12, o, o->x, o->y, o->z, o->facing, 0, 0, 0, 0, 0, 0);
}
