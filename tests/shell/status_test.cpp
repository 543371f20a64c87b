// The status the user is told while a world is reached, against scripted world servers on
// 127.0.0.1: one that refuses the login, one that is not there, one that drops the
// connection and comes back. The status runs on a short clock of the test's own.
#include "shell/status.h"

#include "base/lifetime.h"
#include "base/trace.h"
#include "net/gprot.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "net/oc_data.h"
#include "objects/drawing_info.h"
#include "objects/object.h"
#include "rooms/rooms.h"
#include "support/loopback_server.h"
#include "support/net_world.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

double fake_now = 1000.0;
double fake_clock() {
    return fake_now;
}

int objects_in(const World* w) {
    int n = 0;
    for (const List<Object>* node = w->objects->next; node; node = node->next)
        ++n;
    return n;
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

class StatusServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(w, nullptr);
        fake_now = 1000.0;
        client_status() = Status{};
        set_trace_observer([this](std::string_view t) { trace += t; });
        w->host = "127.0.0.1";
        w->character = "alice";
        w->password = Password("pw");
        ASSERT_EQ(network_init(net.universe.home_path), 1);
        gprot_init();
        install_status_events(&net.universe, fake_clock);
        net.universe.current = w;
    }
    void TearDown() override {
        if (w->connection) disconnect_world(w);
        for (int i = 0; i < 10 && moxgp_open_connections() > 0; ++i)
            libwww_check();
        set_trace_observer({});
        set_link_events({});
        set_world_connector({});
        set_room_hooks({});
        set_room_senders({});
        set_facing_loader({});
        set_texture_loader({});
        set_inventory_sender(nullptr);
        libwww_cleanup();
    }
    // One frame's network poll and status step.
    void frame() {
        libwww_check();
        status_tick(client_status(), &net.universe, fake_now);
    }
    bool wait(const std::function<bool()>& cond) {
        return wait_until(cond, [this] { frame(); });
    }
    std::string text() const { return status_text(client_status(), &net.universe, fake_now); }
    LinkPhase phase() { return client_status().links[w].phase; }
    std::string address(int port) const { return "127.0.0.1:" + std::to_string(port); }

    NetWorld net{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    World* w = net.world;
    std::string trace;
};

