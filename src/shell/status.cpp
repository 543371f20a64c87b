#include "shell/status.h"

#include "base/trace.h"
#include "objects/drawing_info.h"
#include "rooms/rooms.h"
#include "world/universe.h"
#include "world/world.h"

#include <cmath>

namespace {

constexpr double MAX_RECONNECT_DELAY = 30.0;
// How long a notice about a world the user is not in stays on the view.
constexpr double NOTICE_SECONDS = 8.0;

World* focus_world(const Universe* u) {
    return u->pending_world ? u->pending_world : u->current;
}

// A world is on the view: a -c start shows nothing until its first room arrives (the
// current world is then one still empty).
bool showing_a_world(const Universe* u) {
    return u->current && !u->current->empty;
}

// The world is retried by itself while the user is in it, or while it is the only thing
// the user is waiting for (a -c start).
bool may_retry(const Universe* u, const World* w) {
    if (!showing_a_world(u)) return w == u->pending_world || (!u->pending_world && w == u->current);
    return w == u->current;
}

bool failed(LinkPhase p) {
    return p == LinkPhase::unreachable || p == LinkPhase::login_refused || p == LinkPhase::lost;
}

std::string countdown(const WorldLink& l, double now) {
    if (l.next_try == 0) return "";
    int seconds = static_cast<int>(std::ceil(l.next_try - now));
    return "; trying again in " + std::to_string(seconds < 1 ? 1 : seconds) + " s";
}

std::string describe(const World& w, const WorldLink& l, const Universe* u, double now) {
    const std::string lost = "lost the connection to " + w.name;
    const std::string named = w.name + ": ";
    switch (l.phase) {
    case LinkPhase::none:
        return "";
    case LinkPhase::connecting:
        if (l.was_up) return lost + "; connecting to " + l.address + " again";
        if (l.failures > 0)
            return named + "connecting to " + l.address + " (try " +
                   std::to_string(l.failures + 1) + ")";
        return named + "connecting to " + l.address;
    case LinkPhase::logging_in:
        return named + "logging in as " + w.character;
    case LinkPhase::logged_in:
        if (u && u->pending_world == &w && u->pending_room != 0)
            return named + "waiting for room " + std::to_string(u->pending_room);
        return "";
    case LinkPhase::unreachable:
        return (l.was_up ? lost + "; could not reach " : named + "could not reach ") + l.address +
               " (" + l.reason + ")" + countdown(l, now);
    case LinkPhase::login_refused:
        return named + "the server closed the connection during login: wrong name or password?";
    case LinkPhase::lost:
        return lost + " (" + l.reason + ")" + countdown(l, now);
    case LinkPhase::disconnected:
        return named + "disconnected";
    }
    return "";
}

void trace_state(const World& w, const WorldLink& l, const Universe* u, double now) {
    std::string text = describe(w, l, u, now);
    if (!text.empty()) trace_printf("%s\n", text.c_str());
}

// A door journey whose world cannot be reached ends; the user stays where they are.
void give_up_journey(Status& s, Universe* u, World* w, double now) {
    // No try is coming any more, so the notice must not announce one.
    s.links[w].next_try = 0;
    s.notice = describe(*w, s.links[w], u, now);
    s.notice_until = now + NOTICE_SECONDS;
    u->pending_world = nullptr;
    u->pending_room = 0;
    u->arrival_wall.clear();
}

} // namespace

double reconnect_delay(int failures) {
    if (failures < 1) failures = 1;
    if (failures > 6) return MAX_RECONNECT_DELAY;
    return std::min(MAX_RECONNECT_DELAY, static_cast<double>(1 << (failures - 1)));
}

void status_connecting(Status& s, World* w, const std::string& host, const std::string& port,
                       double now) {
    WorldLink& l = s.links[w];
    l.phase = LinkPhase::connecting;
    l.address = host + ":" + port;
    l.reason.clear();
    l.next_try = 0;
    trace_state(*w, l, nullptr, now);
}

void status_login_sent(Status& s, World* w, double now) {
    WorldLink& l = s.links[w];
    l.phase = LinkPhase::logging_in;
    trace_state(*w, l, nullptr, now);
}

void status_agreed(Status& s, Universe* u, World* w, double now) {
    WorldLink& l = s.links[w];
    bool back = l.was_up;
    l.phase = LinkPhase::logged_in;
    l.was_up = true;
    l.failures = 0;
    l.next_try = 0;
    // A world already built keeps the avatar where it stands; the server, new to this
    // login, hears where that is, so that the other users see it there.
    if (!w->empty)
        if (Object* avatar = find_world_object(1, w)) room_send_object_report(w, avatar);
    if (u && u->pending_world == w && u->pending_room != 0)
        trace_state(*w, l, u, now);
    else if (back)
        trace_printf("%s: the connection is back\n", w->name.c_str());
    else
        trace_printf("%s: logged in as %s\n", w->name.c_str(), w->character.c_str());
}

