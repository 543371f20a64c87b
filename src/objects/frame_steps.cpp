/*
 * Turns an input sample into a push on one object and moves the objects of each world not marked
 * empty.
 */
#include "objects/frame_steps.h"

#include <cmath>

#include "base/fatal.h"
#include "base/list.h"
#include "world/universe.h"
#include "world/world.h"

ObjectPush apply_input_to_object(Object* obj, double forward, double side, double turn) {
    double s = std::sin(obj->facing), c = std::cos(obj->facing);
    // Rotates the input by facing: forward 10 with side 0 gives fx 10, fy 0 at facing 0, and fx 0,
    // fy 10 after a quarter turn.
    ObjectPush push{c * forward - s * side, s * forward + c * side, 0.0, turn};
    object_apply_force(obj, push.fx, push.fy, push.fz);
    object_apply_torque(obj, push.torque);
    return push;
}

void advance_worlds(Universe* u) {
    for (LListNode<World*>* node = u->worlds->head; node; node = node->next) {
        World* w = node->data;
        if (w->empty) continue;
        // Read the successor first: a trigger may take the object out of the list.
        for (List<Object>* item = w->objects->next; item;) {
            List<Object>* next = item->next;
            object_update(item->data);
            item = next;
        }
    }
}
