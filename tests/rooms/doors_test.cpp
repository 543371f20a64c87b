/*
 * Checks how doors open and how the avatar travels through them to another world. Most tests build
 * a DoorWorld, attach the worlds to a TestUniverse, add a door named gate and then call
 * enter_porch, which runs the door trigger as if an object had stepped in front of it. The outcome
 * is read from the door's state and wall ends, from the universe's current and pending worlds, and
 * from the recorded protocol lines. Travel either enters a world at once or leaves it pending
 * until room_load brings in the arrival room. The Travel tests start from travel_to_world instead,
 * with no door involved.
 */
#include "room_world.h"

#include <gtest/gtest.h>

using room_test::RoomWorld;
using room_test::SentLines;
using room_test::TestUniverse;
using room_test::TraceLog;

namespace {

// A doorway from (0, 0) to (4, 0): the door's first wall is the closed panel across it, its
// second a wall of no length at (0, 0); opening exchanges their second ends.
struct DoorWorld : RoomWorld {
    Region porch{}; // the region in front of the door, whose trigger names it
    int32_t panel = 0, hidden = 0;

    static Vertex vertex_at(fixed x) {
        Vertex v{};
        v.x = x;
        return v;
    }

    explicit DoorWorld(const std::string& name = "test", bool remote = true)
        : RoomWorld(name, remote) {
        // Marks the world as holding geometry; travel enters such a world without waiting for a
        // room to arrive.
        w.empty = false;
        // The vertices must exist before the walls, since wall() takes their addresses. Vertices 0
        // and 2 share a position but are separate records, so a test can tell by address which end
        // a wall has.
        world_add_vertex(&w, vertex_at(0));
        world_add_vertex(&w, vertex_at(4 * FIXED_ONE));
        world_add_vertex(&w, vertex_at(0));
        panel = world_add_wall(&w, wall(0, 1));
        hidden = world_add_wall(&w, wall(0, 2));
        // Gives porch its trigger, which enter_porch later calls through, with gate as the door to
        // look for.
        parse_trigger_text("[doortrigger gate]", &porch, &w);
    }

    Wall wall(int v1, int v2) {
        Wall x{};
        x.vertex1 = &w.vertices[v1];
        x.vertex2 = &w.vertices[v2];
        x.texture = &stone;
        return x;
    }

    // A door named gate over the two walls, with the references given (owned by the world).
    Door* add_door(DoorRef* ref1, DoorRef* ref2) {
        // The last value is the state: 1 is closed, 0 is open.
        Door d{"gate", &w.walls[panel], &w.walls[hidden], ref1, ref2, 1};
        return &w.doors[world_add_door(&w, d)];
    }

    // Calls the handler directly, without moving the object. The second field is the region left,
    // null here, and the third the region entered.
    void enter_porch(Object* o) {
        TriggerInfo info{o, nullptr, &porch};
        porch.trigger->handler(&info, &porch);
    }
};

// Allocated with new because the world owns the reference once add_door has stored it. Three forms
// occur here: host and port name a server; the host WORLD looks a world up by name, with port 0;
// host and world both empty mean a wall of this world when a room is given, or the home world with
// room 0.
DoorRef* ref_to(std::string host, std::string world, int32_t port, uint32_t room,
                std::string name) {
    return new DoorRef{std::move(host), std::move(world), port, room, std::move(name)};
}

} // namespace

TEST(Doors, ToggleExchangesTheSecondEndsAndFlipsTheState) {
    DoorWorld dw;
    Door* d = dw.add_door(nullptr, nullptr);
    Vertex* far_end = &dw.w.vertices[1];
    Vertex* near_end = &dw.w.vertices[2];
    // The return value is the new state, so 0 means the door has just opened.
    EXPECT_EQ(door_toggle(d), 0);
    EXPECT_EQ(d->wall1->vertex2, near_end);
    EXPECT_EQ(d->wall2->vertex2, far_end);
    EXPECT_EQ(door_toggle(d), 1);
    EXPECT_EQ(d->wall1->vertex2, far_end);
    // Any nonzero state counts as closed: 7 becomes 0, where computing 1 - state would give -6.
    d->state = 7;
    EXPECT_EQ(door_toggle(d), 0);
}

