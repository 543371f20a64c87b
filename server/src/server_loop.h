// server_loop: the one event loop that carries a WorldServer's connections.
#pragma once

#include "accounts.h"
#include "login_checker.h"
#include "wire.h"
#include "world_server.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

struct LoopSettings {
    std::string bind = "127.0.0.1";
    uint16_t port = 11111;         // 0: any free port, see ServerLoop::port()
    size_t queue_limit = 1u << 20; // bytes waiting for a client before it is dropped
    size_t max_connections = 1000;
    size_t connections_per_address = 32;
    double silent_ms = 5000;          // a connection that sends no byte is closed after this
    size_t bytes_before_login = 4096; // read from a connection until its login is checked
    LoginLimits logins;
    // How long a client's lines may wait for more, so that they leave in one write: a write
    // costs about as much for one line as for a few. Only clients whose lines of late came in
    // bursts are kept waiting; a lone line leaves at the end of the pass.
    double gather_ms = 1;
    double soon_ms = 10; // how long a line given to send_soon() may wait for others
};

// epoll over the listening socket, the wake-up and login eventfds and every connection, all
// non-blocking. Each connection has a bounded output queue: a client that stops reading is
// dropped once its queue is full, and never holds up the others. A client's lines are written
// at the end of the loop's pass, or, when waiting lets them share a write, a little later.
// Until its login is checked a connection may hold only a few KiB, and one client address
// only its share of the connections and of the password checks.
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
    // Where the loop's own failures are reported (dropped connections are the server's to
    // report); standard error when unset.
    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    void send(SessionId id, std::string_view line) override;
    void send_soon(SessionId id, std::string_view line) override;
    void close(SessionId id) override;
    bool check_password(SessionId id, Secret password, std::string hash) override;
    void admit(SessionId id) override;

  private:
    static constexpr double no_time = 1e300;
    struct Connection {
        int fd = -1;
        LineCutter input;
        std::string output;
        size_t written = 0;
        uint32_t address = 0;  // the client's IPv4 address, host order
        bool admitted = false; // its login has been checked
        bool heard = false;    // it has sent a byte
        size_t received = 0;   // bytes read before it was admitted
        bool doomed = false;
        bool reset_on_write = false; // a write found the client gone: read what it sent first
        bool writing = false;        // waiting for the socket to take more of the output
        // Whether holding its lines pays: when the first line of the latest write was queued,
        // whether lines from later passes joined it, and how often, of late, lines came
        // within gather_ms of a write's first (a running average). Lines sent with
        // send_soon() do not count.
        double first_line = -1e300;
        bool noted = false; // the write now gathering has its first such line
        bool joined = false;
        double bursts = 0;
        // When the lines gathering are to be written: the one entry of to_flush_ that counts.
        double due = no_time;
        std::string fault; // why it is dropped; empty when the client closed it
    };

    void accept_all(WorldServer& server);
    bool make_room_for(uint32_t address, WorldServer& server);
    void close_silent(double now);
    double wait_ms(const WorldServer& server, double now) const;
    void read_from(SessionId id, WorldServer& server, bool after_reset = false);
    void flush_due(double now);
    void flush(SessionId id);
    void queue_line(SessionId id, std::string_view line, bool may_wait);
    void note_line(Connection& c);
    void write_out(Connection& c);
    void bury_doomed(WorldServer& server);
    void doom(Connection& c, const char* fault);
    void forget(std::unordered_map<SessionId, Connection>::iterator it);
    void trim_memory();

    LoopSettings settings_;
    int listen_fd_ = -1;
    int spare_fd_ = -1; // kept free for turning a connection away when descriptors run out
    int wake_fd_ = -1;
    int epoll_fd_ = -1;
    uint16_t port_ = 0;
    SessionId next_id_ = 1;
    std::unordered_map<SessionId, Connection> connections_; // looked up for every line sent
    std::unordered_map<uint32_t, size_t> per_address_;
    std::deque<std::pair<double, SessionId>> silent_deadlines_; // in order of acceptance
    size_t freed_since_trim_ = 0;
    // Connections with lines waiting, soonest due first.
    using Due = std::pair<double, SessionId>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> to_flush_;
    double pass_time_ = 0; // when the current pass of the loop began
    bool any_doomed_ = false;
    LoginChecker checker_;
    std::function<void(const std::string&)> log_;
};

// Milliseconds of the monotonic clock: the server's time for robots and time-outs.
double monotonic_ms();
