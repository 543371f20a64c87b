#include "world_server.h"

#include "net/gprot.h"
#include "wire.h"

#include <cstdio>
#include <iterator>

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 64))
        out.push_back(c > ' ' && c < 127 ? static_cast<char>(c) : '?');
    return out;
}

WorldServer::WorldServer(const WorldFiles& world, std::vector<RobotEntry> robots, ServerIo& io,
                         std::function<double()> clock_ms, WorldServerSettings settings)
    : world_(world), io_(io), clock_(std::move(clock_ms)), settings_(settings),
      neighbourhood_(world), random_(std::random_device{}()) {
    double now = clock_();
    for (const RobotEntry& entry : robots)
        robots_.push_back(make_robot(entry, now));
    refresh_accounts();
}

void WorldServer::log(const std::string& text) const {
    if (log_)
        log_(text);
    else
        std::fprintf(stderr, "moxzel-server: %s\n", text.c_str());
}

WorldServer::Session* WorldServer::find(SessionId id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

const Robot* WorldServer::robot(uint32_t number) const {
    for (const Robot& r : robots_)
        if (r.entry.number == number) return &r;
    return nullptr;
}

void WorldServer::refresh_accounts() {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(world_.accounts, ec);
    if (ec) time = {};
    uintmax_t size = std::filesystem::file_size(world_.accounts, ec);
    if (ec) size = 0;
    if (time == accounts_time_ && size == accounts_size_) return;
    AccountBook book;
    std::string error;
    if (!read_accounts(world_.accounts, book, error)) {
        log(error + "; keeping the accounts read before");
        return;
    }
    book_ = std::move(book);
    accounts_time_ = time;
    accounts_size_ = size;
}

void WorldServer::connected(SessionId id) {
    Session& s = sessions_[id];
    s.id = id;
    s.login_deadline = clock_() + settings_.login_timeout_ms;
    login_deadlines_.emplace(s.login_deadline, id);
}

void WorldServer::forget(SessionId id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    login_deadlines_.erase({it->second.login_deadline, id});
    queries_due_.erase({it->second.next_query, id});
    sessions_.erase(it);
}

void WorldServer::drop(SessionId id, const std::string& why) {
    Session* s = find(id);
    if (!s) return;
    if (!why.empty()) log(why);
    leave(*s);
    forget(id);
    io_.close(id);
}

void WorldServer::disconnected(SessionId id, std::string_view fault) {
    Session* s = find(id);
    if (!s) return;
    bool logged_in = s->state >= State::negotiating;
    std::string who = logged_in ? printable(s->name) : "connection " + std::to_string(id);
    if (!fault.empty())
        log(who + " dropped: " + std::string(fault));
    else if (s->state == State::stopped)
        log(who + " left");
    else if (logged_in)
        log(who + " left without saying st");
    leave(*s);
    forget(id);
}

void WorldServer::line(SessionId id, std::string_view text) {
    Session* s = find(id);
    if (!s) return;
    switch (s->state) {
    case State::awaiting_login:
        handle_login_line(*s, text);
        break;
    case State::checking:
        // A client does not wait for an answer to its login line; what it sends meanwhile
        // is kept for after the check. A client that floods before it is known is dropped.
        if (s->held.size() >= 64)
            drop(id, "a connection sent too much before its login was checked");
        else
            s->held.emplace_back(text);
        break;
    default:
        handle_line(*s, text);
        break;
    }
}

void WorldServer::handle_login_line(Session& s, std::string_view text) {
    // "connect NAME PASSWORD": the name ends at the next space, the password is the rest of
    // the line as it stands, so a password may hold spaces.
    constexpr std::string_view word = "connect ";
    size_t name_end = text.find(' ', word.size());
    if (text.substr(0, word.size()) != word || name_end == std::string_view::npos ||
        name_end == word.size()) {
        drop(s.id, "a connection did not begin with a login line");
        return;
    }
    if (text.find('\0') != std::string_view::npos) {
        // The password check would see only what comes before it.
        drop(s.id, "a login line held a NUL byte");
        return;
    }
    s.name = std::string(text.substr(word.size(), name_end - word.size()));
    Secret password{std::string(text.substr(name_end + 1))};
    refresh_accounts();
    const Account* account = book_.find(s.name);
    if (account) {
        s.checked_hash = account->hash;
    } else {
        // An unknown name takes as long to refuse as a wrong password.
        if (decoy_hash_.empty()) decoy_hash_ = hash_password(Secret("decoy"));
        s.checked_hash.clear();
    }
    s.state = State::checking;
    if (!io_.check_password(s.id, std::move(password), account ? account->hash : decoy_hash_))
        drop(s.id, "login of " + printable(s.name) +
                       " refused: too many logins in progress from its address");
}

void WorldServer::login_checked(SessionId id, bool ok) {
    Session* s = find(id);
    if (!s || s->state != State::checking) return;
    // The answer counts only for the hash it was given: not for the decoy, and not when the
    // account was added or its password changed while the check ran.
    const Account* account = book_.find(s->name);
    if (!ok || !account || s->checked_hash.empty() || account->hash != s->checked_hash) {
        drop(id, "login refused for " + printable(s->name));
        return;
    }
    if (robot(account->avatar)) {
        drop(id, "login refused for " + printable(s->name) + ": its avatar number " +
                     std::to_string(account->avatar) + " is a robot's");
        return;
    }
    for (const auto& [other_id, other] : sessions_)
        if (other_id != id && other.state >= State::negotiating && other.state != State::stopped &&
            other.name != s->name && other.avatar == account->avatar) {
            // The accounts file gave the number to this account while another one that had
            // it is still logged in: two users as one object would mix up everyone's view.
            drop(id, "login refused for " + printable(s->name) + ": its avatar number " +
                         std::to_string(account->avatar) + " is in use by " +
                         printable(other.name));
            return;
        }
    for (auto& [other_id, other] : sessions_)
        if (other_id != id && other.state >= State::negotiating && other.name == s->name) {
            // The newer connection wins: the older one is most likely a dead link.
            drop(other_id,
                 printable(s->name) + " logged in again; the earlier connection is closed");
            break;
        }
    s = find(id);
    s->avatar = account->avatar;
    s->state = State::negotiating;
    login_deadlines_.erase({s->login_deadline, id});
    io_.admit(id);
    log(printable(s->name) + " logged in");
    io_.send(id, "pn " + std::to_string(SERVER_VERSION) + " " + std::to_string(SERVER_ROLES));
    std::deque<std::string> held = std::move(s->held);
    for (const std::string& text : held) {
        s = find(id);
        if (!s) return;
        handle_line(*s, text);
    }
    // The held lines were a read of their own: what they asked for is introduced now, as
    // after any read, not only once the client next sends something.
    lines_done(id);
}

void WorldServer::handle_line(Session& s, std::string_view text) {
    // The client's own splitter, so that both ends read a line alike.
    std::string word;
    GprotArgs args;
    if (gprot_split_command(text, args, word) != GPROT_DONE || word.empty()) return;
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(std::move(word));
    words.insert(words.end(), std::make_move_iterator(args.begin()),
                 std::make_move_iterator(args.end()));
    const std::string& command = words[0];
    if (command == "pn") {
        negotiate(s, words);
        return;
    }
    if (s.state != State::agreed) return;
    if (command == "os") {
        uint32_t room;
        if (words.size() >= 2 && gprot_parse_unsigned(words[1], room)) subscribe(s, room);
    } else if (command == "or") {
        inventory(s, words);
    } else if (command == "oku") {
        avatar_moved(s, words);
    } else if (command == "oi" || command == "ot") {
        relay_push(s, words);
    } else if (command == "st") {
        log(printable(s.name) + " stopped");
        leave(s);
        s.state = State::stopped;
    }
    // "od", "oc" and "ou" from a client change nothing: a client moves only its own avatar,
    // and building requests are not taken from clients.
}

void WorldServer::negotiate(Session& s, const std::vector<std::string>& words) {
    uint32_t version, roles;
    if (words.size() < 3 || !gprot_parse_unsigned(words[1], version) ||
        !gprot_parse_unsigned(words[2], roles))
        return;
    if (s.state == State::agreed || s.state == State::stopped) return;
    if (version == SERVER_VERSION && roles == SERVER_ROLES) {
        agree(s);
    } else if (version <= SERVER_VERSION && (roles & ~SERVER_ROLES) == 0) {
        // A counter-offer within what the server speaks: accepted by echoing it.
        io_.send(s.id, "pn " + std::to_string(version) + " " + std::to_string(roles));
        agree(s);
    } else if (++s.counter_offers > settings_.negotiation_rounds) {
        drop(s.id, printable(s.name) + " could not agree on a protocol version");
    } else {
        io_.send(s.id, "pn " + std::to_string(SERVER_VERSION) + " " + std::to_string(SERVER_ROLES));
    }
}

void WorldServer::agree(Session& s) {
    s.state = State::agreed;
    s.introduction_due = true;
    // Where the avatar stands is asked at once; the answer places it for everybody else.
    io_.send(s.id, "oku 1 0");
    s.queries_left = 0;
    // The others hear of the avatar once its client says which room it stands in.
}

void WorldServer::describe(Session& to, Kind kind, uint32_t number, std::string_view type,
                           const std::string* text) {
    int k = static_cast<int>(kind);
    if (text && !to.cached[k].count(number)) {
        io_.send(to.id, make_description_line(number, type, text));
        // A client confirms each file as it writes it, so few wait at a time; one that asks
        // for the same files again and again and never confirms them would otherwise grow
        // this without end.
        std::deque<Kind>& waiting = to.unconfirmed[number];
        if (waiting.size() < max_unconfirmed) waiting.push_back(kind);
    } else {
        io_.send(to.id, make_description_line(number, type, nullptr));
    }
}

void WorldServer::subscribe(Session& s, uint32_t room) {
    const std::string* text = world_.room(room);
    if (!text) return;
    describe(s, Kind::room, room, "room", text);
    for (uint32_t e : world_.exits_of_room(room))
        describe(s, Kind::exit, e, "exit", world_.exit(e));
    if (s.subscribed.insert(room).second) s.introduction_due = true;
    if (room != s.room) enter(s, room);
}

bool WorldServer::sees(const Session& a, const Session& b) const {
    return a.room != 0 && b.room != 0 && neighbourhood_.are_near(a.room, b.room);
}

void WorldServer::enter(Session& s, uint32_t room) {
    // The client asks for the room its avatar walks into: the avatar stands there now.
    neighbourhood_.move(s.id, s.room, room);
    s.room = room;
    s.introduction_due = true; // the avatars near it, after this read's lines
    std::string gone = "od " + std::to_string(s.avatar);
    for (auto& [id, other] : sessions_) {
        if (id == s.id || other.state != State::agreed) continue;
        if (sees(other, s)) {
            introduce_avatar(other, s);
            continue;
        }
        if (other.known.erase(s.avatar)) io_.send(id, gone);
        if (s.known.erase(other.avatar)) io_.send(s.id, "od " + std::to_string(other.avatar));
    }
}

void WorldServer::inventory(Session& s, const std::vector<std::string>& words) {
    // "or" numbers name objects, rooms and exits alike. A number the server has just sent a
    // file for confirms that file; any other is an object from the client's cache. Each "or"
    // number is one or the other, so the counts come out right whatever the order.
    for (size_t i = 1; i < words.size() && i <= 20; ++i) {
        uint32_t n;
        if (!gprot_parse_unsigned(words[i], n)) return;
        auto it = s.unconfirmed.find(n);
        if (it != s.unconfirmed.end()) {
            s.cached[static_cast<int>(it->second.front())].insert(n);
            it->second.pop_front();
            if (it->second.empty()) s.unconfirmed.erase(it);
        } else if (world_.object(n)) {
            // Only numbers the world has a drawing info for matter, which also bounds the set.
            s.cached[static_cast<int>(Kind::object)].insert(n);
        }
    }
}

void WorldServer::to_near(const Session& from, const std::string& line, bool soon) {
    neighbourhood_.for_each_near(from.room, [&](SessionId id) {
        if (id == from.id) return;
        if (soon)
            io_.send_soon(id, line);
        else
            io_.send(id, line);
    });
}

void WorldServer::avatar_moved(Session& s, const std::vector<std::string>& words) {
    // "oku 1 TIME X Y Z [FACING A B [VX VY VZ [DURATION]]]" about the client's own avatar.
    uint32_t object;
    if (words.size() < 6 || !gprot_parse_unsigned(words[1], object) || object != 1) return;
    int32_t values[4] = {s.x, s.y, s.z, s.facing};
    size_t given = words.size() >= 7 ? 4 : 3;
    for (size_t i = 0; i < given; ++i)
        if (!gprot_parse_signed(words[3 + i], values[i])) return;
    const bool first_report = !s.placed;
    s.x = values[0];
    s.y = values[1];
    s.z = values[2];
    s.facing = values[3];
    s.placed = true;
    if (first_report && place_at_start(s))
        io_.send(s.id, "oku 1 0 " + std::to_string(s.x) + " " + std::to_string(s.y) + " " +
                           std::to_string(s.z) + " " + std::to_string(s.facing) + " 0 0");
    // Position and facing only: the velocity a client reports is always zero, and passing
    // it on would stop the avatar's drift at the others between two reports.
    // A correction of where the others already have it: it may wait for their next push.
    to_near(s,
            "oku " + std::to_string(s.avatar) + " 0 " + std::to_string(s.x) + " " +
                std::to_string(s.y) + " " + std::to_string(s.z) + " " + std::to_string(s.facing) +
                " 0 0",
            true);
}

bool WorldServer::place_at_start(Session& s) {
    // A door journey arriving at a wall reports its place after the room has come; only the
    // first report of an avatar still at the origin of the room it asked for is a start.
    if (s.x != 0 || s.y != 0) return false;
    // Two units apart, the avoidance of the clients' physics leaves both where they are.
    auto taken = [&](const StartSpot& spot) {
        for (const auto& [id, other] : sessions_) {
            if (id == s.id || other.state != State::agreed || !other.placed) continue;
            double dx = (static_cast<double>(other.x) - spot.x) / 65536.0;
            double dy = (static_cast<double>(other.y) - spot.y) / 65536.0;
            if (dx * dx + dy * dy < 4.0) return true;
        }
        return false;
    };
    const StartSpot* chosen = nullptr;
    for (const StartSpot& spot : world_.starts) {
        if (spot.room != s.room) continue;
        if (!chosen) chosen = &spot; // when every spot is taken, the first
        if (!taken(spot)) {
            chosen = &spot;
            break;
        }
    }
    if (!chosen) return false;
    s.x = chosen->x;
    s.y = chosen->y;
    s.facing = chosen->facing;
    return true;
}

void WorldServer::relay_push(Session& s, const std::vector<std::string>& words) {
    // "oi 1 TIME FX FY FZ" and "ot 1 TIME T1 T2 T3": pushes of the client's own avatar.
    uint32_t object;
    int32_t v[3];
    if (words.size() < 6 || !gprot_parse_unsigned(words[1], object) || object != 1) return;
    for (int i = 0; i < 3; ++i)
        if (!gprot_parse_signed(words[3 + i], v[i])) return;
    to_near(s,
            words[0] + " " + std::to_string(s.avatar) + " 0 " + std::to_string(v[0]) + " " +
                std::to_string(v[1]) + " " + std::to_string(v[2]),
            false);
    // While it moves, and three times after, its client is asked where it is, so that the
    // others' copies do not drift away.
    if (s.queries_left == 0) {
        s.next_query = clock_() + settings_.query_interval_ms;
        queries_due_.emplace(s.next_query, s.id);
    }
    s.queries_left = 3;
}

void WorldServer::leave(Session& s) {
    if (s.state != State::agreed) return;
    std::string line = "od " + std::to_string(s.avatar);
    for (auto& [id, other] : sessions_)
        if (id != s.id && other.known.erase(s.avatar)) io_.send(id, line);
    neighbourhood_.move(s.id, s.room, 0);
    s.room = 0;
}

void WorldServer::lines_done(SessionId id) {
    Session* s = find(id);
    if (s && s->introduction_due) introduce_due(*s);
}

void WorldServer::introduce_due(Session& s) {
    s.introduction_due = false;
    for (auto& [id, other] : sessions_)
        if (id != s.id && other.state == State::agreed && sees(s, other))
            introduce_avatar(s, other);
    for (const Robot& r : robots_)
        if (s.subscribed.count(r.entry.room)) introduce_robot(s, r);
}

void WorldServer::introduce_avatar(Session& to, const Session& owner) {
    uint32_t object = owner.avatar;
    if (!to.known.insert(object).second) return;
    describe(to, Kind::object, object, "avatar", world_.object(object));
    if (owner.placed)
        io_.send(to.id, "oku " + std::to_string(object) + " 0 " + std::to_string(owner.x) + " " +
                            std::to_string(owner.y) + " " + std::to_string(owner.z) + " " +
                            std::to_string(owner.facing) + " 0 0");
}

void WorldServer::introduce_robot(Session& to, const Robot& r) {
    if (!to.known.insert(r.entry.number).second) return;
    describe(to, Kind::object, r.entry.number, "robot", world_.object(r.entry.number));
    send_robot_leg(to, r, clock_());
}

void WorldServer::send_robot_leg(Session& to, const Robot& r, double now) {
    std::string line = "oku " + std::to_string(r.entry.number) + " 0 " +
                       std::to_string(to_wire(r.x_at(now))) + " " +
                       std::to_string(to_wire(r.y_at(now))) + " 0 " +
                       std::to_string(to_wire(r.facing)) + " 0 0";
    uint32_t left = r.seconds_left(now);
    if (left > 0)
        line += " " + std::to_string(to_wire(r.vx)) + " " + std::to_string(to_wire(r.vy)) + " 0 " +
                std::to_string(left);
    io_.send(to.id, line);
}

void WorldServer::tick() {
    double now = clock_();
    std::vector<SessionId> late;
    for (auto it = login_deadlines_.begin(); it != login_deadlines_.end() && it->first <= now; ++it)
        late.push_back(it->second);
    for (SessionId id : late)
        drop(id, "a connection did not log in in time");

    for (Robot& r : robots_) {
        if (now < r.next_leg) continue;
        start_leg(r, now, random_);
        for (auto& [id, s] : sessions_)
            if (s.known.count(r.entry.number)) send_robot_leg(s, r, now);
    }

    while (!queries_due_.empty() && queries_due_.begin()->first <= now) {
        SessionId id = queries_due_.begin()->second;
        queries_due_.erase(queries_due_.begin());
        Session* s = find(id);
        if (!s || s->state != State::agreed || s->queries_left == 0) continue;
        io_.send_soon(id, "oku 1 0");
        if (--s->queries_left == 0) continue;
        s->next_query = now + settings_.query_interval_ms;
        queries_due_.emplace(s->next_query, id);
    }
}

double WorldServer::next_deadline() const {
    double next = -1;
    auto consider = [&next](double t) {
        if (next < 0 || t < next) next = t;
    };
    if (!login_deadlines_.empty()) consider(login_deadlines_.begin()->first);
    if (!queries_due_.empty()) consider(queries_due_.begin()->first);
    for (const Robot& r : robots_)
        consider(r.next_leg);
    return next;
}