TEST(Doors, FindDoorTakesTheFirstOfThatName) {
    DoorWorld dw;
    // The pointer is kept while a second door is added, so the comparison also needs the stored
    // doors to stay where they are.
    Door* first = dw.add_door(nullptr, nullptr);
    dw.add_door(nullptr, nullptr);
    EXPECT_EQ(find_door("gate", &dw.w), first);
    // Only a whole name matches: neither the empty string nor the prefix gat finds gate.
    EXPECT_EQ(find_door("", &dw.w), nullptr);
    EXPECT_EQ(find_door("gat", &dw.w), nullptr);
}

TEST(Doors, ARobotOpensALocalDoorWithoutTravelling) {
    DoorWorld dw;
    TestUniverse tu;
    SentLines sent;
    attach_world(&tu.u, &dw.w);
    Door* d = dw.add_door(nullptr, nullptr);
    Object* robot = dw.add_object_numbered(9);
    // The robot goes first, so the opening is its doing and not the avatar's.
    dw.enter_porch(robot);
    EXPECT_EQ(d->state, 0);
    EXPECT_EQ(d->wall2->vertex2, &dw.w.vertices[1]);
    // Once open it stays open, whoever comes next.
    dw.enter_porch(dw.avatar);
    // A plain toggle on the second entry would have brought the state back to 1.
    EXPECT_EQ(d->state, 0);
    EXPECT_EQ(tu.u.current, &dw.w);
    EXPECT_TRUE(sent.lines.empty());
}

TEST(Doors, LeavingTheRegionDoesNotOpenTheDoor) {
    DoorWorld dw;
    TestUniverse tu;
    Door* d = dw.add_door(nullptr, nullptr);
    Region outside{};
    // Here porch is the region left and outside the one entered, the reverse of enter_porch, so
    // the handler must compare regions before it opens anything.
    TriggerInfo info{dw.avatar, &dw.porch, &outside};
    doortrigger_handler(&info, &dw.porch);
    EXPECT_EQ(d->state, 1);
}

TEST(Doors, ADoorWithAPendingWallReferenceStaysClosedAndGoesNowhere) {
    DoorWorld dw;
    DoorWorld other("annex");
    TestUniverse tu;
    SentLines sent;
    // The world attached last becomes the current one, so the world of departure goes in second.
    // The annex is there to show that the avatar stays even when another world is available.
    attach_world(&tu.u, &other.w);
    attach_world(&tu.u, &dw.w);
    // The reference stands for a wall in room 4 of this same world, which is not loaded. Until
    // that wall is found the door lacks a side, and door_open returns 0.
    Door* d = dw.add_door(ref_to("", "", 0, 4, "gatepost"), nullptr);
    EXPECT_EQ(door_open(d, &dw.w, &tu.u), 0);
    dw.enter_porch(dw.avatar);
    EXPECT_EQ(d->state, 1);
    EXPECT_EQ(d->wall1->vertex2, &dw.w.vertices[1]);
    EXPECT_EQ(tu.u.current, &dw.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    EXPECT_TRUE(sent.lines.empty());
}

namespace {

struct DestinationCase {
    const char* label;
    const char* host;
    const char* world;
    int32_t port;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DestinationCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.label;
}

class DoorToLoggedInWorld : public testing::TestWithParam<DestinationCase> {};

} // namespace

// The annex is logged in and has geometry, so nothing is left pending. Its room 3 is not loaded,
// so there is no arrival wall to be placed by, and the avatar keeps (5, 6) while taking over the
// facing.
TEST_P(DoorToLoggedInWorld, EntersAtOnceKeepingThePositionThere) {
    const DestinationCase& c = GetParam();
    DoorWorld dw;
    RoomWorld annex("annex");
    TestUniverse tu;
    SentLines sent;
    annex.w.host = "gateway";
    // The world keeps its port as text and the reference as a number; "4000" and 4000 must match
    // for the ByServer case.
    annex.w.port = "4000";
    annex.w.empty = false;
    annex.w.logged_in = true;
    annex.avatar->x = 5;
    annex.avatar->y = 6;
    attach_world(&tu.u, &annex.w);
    attach_world(&tu.u, &dw.w);
    dw.add_door(ref_to(c.host, c.world, c.port, 3, "arrival"), nullptr);
    dw.avatar->facing = 2.0;
    dw.avatar->dx = 0.5;

    dw.enter_porch(dw.avatar);
    EXPECT_EQ(tu.u.current, &annex.w);
    EXPECT_DOUBLE_EQ(annex.avatar->x, 5);
    EXPECT_DOUBLE_EQ(annex.avatar->y, 6);
    EXPECT_DOUBLE_EQ(annex.avatar->facing, 2.0);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    // Positions and facing travel as 16.16 fixed point: x 5 is sent as 327680, y 6 as 393216 and
    // facing 2.0 as 131072.
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"annex: oku 1 " + std::to_string(5 << 16) +
                                                    " " + std::to_string(6 << 16) + " 0 " +
                                                    std::to_string(to_fixed(2.0))}));
}

