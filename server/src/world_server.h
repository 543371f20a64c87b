// world_server: the server's side of the graphics protocol for one world, free of sockets.
#pragma once

#include "accounts.h"
#include "login_checker.h"
#include "neighbourhood.h"
#include "robots.h"
#include "world_files.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the server asks of its network side. Calls never reenter the WorldServer: a connection
// that fails while being written to is reported later through disconnected().
class ServerIo {
  public:
    virtual ~ServerIo() = default;
    // Queues one line; the line feed is added here.
    virtual void send(SessionId id, std::string_view line) = 0;
    // A line that may wait a few milliseconds to leave with others to the same client: what
    // refreshes a state the client already has (positions, queries), not what it reacts to.
    // Order with the client's other lines is kept.
    virtual void send_soon(SessionId id, std::string_view line) { send(id, line); }
    // Closes the connection at once; the server has already forgotten the session.
    virtual void close(SessionId id) = 0;
    // Checks a password against a hash away from the event loop (a yescrypt check takes tens
    // of milliseconds); the answer comes back through login_checked(). False when the check
    // cannot be taken now (too many are waiting); no answer comes then.
    virtual bool check_password(SessionId id, Secret password, std::string hash) = 0;
    // The session's login has been checked: it may now send as much as any client.
    virtual void admit(SessionId id) = 0;
};

// The version and role mask the server offers; a client that echoes them has agreed.
inline constexpr uint32_t SERVER_VERSION = 1;
inline constexpr uint32_t SERVER_ROLES = 4;

struct WorldServerSettings {
    double login_timeout_ms = 30000; // from connecting to a checked login line
    double query_interval_ms = 500;  // "oku" queries to a moving avatar
    int negotiation_rounds = 3;      // "pn" counter-offers before the server gives up
};

class WorldServer {
  public:
    WorldServer(const WorldFiles& world, std::vector<RobotEntry> robots, ServerIo& io,
                std::function<double()> clock_ms, WorldServerSettings settings = {});

    // The network side's events, all on the event loop's thread.
    void connected(SessionId id);
    void line(SessionId id, std::string_view line);
    // Every line of one read has been handed over: newcomers are introduced now, so that the
    // inventory that follows their agreement is known before their first descriptions.
    void lines_done(SessionId id);
    // The connection has gone: closed by the client when `fault` is empty, otherwise dropped
    // by the network side for the reason given.
    void disconnected(SessionId id, std::string_view fault = {});
    void login_checked(SessionId id, bool ok);
    // Runs what is due: robot legs, position queries, login time-outs.
    void tick();
    // Server milliseconds of the next tick that has work, or a negative number for none.
    double next_deadline() const;

    void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    size_t session_count() const { return sessions_.size(); }
    const std::vector<Robot>& robots() const { return robots_; }

  private:
    enum class State { awaiting_login, checking, negotiating, agreed, stopped };
    enum class Kind { object, room, exit };
    // Files sent under one number and not yet confirmed that are remembered.
    static constexpr size_t max_unconfirmed = 16;

    struct Session {
        SessionId id = 0;
        State state = State::awaiting_login;
        double login_deadline = 0;
        std::string name;
        std::string checked_hash; // the account's hash the password is checked against
        uint32_t avatar = 0;
        int counter_offers = 0;
        std::deque<std::string> held; // lines that came while the password was checked
        std::set<uint32_t> cached[3]; // by Kind: numbers the client holds in its cache
        std::map<uint32_t, std::deque<Kind>> unconfirmed; // files sent, "or" not yet seen
        std::set<uint32_t> subscribed;                    // rooms
        uint32_t room = 0;        // where the avatar stands: the room last subscribed to; 0 nowhere
        std::set<uint32_t> known; // objects introduced to this client
        bool introduction_due = false;
        int queries_left = 0;
        double next_query = 0;
        bool placed = false; // the avatar's position below has been reported
        int32_t x = 0, y = 0, z = 0, facing = 0;
    };

    void handle_login_line(Session& s, std::string_view line);
    void handle_line(Session& s, std::string_view line);
    void negotiate(Session& s, const std::vector<std::string>& words);
    void agree(Session& s);
    void subscribe(Session& s, uint32_t room);
    void enter(Session& s, uint32_t room);
    bool sees(const Session& a, const Session& b) const;
    void inventory(Session& s, const std::vector<std::string>& words);
    void avatar_moved(Session& s, const std::vector<std::string>& words);
    // Puts an avatar reported at the origin (a client that started by name, not yet placed)
    // on the first start spot no other avatar stands on; true when it was moved.
    bool place_at_start(Session& s);
    void relay_push(Session& s, const std::vector<std::string>& words);
    void leave(Session& s);
    void forget(SessionId id);
    void drop(SessionId id, const std::string& why);

    void introduce_due(Session& s);
    void introduce_robot(Session& to, const Robot& r);
    void introduce_avatar(Session& to, const Session& owner);
    void describe(Session& to, Kind kind, uint32_t number, std::string_view type,
                  const std::string* text);
    void send_robot_leg(Session& to, const Robot& r, double now);
    void to_near(const Session& from, const std::string& line, bool soon);
    void refresh_accounts();
    void log(const std::string& text) const;

    Session* find(SessionId id);
    const Robot* robot(uint32_t number) const;

    const WorldFiles& world_;
    ServerIo& io_;
    std::function<double()> clock_;
    WorldServerSettings settings_;
    std::function<void(const std::string&)> log_;
    std::map<SessionId, Session> sessions_;
    // What tick() has to do, soonest first, so that a pass need not look at every session:
    // logins not yet checked by their deadline, and position queries by when they are due.
    std::set<std::pair<double, SessionId>> login_deadlines_;
    std::set<std::pair<double, SessionId>> queries_due_;
    Neighbourhood neighbourhood_;
    std::vector<Robot> robots_;
    std::mt19937 random_;
    AccountBook book_;
    std::filesystem::file_time_type accounts_time_{};
    uintmax_t accounts_size_ = static_cast<uintmax_t>(-1);
    std::string decoy_hash_; // checked for unknown names, so that they take as long
};

// A name as it may appear in the log: bytes outside printable ASCII become '?'.
std::string printable(std::string_view text);