void status_ended(Status& s, Universe* u, World* w, LinkEnd end, const std::string& reason,
                  double now) {
    WorldLink& l = s.links[w];
    l.reason = reason;
    l.failures += 1;
    l.next_try = 0;
    switch (end) {
    case LinkEnd::unreachable:
        l.phase = LinkPhase::unreachable;
        break;
    case LinkEnd::login_refused:
        l.phase = LinkPhase::login_refused;
        break;
    case LinkEnd::lost:
        l.phase = LinkPhase::lost;
        l.was_up = true;
        break;
    }
    // A refused login would be refused again: the user decides when to try once more. Only the
    // world on the view is tried by the clock; one left behind by a journey under way is
    // tried when the user is back in it.
    if (end != LinkEnd::login_refused && may_retry(u, w) && w == focus_world(u))
        l.next_try = now + reconnect_delay(l.failures);
    trace_state(*w, l, u, now);
    if (w != focus_world(u)) {
        s.notice = describe(*w, l, u, now);
        if (l.phase != LinkPhase::login_refused) s.notice += "; tried again when you go there";
        s.notice_until = now + NOTICE_SECONDS;
    }
}

void status_disconnected(Status& s, Universe* u) {
    for (auto& [world, link] : s.links) {
        link.phase = LinkPhase::disconnected;
        link.next_try = 0;
        link.failures = 0;
    }
    s.notice.clear();
    s.notice_until = 0;
    // A journey under way ends; a -c start still waiting keeps saying what it waits for.
    if (u && showing_a_world(u)) {
        u->pending_world = nullptr;
        u->pending_room = 0;
        u->arrival_wall.clear();
    }
}

std::string status_text(const Status& s, const Universe* u, double now) {
    std::string text;
    if (const World* f = focus_world(u)) {
        auto it = s.links.find(f);
        // After 'd' only the world the user is in (or waits for) still says so.
        if (it != s.links.end() &&
            (it->second.phase != LinkPhase::disconnected || f == u->current || !showing_a_world(u)))
            text = describe(*f, it->second, u, now);
    }
    if (text.empty() && now < s.notice_until) text = s.notice;
    return text;
}

void status_tick(Status& s, Universe* u, double now) {
    World* f = focus_world(u);
    if (!f) return;
    auto it = s.links.find(f);
    if (it == s.links.end()) return;
    WorldLink& l = it->second;
    if (!failed(l.phase)) return;
    if (u->pending_world == f && showing_a_world(u)) {
        give_up_journey(s, u, f, now);
        return;
    }
    if (l.phase == LinkPhase::login_refused || !may_retry(u, f)) return;
    // A lost world the user has come back to is tried again at once.
    if (l.next_try == 0) l.next_try = now;
    if (now < l.next_try) return;
    l.next_try = 0;
    if (!reconnect_world(u, f)) {
        l.failures += 1;
        l.next_try = now + reconnect_delay(l.failures);
    }
}

int reconnect_world(Universe* u, World* w) {
    if (w->logged_in || w->connection) return 0;
    if (!connect_world(u, w)) return 0;
    int32_t room = u->pending_world == w && u->pending_room != 0 ? u->pending_room
                   : w->trigger_room != 0 ? static_cast<int32_t>(w->trigger_room)
                                          : 1;
    w->login_room = room;
    w->trigger_room = static_cast<uint32_t>(room);
    return 1;
}

void disconnect_everything(Universe* u) {
    disconnect_all(u);
    for (auto* n = u->worlds->head; n; n = n->next) {
        World* w = n->data;
        if (w->connection) disconnect_world(w);
        if (w->remote) remove_server_objects(w);
    }
    status_disconnected(client_status(), u);
}

Status& client_status() {
    static Status status; // lives for the process
    return status;
}

void install_status_events(Universe* u, double (*clock)()) {
    static double (*status_clock)() = nullptr;
    static Universe* universe = nullptr;
    status_clock = clock;
    universe = u;
    LinkEvents events;
    events.connecting = [](World* w, const std::string& host, const std::string& port) {
        status_connecting(client_status(), w, host, port, status_clock());
    };
    events.login_sent = [](World* w) { status_login_sent(client_status(), w, status_clock()); };
    events.agreed = [](World* w) { status_agreed(client_status(), universe, w, status_clock()); };
    events.ended = [](World* w, LinkEnd end, const std::string& reason) {
        status_ended(client_status(), universe, w, end, reason, status_clock());
    };
    set_link_events(std::move(events));
}
