/*
 * Gives a view its object's position and heading in fixed point, with the eye at the body's top.
 */
#include "objects/object.h"

#include "render/view.h"

void object_view(const Object* o, View* v) {
    v->x = to_fixed(o->x);
    v->y = to_fixed(o->y);
    v->eye_height = to_fixed(o->z + o->height);
    v->angle = to_fixed(o->facing);
}