// The labels become part of the test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Doors, DoorToLoggedInWorld,
                         testing::Values(DestinationCase{"ByServer", "gateway", "", 4000},
                                         DestinationCase{"ByName", "WORLD", "annex", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Doors, ADoorToAnUnknownWorldOrToItselfDoesNothing) {
    DoorWorld dw;
    TestUniverse tu;
    attach_world(&tu.u, &dw.w);
    dw.add_door(ref_to("WORLD", "nowhere", 0, 1, "x"),
                ref_to(dw.w.host, "", 4000, 1, "x")); // the second names this world's server
    dw.enter_porch(dw.avatar);
    EXPECT_EQ(tu.u.current, &dw.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
}

TEST(Doors, AWorldThatCannotConnectIsEnteredOnlyWithGeometry) {
    DoorWorld dw;
    RoomWorld annex("annex");
    TestUniverse tu;
    annex.w.host.clear(); // no server: connect_world refuses
    attach_world(&tu.u, &annex.w);
    attach_world(&tu.u, &dw.w);
    dw.add_door(ref_to("WORLD", "annex", 0, 1, "arrival"), nullptr);
    dw.enter_porch(dw.avatar);
    EXPECT_EQ(tu.u.current, &dw.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    // With geometry present the refused connection no longer matters, and a second entry into the
    // same porch succeeds where the first did not.
    annex.w.empty = false;
    dw.enter_porch(dw.avatar);
    EXPECT_EQ(tu.u.current, &annex.w);
}

namespace {

// A first reference home works only from another world, while a second one works from the home
// world too. Of the five cases only FirstFromHome therefore stays put.
struct HomeCase {
    const char* label;
    bool first, second; // which of the door's references lead home
    bool from_home;     // the door is in the home world itself
    bool entered;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.label;
}

class DoorHome : public testing::TestWithParam<HomeCase> {};

} // namespace

TEST_P(DoorHome, EntersHomeThroughTheReferencesThatAllowIt) {
    const HomeCase& c = GetParam();
    DoorWorld home("home", false);
    DoorWorld away("away");
    away.w.empty = false;
    TestUniverse tu;
    attach_world(&tu.u, &away.w);
    attach_world(&tu.u, &home.w);
    DoorWorld& here = c.from_home ? home : away;
    // Attaching left home as the current world, so the starting world is set explicitly for the
    // cases that begin away.
    tu.u.current = &here.w;
    here.add_door(c.first ? ref_to("", "", 0, 0, "home") : nullptr,
                  c.second ? ref_to("", "", 0, 0, "home") : nullptr);
    here.avatar->facing = 0.75;
    TraceLog trace;
    here.enter_porch(here.avatar);
    // When the door is in the home world, current is home whether or not it was entered, so the
    // trace is what tells the two apart. The exact match also shows that two references home enter
    // it only once.
    EXPECT_EQ(trace.text, c.entered ? "entering world home\n" : "");
    EXPECT_EQ(tu.u.current, c.entered ? &home.w : &here.w);
    if (c.entered) {
        EXPECT_DOUBLE_EQ(home.avatar->facing, 0.75);
    }
}

// A session begun in the remote world (-c) has read no home world: the door home reads it.
TEST(Doors, ADoorHomeReadsTheHomeWorldWhenItIsNotThereYet) {
    DoorWorld away("away");
    DoorWorld home("home", false);
    TestUniverse tu;
    attach_world(&tu.u, &away.w);
    int reads = 0;
    // The loader both registers the world with the universe and returns it; the count shows that
    // two references home cause a single read.
    tu.u.home_loader = [&](Universe* u) {
        ++reads;
        add_world(u, &home.w);
        return &home.w;
    };
    away.add_door(ref_to("", "", 0, 0, "home"), ref_to("", "", 0, 0, "home"));
    TraceLog trace;
    away.enter_porch(away.avatar);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(tu.u.current, &home.w);
    EXPECT_EQ(trace.text, "entering world home\n");
}

INSTANTIATE_TEST_SUITE_P(Doors, DoorHome,
                         testing::Values(HomeCase{"FirstFromHome", true, false, true, false},
                                         HomeCase{"SecondFromHome", false, true, true, true},
                                         HomeCase{"BothFromHome", true, true, true, true},
                                         HomeCase{"FirstFromAway", true, false, false, true},
                                         HomeCase{"SecondFromAway", false, true, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Travel, AWorldNamedOnTheCommandLineIsEnteredWhenItCan) {
    RoomWorld plaza("plaza");
    TestUniverse tu;
    SentLines sent;
    attach_world(&tu.u, &plaza.w);
    // Attaching made plaza current; clearing that lets the checks below show what travel_to_world
    // itself does.
    tu.u.current = nullptr;
    travel_to_world("elsewhere", &tu.u);
    EXPECT_EQ(tu.u.current, nullptr);

    plaza.w.logged_in = true; // so connect_world refuses; a logged-in world with geometry
    plaza.w.empty = false;
    plaza.avatar->facing = 1.0;
    travel_to_world("plaza", &tu.u);
    EXPECT_EQ(tu.u.current, &plaza.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    // No world was left behind to carry a facing from, so the earlier 1.0 is reset to 0.
    EXPECT_DOUBLE_EQ(plaza.avatar->facing, 0);
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"plaza: oku 1 0 0 0 0"}));
}

namespace {

// A server that always takes the connection and the login, without sockets.
struct AcceptingServer {
    int connection = 0; // its address stands for the connection
    // The connector is global and its first callback captures this, so the object must stay in
    // place and outlive the travel under test. Accepting the login does not set logged_in; the
    // tests set that themselves when the server's answer is due.
    AcceptingServer() {
        set_world_connector({
            [this](World*, const std::string&, const std::string&) {
                // The pointer really refers to an int, so it may be compared but never used as a
                // connection.
                return reinterpret_cast<GraphicsConnection*>(&connection);
            },
            [](GraphicsConnection*, const std::string&, const Password&) { return 1; },
            nullptr,
            nullptr,
            nullptr,
        });
    }
    // Clears the connector so that no later test calls into a destroyed object.
    ~AcceptingServer() { set_world_connector({}); }
};

// The arrival room of the journeys: its wall "arrival" runs from (0, 0) to (4, 0).
const char* ARRIVAL_ROOM = R"(vertex 0 0
vertex 4 0
region 0 0 stone stone
region 0 8 stone stone
namedwall arrival 0 1 stone 1 0 1 1 0 0
)";

} // namespace

TEST(Doors, AJourneyToANewWorldWaitsForItsRoomAndArrivesBeyondTheWall) {
    DoorWorld dw;
    RoomWorld annex("annex");
    TestUniverse tu;
    AcceptingServer server;
    SentLines sent;
    annex.w.host = "gateway";
    annex.w.port = "4000";
    attach_world(&tu.u, &annex.w);
    attach_world(&tu.u, &dw.w);
    dw.add_door(ref_to("gateway", "", 4000, 3, "arrival"), nullptr);
    dw.avatar->facing = 2.0;
    dw.avatar->dx = 0.5;
    dw.avatar->dy = -0.25;

    dw.enter_porch(dw.avatar);
    // The first half: connected, and the room, facing and velocity are carried.
    EXPECT_EQ(tu.u.current, &dw.w);
    EXPECT_EQ(tu.u.pending_world, &annex.w);
    EXPECT_EQ(tu.u.pending_room, 3);
    EXPECT_EQ(tu.u.arrival_wall, "arrival");
    EXPECT_EQ(annex.w.login_room, 3);
    EXPECT_EQ(annex.w.trigger_room, 3u);
    EXPECT_DOUBLE_EQ(annex.w.arrival_facing, 2.0);
    EXPECT_EQ(annex.w.arrival_velocity, (std::array<double, 3>{0.5, -0.25, 0}));
    // The avatar's position is not reported to the annex until it has actually been entered.
    EXPECT_TRUE(sent.lines.empty());

    // The second half: room 3 arrives.
    annex.w.logged_in = true;
    annex.cache_room(3, ARRIVAL_ROOM);
    // Loading the awaited room finishes the journey by itself; the porch is not entered again.
    ASSERT_NE(room_load(&annex.w, 3, &tu.u), nullptr);
    EXPECT_EQ(tu.u.current, &annex.w);
    // The wall's midpoint (2, 0) is moved by 2 along each axis in the direction of travel: dx 0.5
    // gives +2 and dy -0.25 gives -2, hence (4, -2). The speed itself does not matter, only its
    // sign.
    EXPECT_DOUBLE_EQ(annex.avatar->x, 4);
    EXPECT_DOUBLE_EQ(annex.avatar->y, -2);
    EXPECT_DOUBLE_EQ(annex.avatar->facing, 2.0);
    // The negative coordinate is multiplied, not shifted, because shifting a negative number left
    // is undefined before C++20.
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"annex: oku 1 " + std::to_string(4 << 16) +
                                                    " " + std::to_string(-2 * 65536) + " 0 " +
                                                    std::to_string(to_fixed(2.0))}));
}

