// link_events: how a world's connection comes along (connecting, logging in, agreed, ended),
// told to the layer that shows it to the user. The shell installs the receivers at start-up;
// an empty member is skipped.
#pragma once

#include <functional>
#include <string>

struct World;

// How a connection ended without the client closing it.
enum class LinkEnd {
    unreachable,   // the TCP connection was never made (refused, no such host, timed out)
    login_refused, // the server closed it before the protocol was agreed
    lost,          // it ended after the login
};

struct LinkEvents {
    // graphics_connect has started for the world, to host:port.
    std::function<void(World* world, const std::string& host, const std::string& port)> connecting;
    // The login line has gone out.
    std::function<void(World* world)> login_sent;
    // The protocol version was agreed: the world is logged in.
    std::function<void(World* world)> agreed;
    // The connection ended by itself; the world is already logged out and its server's
    // objects are gone.
    std::function<void(World* world, LinkEnd end, const std::string& reason)> ended;
};

void set_link_events(LinkEvents events);
const LinkEvents& link_events();
