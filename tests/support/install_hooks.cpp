// Every test and benchmark process joins the layers as the client's start-up does: worlds get
// their object and room tables, universes their fetch tables. Those that need more (the trace
// window's sink, the network) install it themselves.
#include "net/loadurl.h"
#include "rooms/world_setup.h"
#include "world/world.h"

namespace {
const bool hooks_installed = [] {
    install_world_hooks();
    world_hooks().init_loads = loadurl_init;
    return true;
}();
} // namespace
