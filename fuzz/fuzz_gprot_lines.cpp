// Received bytes, as a server sends them, through the MOXGP module's receive path (blocks cut
// into lines) to the dispatcher of a logged-in remote world with live objects. The first byte
// sets how the rest is cut into the reads the transport returns.
#include "fuzz_support.h"
#include "net/gprot.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "objects/drawing_info.h"
#include "support/fake_transport.h"

#include <filesystem>

namespace {

FakeTransportGuard* guard = nullptr;

// Connects and logs in afresh when the last input ended the connection.
void log_in(World* w) {
    if (w->connection && w->logged_in) return;
    if (w->connection) {
        graphics_close(w->connection);
        graphics_free(w->connection);
        w->connection = nullptr;
        net_serve_clients();
    }
    guard->peer->incoming.clear();
    guard->peer->closed = false;
    w->connection = opensock("127.0.0.1", "4000", world_line_callback, world_login_callback, w,
                             world_lost_callback);
    graphics_connect(w->connection, "fuzz", Password("pw"));
    net_serve_clients();
    guard->peer->incoming.push_back("pn 1 4\n");
    net_serve_clients();
    if (!w->logged_in) __builtin_trap();
}

// Objects the input may move, push, describe or delete; made again when deleted.
void make_live_objects(World* w) {
    for (ObjectID id : {7u, 8u, 4000000000u})
        if (!find_world_object(id, w)) new_world_object(w, id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    World* w = fuzz_world(true);
    static bool ready = [] {
        guard = new FakeTransportGuard;
        gprot_init();
        return true;
    }();
    (void)ready;
    log_in(w);
    make_live_objects(w);

    size_t chunk = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += chunk)
        guard->peer->incoming.emplace_back(reinterpret_cast<const char*>(data + at),
                                           std::min(chunk, size - at));
    for (int pass = 0; pass < 4 && !guard->peer->incoming.empty(); ++pass)
        net_serve_clients();
    // The module reads as much as it can per pass; whatever is left is not for this input.
    guard->peer->incoming.clear();
    guard->peer->sent.clear();

    // Objects the input made stay for the process (as in the client); their cache files
    // would fill the disk.
    static int inputs = 0;
    if (++inputs % 4096 == 0)
        for (const std::string* dir : {&w->obj_dir, &w->room_dir, &w->exit_dir})
            for (const auto& entry : std::filesystem::directory_iterator(*dir))
                std::filesystem::remove(entry.path());
    return 0;
}