TEST_F(StatusServer, ALoginTheServerRefusesIsSaidAndNotRetried) {
    LineServer server;
    w->port = server.port_text();
    ASSERT_EQ(reconnect_world(&net.universe, w), 1);
    EXPECT_EQ(text(), "test: connecting to " + address(server.port()));
    ASSERT_TRUE(wait([&] { return server.lines().size() == 1; }));
    EXPECT_EQ(text(), "test: logging in as alice");
    server.drop_client(); // what a server does with a wrong password
    ASSERT_TRUE(wait([&] { return w->connection == nullptr; }));
    const std::string refused =
        "test: the server closed the connection during login: wrong name or password?";
    EXPECT_EQ(text(), refused);
    // It would be refused again: no try of its own, however long the user waits.
    for (int i = 0; i < 40; ++i) {
        fake_now += 1;
        frame();
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(text(), refused);
    EXPECT_EQ(count_of(trace, "test: connecting to " + address(server.port()) + "\n"), 1u);
    EXPECT_EQ(count_of(trace, "test: logging in as alice\n"), 1u);
    EXPECT_EQ(count_of(trace, refused + "\n"), 1u);
}

TEST_F(StatusServer, AServerThatIsNotThereIsTriedAgainAfter124UpTo30Seconds) {
    int port;
    {
        LineServer gone; // takes a free port and closes it again
        port = gone.port();
    }
    w->port = std::to_string(port);
    ASSERT_EQ(reconnect_world(&net.universe, w), 1);
    const double delays[] = {1, 2, 4, 8, 16, 30, 30};
    int tries = 1;
    size_t said_30 = 0;
    for (double delay : delays) {
        ASSERT_TRUE(wait([&] { return phase() == LinkPhase::unreachable; })) << text();
        std::string expected = "test: could not reach " + address(port) +
                               " (connection refused); trying again in " +
                               std::to_string(static_cast<int>(delay)) + " s";
        EXPECT_EQ(text(), expected);
        // Each state once in the trace (the two waits of 30 s are two states).
        size_t times = delay == 30 ? ++said_30 : 1;
        EXPECT_EQ(count_of(trace, expected + "\n"), times) << trace;
        // Not a moment before its time...
        fake_now += delay - 0.25;
        frame();
        EXPECT_EQ(phase(), LinkPhase::unreachable) << "try after " << delay;
        EXPECT_TRUE(text().ends_with("trying again in 1 s")) << text();
        // ...and then it goes again.
        fake_now += 0.25;
        frame();
        ++tries;
        EXPECT_EQ(text(),
                  "test: connecting to " + address(port) + " (try " + std::to_string(tries) + ")");
    }
    EXPECT_EQ(count_of(trace, "could not reach"), 7u);
}

TEST_F(StatusServer, ADroppedConnectionTakesItsObjectsAndComesBackAsAFreshLogin) {
    LineServer server;
    w->port = server.port_text();
    w->trigger_room = 3; // the avatar stands in a region of room 3
    Object* me = find_world_object(1, w);
    ASSERT_NE(me, nullptr);
    object_set_position(me, 5, 6, 0);

    ASSERT_EQ(reconnect_world(&net.universe, w), 1);
    ASSERT_TRUE(wait([&] { return server.lines().size() == 1; }));
    server.send("pn 1 4\n");
    ASSERT_TRUE(wait([&] { return w->logged_in; }));
    EXPECT_EQ(text(), "");
    server.send("oc 7 0 0 1 avatar\n");
    ASSERT_TRUE(wait([&] { return find_world_object(7, w) != nullptr; }));
    EXPECT_EQ(objects_in(w), 2);

    server.drop_client();
    ASSERT_TRUE(wait([&] { return w->connection == nullptr; }));
    // No frozen ghost: the other user goes with the connection; the own avatar stays.
    EXPECT_EQ(find_world_object(7, w), nullptr);
    EXPECT_EQ(objects_in(w), 1);
    EXPECT_EQ(find_world_object(1, w), me);
    const std::string lost = "lost the connection to test (closed by the server); "
                             "trying again in 1 s";
    EXPECT_EQ(text(), lost);
    EXPECT_EQ(count_of(trace, lost + "\n"), 1u);

    size_t seen = server.lines().size();
    fake_now += 1;
    frame();
    EXPECT_EQ(text(),
              "lost the connection to test; connecting to " + address(server.port()) + " again");
    ASSERT_TRUE(wait([&] { return server.lines().size() == seen + 1; }));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.lines()[seen], "connect alice pw");
    server.send("pn 1 4\n");
    auto sent_after_login = [&](const std::string& prefix) {
        auto lines = server.lines();
        for (size_t i = seen + 1; i < lines.size(); ++i)
            if (lines[i].starts_with(prefix)) return true;
        return false;
    };
    // The room the avatar is in, as a login asks for it; and the avatar keeps its place and
    // tells the new login where that is.
    ASSERT_TRUE(wait([&] { return sent_after_login("os 3 0"); }));
    ASSERT_TRUE(wait([&] { return sent_after_login("oku 1 0 327680 393216 0 "); }))
        << ::testing::PrintToString(server.lines());
    EXPECT_EQ(text(), "");
    EXPECT_EQ(count_of(trace, "test: the connection is back\n"), 1u);
    server.send("oc 7 0 0 1 avatar\n");
    ASSERT_TRUE(wait([&] { return find_world_object(7, w) != nullptr; }));
}

// A door journey from a world the user is in to one that cannot be reached ends: the user
// stays, the reason shows for a while, and nothing is tried behind the user's back.
TEST_F(StatusServer, AJourneyToAWorldThatCannotBeReachedEndsWhereItBegan) {
    int port;
    {
        LineServer gone;
        port = gone.port();
    }
    w->port = std::to_string(port);
    World* here = new_world("here", "", &net.universe, false);
    keep_for_process(here);
    here->empty = false;
    Universe& u = net.universe;
    u.current = here;
    u.pending_world = w; // what door_travel records
    u.pending_room = 2;
    u.arrival_wall = "gate";
    ASSERT_EQ(connect_world(&u, w), 1);
    ASSERT_TRUE(wait([&] { return u.pending_world == nullptr; }));
    const std::string said = "test: could not reach " + address(port) + " (connection refused)";
    EXPECT_EQ(u.current, here);
    EXPECT_EQ(u.pending_room, 0);
    EXPECT_EQ(u.arrival_wall, "");
    EXPECT_EQ(text(), said);
    fake_now += 7;
    frame();
    EXPECT_EQ(text(), said);
    fake_now += 2;
    frame();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(client_status().links[w].next_try, 0);
    EXPECT_EQ(count_of(trace, "test: connecting to "), 1u);
}

