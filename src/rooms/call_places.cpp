#include "rooms/call_places.h"

// Until the world-file reader and the senders are joined here, fragments are refused and
// lines are dropped, as send_line drops them for a world that is not logged in.
int read_fragment_file(const std::string&, std::FILE*, const FragmentBase&, World*,
                       const std::string&, Universe*) {
    return 0;
}

void network_send_subscribe(World*, uint32_t) {}

void network_send_object_report(World*, Object*) {}

Universe* the_universe = nullptr;
