#include "rooms/world_setup.h"

#include "objects/drawing_info.h"
#include "objects/object.h"
#include "rooms/rooms.h"
#include "rooms/triggers.h"
#include "world/world.h"

void install_world_hooks() {
    WorldHooks& hooks = world_hooks();
    hooks.register_triggers = register_world_triggers;
    hooks.make_tables = [](World* w, Universe* universe) {
        world_init_rooms(w);
        world_init_objects(w, universe);
        // Object number 1, the user's own avatar, is what the keyboard moves and the camera
        // follows.
        Object* own = new_world_avatar(w, 1);
        object_attachcontrol(w, own);
        object_attachviewpoint(w, own);
    };
    hooks.parse_trigger = parse_trigger_text;
}
