// mirror_connections: how the mirror takes its connections, so that slow or greedy peers
// cannot hold all of its workers: a few connections at a time from each address, and a
// deadline on every request's headers.
#pragma once

#include "mirror.h"

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

// Which connections of each peer address are served, and which wait. Connections are plain
// numbers here (the sockets); shared by the workers, so every call takes the lock.
class AddressTurns {
  public:
    enum class Verdict { Serve, Wait, Refuse };
    AddressTurns(unsigned per_address, unsigned waiting_per_address)
        : per_address_(per_address), waiting_per_address_(waiting_per_address) {}
    // A new connection: served now, kept waiting (the caller lets go of it), or refused.
    Verdict arrive(const std::string& address, int connection);
    // A served connection of `address` has ended: the waiting one that takes its turn, or -1
    // when none waits.
    int leave(const std::string& address);
    // Every waiting connection, forgotten; for the caller to close at shutdown.
    std::deque<int> take_waiting();

  private:
    struct Turns {
        unsigned served = 0;
        std::deque<int> waiting;
    };
    unsigned per_address_;
    unsigned waiting_per_address_;
    std::mutex mutex_;
    std::map<std::string, Turns> addresses_;
};

// cpp-httplib's server with its own connection loop: the library reads a request through a
// stream that already holds the request's whole head, so no worker waits on a slow peer for
// longer than the header deadline.
class MirrorServer final : public httplib::Server {
  public:
    explicit MirrorServer(const MirrorSettings& settings);
    ~MirrorServer() override;
    // After binding: room for a burst of connections (a client fetching a room's pictures
    // at once), where the library's own queue of 5 drops the rest for a second.
    void widen_backlog();
    // Ends every wait for a request at once, then stops the server.
    void stop_all();

  private:
    bool process_and_close_socket(socket_t sock) override;
    void serve_connection(socket_t sock);

    MirrorSettings settings_;
    AddressTurns turns_;
    int stop_fd_ = -1; // an eventfd, readable once stop_all has begun
};
