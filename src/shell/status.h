// status: what the user is told about reaching worlds (connecting, logging in, waiting for a
// room, could not reach, refused, lost, back), and the automatic reconnection of a lost world.
// The network reports its connection events here (install_status_events); the frame asks
// for the line to show and lets due reconnections run (status_tick).
#pragma once

#include "net/link_events.h"

#include <map>
#include <string>

struct Universe;
struct World;

enum class LinkPhase {
    none,          // never connected in this session
    connecting,    // graphics_connect has started
    logging_in,    // the login line has gone out
    logged_in,     // the protocol was agreed
    unreachable,   // the connection was never made
    login_refused, // the server closed it during the login
    lost,          // it ended after the login
    disconnected,  // the user's 'd'
};

// One world's connection as the user sees it; lives as long as the status record.
struct WorldLink {
    LinkPhase phase = LinkPhase::none;
    std::string address; // host:port being reached
    std::string reason;  // why it could not be reached
    bool was_up = false; // logged in before: the connection is being won back
    int failures = 0;    // tries in a row that failed, for the backoff
    double next_try = 0; // clock time of the next automatic try; 0 for none
};

// The client's status, one for the process (the shell's); times are clock_seconds values,
// handed in so that tests run on a short clock of their own.
struct Status {
    std::map<const World*, WorldLink> links;
    std::string notice; // a journey that failed, or another world's loss, shown a while
    double notice_until = 0;
};

// Seconds to wait before the next try after `failures` failed ones: 1, 2, 4 ... 30.
double reconnect_delay(int failures);

// The connection events of the network (LinkEvents), recorded in status. now: the clock.
void status_connecting(Status& status, World* w, const std::string& host, const std::string& port,
                       double now);
void status_login_sent(Status& status, World* w, double now);
void status_agreed(Status& status, Universe* u, World* w, double now);
void status_ended(Status& status, Universe* u, World* w, LinkEnd end, const std::string& reason,
                  double now);
// The user's 'd': every world is left alone until the user goes there again.
void status_disconnected(Status& status, Universe* u);

// The line to show for the world being reached or shown (the pending world, else the
// current one), or a notice; empty when everything is fine.
std::string status_text(const Status& status, const Universe* u, double now);

// Runs what is due: the next try of a lost or unreachable world the user is in (or waiting
// for with nothing else shown), and gives up a door journey whose world cannot be reached.
void status_tick(Status& status, Universe* u, double now);

// Connects a world again as a fresh login would: it asks for the room the avatar is in (or
// the pending room) and, once agreed, hears where the avatar stands. 1 when started.
int reconnect_world(Universe* u, World* w);

// The 'd' command: every world's connection ends, the logged-in ones with their goodbye,
// those still on their way at once; what their servers made goes, and nothing is retried.
void disconnect_everything(Universe* u);

// The shell's status record and its clock; install_status_events hands the network's events
// to it.
Status& client_status();
void install_status_events(Universe* u, double (*clock)());
