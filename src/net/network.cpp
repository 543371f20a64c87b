// network: start-up of the network (step 2f): the library, and the places where the world
// list, the world file reader and the object tables reach the connection and the mirror.
#include "net/gprot.h"
#include "net/link_events.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "net/oc_data.h"
#include "objects/drawing_info.h"
#include "rooms/rooms.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

int network_init(const std::string& home_path) {
    int ok = libwww_init(home_path);
    set_room_senders(RoomSenders{
        [](World* w, uint32_t room) { send_subscribe(w, 1, room, 0); },
        // The full report: position and facing, zero for the other angles, velocity and
        // duration.
        [](World* w, Object* o) {
            send_object_update(w, 12, o, o->x, o->y, o->z, o->facing, 0, 0, 0, 0, 0, 0);
        },
    });

    WorldConnector connector;
    connector.open = [](World* world, const std::string& host, const std::string& port) {
        return opensock(host.c_str(), port.c_str(), world_line_callback, world_login_callback,
                        world, world_lost_callback);
    };
    connector.login = [](GraphicsConnection* conn, const std::string& character,
                         const Password& password) {
        int ok = graphics_connect(conn, character, password);
        if (ok && link_events().connecting)
            link_events().connecting(static_cast<World*>(conn->context), conn->host,
                                     conn->port.empty() ? MOXGP_DEFAULT_PORT : conn->port);
        return ok;
    };
    connector.say_goodbye = [](World* world) {
        report_final_state(world);
        send_stop(world);
    };
    connector.close = graphics_close;
    connector.release = graphics_free;
    set_world_connector(std::move(connector));

    set_facing_loader(FacingLoader{loadurl_should_we_try_again, loadurl_request_facing_load,
                                   loadurl_add_to_failure_list});
    set_texture_loader(TextureLoader{loadurl_should_we_try_again,
                                     loadurl_request_world_texture_load,
                                     loadurl_add_to_failure_list});
    // A received room or exit description is loaded unless it is live already.
    set_room_hooks(RoomHooks{
        [](World* w, uint32_t id) {
            if (!find_live_room(id, w)) room_load(w, id, w->universe);
        },
        [](World* w, uint32_t id) {
            if (!find_live_exit(id, w)) exit_load(w, id, w->universe);
        },
    });
    return ok;
}