TEST(Doors, ADoorBackIntoALoggedInWorldArrivesBeyondTheWallOfItsLoadedRoom) {
    DoorWorld dw;
    RoomWorld annex("annex");
    TestUniverse tu;
    annex.w.host = "gateway";
    annex.w.port = "4000";
    annex.w.logged_in = true;
    annex.cache_room(3, ARRIVAL_ROOM);
    // No journey is pending yet, so this load only supplies the walls and places nobody.
    ASSERT_NE(room_load(&annex.w, 3, &tu.u), nullptr);
    // Where the avatar left the annex by: inside the region of the door it went through.
    annex.avatar->x = 5;
    annex.avatar->y = 6;
    attach_world(&tu.u, &annex.w);
    attach_world(&tu.u, &dw.w);
    dw.add_door(ref_to("gateway", "", 4000, 3, "arrival"), nullptr);
    dw.avatar->facing = 2.0;
    dw.avatar->dy = 1.5;
    SentLines sent;

    dw.enter_porch(dw.avatar);
    EXPECT_EQ(tu.u.current, &annex.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    // Only dy is nonzero, so the midpoint (2, 0) moves by 2 in y alone and replaces the old (5,
    // 6).
    EXPECT_DOUBLE_EQ(annex.avatar->x, 2);
    EXPECT_DOUBLE_EQ(annex.avatar->y, 2);
    EXPECT_DOUBLE_EQ(annex.avatar->facing, 2.0);
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"annex: oku 1 " + std::to_string(2 << 16) +
                                                    " " + std::to_string(2 << 16) + " 0 " +
                                                    std::to_string(to_fixed(2.0))}));
}

