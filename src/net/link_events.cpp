#include "net/link_events.h"

namespace {

// Lives for the process; filled once at start-up.
LinkEvents receivers;

} // namespace

void set_link_events(LinkEvents events) {
    receivers = std::move(events);
}

const LinkEvents& link_events() {
    return receivers;
}
