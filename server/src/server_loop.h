// server_loop: the one event loop that carries a WorldServer's connections.
#pragma once

#include "accounts.h"
#include "wire.h"
#include "world_server.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoopSettings {
    std::string bind = "127.0.0.1";
    uint16_t port = 11111;         // 0: any free port, see ServerLoop::port()
    size_t queue_limit = 1u << 20; // bytes waiting for a client before it is dropped
    size_t max_connections = 1000;
};

// Checks passwords on a thread of its own and wakes the loop through an eventfd when an
// answer is ready. Lives as long as its loop.
class LoginChecker {
  public:
    LoginChecker();
    ~LoginChecker();
    bool start(std::string& error);
    void check(SessionId id, Secret password, std::string hash);
    int ready_fd() const { return ready_fd_; }
    std::vector<std::pair<SessionId, bool>> take_answers();

  private:
    struct Job {
        SessionId id;
        Secret password;
        std::string hash;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::pair<SessionId, bool>> answers_;
    bool stopping_ = false;
    int ready_fd_ = -1;
    std::thread thread_;
};

// poll() over the listening socket, the wake-up and login eventfds and every connection, all
// non-blocking. Each connection has a bounded output queue: a client that stops reading is
// dropped once its queue is full, and never holds up the others.
class ServerLoop : public ServerIo {
  public:
    explicit ServerLoop(LoopSettings settings);
    ~ServerLoop() override;

    bool open(std::string& error);
    uint16_t port() const { return port_; }
    // Runs until stop(); connections are closed on the way out.
    void run(WorldServer& server);
    // Safe from any thread and from a signal handler.
    void stop();
    // Where dropped connections are reported; standard error when unset.
    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    void send(SessionId id, std::string_view line) override;
    void close(SessionId id) override;
    void check_password(SessionId id, Secret password, std::string hash) override;

  private:
    struct Connection {
        int fd = -1;
        LineCutter input;
        std::string output;
        size_t written = 0;
        std::string doom; // why the connection is to be dropped; empty while it is fine
    };

    void accept_all(WorldServer& server);
    void read_from(SessionId id, WorldServer& server);
    void flush(SessionId id);
    void bury_doomed(WorldServer& server);
    void doom(Connection& c, const char* why);

    LoopSettings settings_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    SessionId next_id_ = 1;
    std::map<SessionId, Connection> connections_;
    std::vector<SessionId> to_flush_;
    bool any_doomed_ = false;
    LoginChecker checker_;
    std::function<void(const std::string&)> log_;
};

// Milliseconds of the monotonic clock: the server's time for robots and time-outs.
double monotonic_ms();
