#include "rooms/call_places.h"

// Until the senders of the network are joined here, the lines are dropped, as send_line drops
// them for a world that is not logged in.
void network_send_subscribe(World*, uint32_t) {}

void network_send_object_report(World*, Object*) {}

Universe* the_universe = nullptr;
