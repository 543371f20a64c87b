/*
 * Sets a view's position, eye height and angle from an object, leaving its other fields, such as
 * near, untouched.
 */
#include "render/view.h"

#include "base/fatal.h"
#include "objects/object.h"

void object_view(const Object* o, View* v) {
    v->x = to_fixed(o->x);
    v->y = to_fixed(o->y);
    v->eye_height = to_fixed(o->z + o->height);
    v->angle = to_fixed(o->facing);
}

void view_from_viewpoint(World* w, View* v) {
    Object* viewpoint = get_viewpoint_object(w);
    // object_view dereferences its argument unchecked, so null is caught first.
    if (!viewpoint) fatal_error("No viewpoint object");
    object_view(viewpoint, v);
}