// A -c start still trying its world ends when the user goes to another world with n: the
// reason shows for a while, without a try that is no longer coming.
TEST_F(StatusServer, AStartLeftForAnotherWorldPromisesNoMoreTries) {
    int port;
    {
        LineServer gone;
        port = gone.port();
    }
    w->port = std::to_string(port);
    Universe& u = net.universe;
    w->empty = true; // no room has come yet: nothing is shown
    u.current = w;
    u.pending_world = w;
    u.pending_room = 1;
    ASSERT_EQ(connect_world(&u, w), 1);
    ASSERT_TRUE(wait([&] { return phase() == LinkPhase::unreachable; }));
    const std::string said = "test: could not reach " + address(port) + " (connection refused)";
    EXPECT_EQ(text(), said + "; trying again in 1 s");
    World* home = new_world("home", "", &u, false);
    keep_for_process(home);
    home->empty = false;
    u.current = home; // n
    frame();
    EXPECT_EQ(u.pending_world, nullptr);
    EXPECT_EQ(text(), said);
    fake_now += 5;
    frame();
    EXPECT_EQ(text(), said);
    EXPECT_EQ(count_of(trace, "test: connecting to "), 1u);
}

// A world lost while the user is elsewhere waits for the user to come back, and is tried at
// once then.
TEST_F(StatusServer, ALostWorldTheUserLeftIsTriedWhenTheUserComesBack) {
    LineServer server;
    w->port = server.port_text();
    World* here = new_world("here", "", &net.universe, false);
    keep_for_process(here);
    here->empty = false;
    ASSERT_EQ(reconnect_world(&net.universe, w), 1);
    ASSERT_TRUE(wait([&] { return server.lines().size() == 1; }));
    server.send("pn 1 4\n");
    ASSERT_TRUE(wait([&] { return w->logged_in; }));
    net.universe.current = here; // n: the user went to another world
    server.drop_client();
    ASSERT_TRUE(wait([&] { return w->connection == nullptr; }));
    EXPECT_EQ(text(), "lost the connection to test (closed by the server); tried again when "
                      "you go there");
    for (int i = 0; i < 60; ++i) {
        fake_now += 1;
        frame();
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(text(), "");
    net.universe.current = w; // and came back
    frame();
    EXPECT_EQ(phase(), LinkPhase::connecting);
    ASSERT_TRUE(wait([&] { return server.connections() == 2; }));
}

// The world the user is in, lost while a door journey to another world is under way, promises
// no countdown: nothing is tried while the user is on the way, and it is tried at once when
// the journey ends there.
TEST_F(StatusServer, AWorldLostDuringAJourneyElsewhereShowsNoCountdown) {
    LineServer server;
    w->port = server.port_text();
    w->empty = false;
    ASSERT_EQ(reconnect_world(&net.universe, w), 1);
    ASSERT_TRUE(wait([&] { return server.lines().size() == 1; }));
    server.send("pn 1 4\n");
    ASSERT_TRUE(wait([&] { return w->logged_in; }));
    World* there = new_world("there", "", &net.universe, false);
    keep_for_process(there);
    Universe& u = net.universe;
    u.pending_world = there; // a door to another world was walked through
    u.pending_room = 2;
    server.drop_client();
    ASSERT_TRUE(wait([&] { return w->connection == nullptr; }));
    const std::string lost = "lost the connection to test (closed by the server)";
    EXPECT_EQ(text(), lost + "; tried again when you go there");
    EXPECT_EQ(count_of(trace, "trying again"), 0u) << trace;
    u.pending_world = nullptr; // the journey is given up: the user is still in test
    u.pending_room = 0;
    frame();
    EXPECT_EQ(phase(), LinkPhase::connecting);
    ASSERT_TRUE(wait([&] { return server.connections() == 2; }));
}

TEST(ReconnectDelay, DoublesFromOneSecondUpToThirty) {
    const double expected[] = {1, 1, 2, 4, 8, 16, 30, 30, 30};
    for (int failures = 0; failures < 9; ++failures)
        EXPECT_EQ(reconnect_delay(failures), expected[failures]) << failures;
}

} // namespace