// A world visited before and since disconnected holds geometry, so the door enters it at once
// while its login goes on: the avatar lands beyond the arrival wall all the same, now when
// that wall's room is loaded, else when the room arrives.
TEST(Doors, ADoorBackIntoADisconnectedWorldArrivesBeyondTheWall) {
    // Worlds, universe and server are built anew in each pass, so the second owes nothing to the
    // first.
    for (bool room_loaded : {true, false}) {
        DoorWorld dw;
        RoomWorld annex("annex");
        TestUniverse tu;
        AcceptingServer server;
        annex.w.host = "gateway";
        annex.w.port = "4000";
        annex.w.empty = false;
        // The text is cached in both passes; only the load differs, before the journey or after
        // it.
        annex.cache_room(3, ARRIVAL_ROOM);
        if (room_loaded) {
            ASSERT_NE(room_load(&annex.w, 3, &tu.u), nullptr);
        }
        annex.avatar->x = 5;
        annex.avatar->y = 6;
        attach_world(&tu.u, &annex.w);
        attach_world(&tu.u, &dw.w);
        dw.add_door(ref_to("gateway", "", 4000, 3, "arrival"), nullptr);
        dw.avatar->facing = 2.0;
        dw.avatar->dy = 1.5;

        dw.enter_porch(dw.avatar);
        // Geometry alone is enough to enter, even in the pass where the arrival wall is still
        // unknown.
        EXPECT_EQ(tu.u.current, &annex.w) << room_loaded;
        if (!room_loaded) {
            annex.w.logged_in = true;
            ASSERT_NE(room_load(&annex.w, 3, &tu.u), nullptr);
        }
        EXPECT_EQ(tu.u.pending_world, nullptr) << room_loaded;
        // An empty name here and a null pending world show that no arrival is left outstanding.
        EXPECT_EQ(tu.u.arrival_wall, "") << room_loaded;
        EXPECT_DOUBLE_EQ(annex.avatar->x, 2) << room_loaded;
        EXPECT_DOUBLE_EQ(annex.avatar->y, 2) << room_loaded;
        EXPECT_DOUBLE_EQ(annex.avatar->facing, 2.0) << room_loaded;
    }
}

TEST(Travel, AConnectedStartWorldAwaitsItsRoomOne) {
    RoomWorld plaza("plaza");
    TestUniverse tu;
    AcceptingServer server;
    // Leftovers of an earlier door journey: a start by name must clear them, so that room 8 and
    // facing 1.0 do not affect this arrival.
    plaza.w.trigger_room = 8;
    plaza.w.arrival_facing = 1.0;
    attach_world(&tu.u, &plaza.w);
    tu.u.current = nullptr;
    travel_to_world("plaza", &tu.u);
    EXPECT_EQ(plaza.w.connection, reinterpret_cast<GraphicsConnection*>(&server.connection));
    EXPECT_EQ(plaza.w.login_room, 1);
    EXPECT_EQ(plaza.w.trigger_room, 0u);
    EXPECT_DOUBLE_EQ(plaza.w.arrival_facing, 0);
    EXPECT_EQ(tu.u.pending_world, &plaza.w);
    EXPECT_EQ(tu.u.pending_room, 1);
    // Still empty: not entered until room 1 is loaded.
    EXPECT_EQ(tu.u.current, nullptr);
}
