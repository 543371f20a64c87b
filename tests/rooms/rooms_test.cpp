#include "room_world.h"

#include <gtest/gtest.h>

using room_test::RoomWorld;
using room_test::SentLines;
using room_test::TestUniverse;
using room_test::TraceLog;

namespace {

// Room 7: a 4 x 4 room whose east wall, from its named vertices a (4, 0) to b (4, 4), is an
// exit wall into the region called hall of exit 3. Its two other named walls g1 and g2 are
// what the door of exit 4 names.
const char* ROOM_7 = R"(vertex 0 0
namedvertex a 4 0
namedvertex b 4 4
vertex 0 4
region 0 0 stone stone
namedregion room7 0 8 stone stone
wall 0 1 stone 1 0 1 1 0 0
exitwall 1 2 stone [1] [3:hall] 1 1 0 0
namedwall g1 2 3 stone 1 0 1 1 0 0
namedwall g2 3 0 stone 1 0 1 1 0 0
)";

// Exit 3: the hall east of room 7. Its own vertex (7, 4) stands in for the ends that lie in
// room 7 until that room is joined: walls of length 5 (a to it) and 3 (it to b) once joined.
const char* EXIT_3 = R"(vertex 7 4
region 0 0 stone stone
namedregion hall 0 8 stone stone
exit [7:a] [0] stone 1 0 1 1 0 0
exit [0] [7:b] stone 1 0 1 1 0 0
)";

// Exit 4: a door between two walls of room 7, and a wall whose end lies in room 7.
const char* EXIT_4 = R"(vertex 9 9
region 0 0 stone stone
exit [7:a] [0] stone 0 0 1 1 0 0
door gate [7:g1] [7:g2]
)";

// Exit 5: a wall whose end is a vertex of room 7 on another server.
const char* EXIT_5 = R"(vertex 9 9
region 0 0 stone stone
exit [far:4000:7:a] [0] stone 0 0 1 1 0 0
)";

// Room 12: the arrival wall from (0, 0) to (4, 0).
const char* ROOM_12 = R"(vertex 0 0
vertex 4 0
region 0 0 stone stone
region 0 8 stone stone
namedwall arrival 0 1 stone 1 0 1 1 0 0
)";

fixed units(double v) {
    return to_fixed(v);
}

struct JoinedHall {
    std::string exit_wall_region; // the name of the region beyond room 7's exit wall
    bool exit_wall_ref_left;      // whether its reference is still pending
    std::string hall_vertices[4]; // the ends of exit 3's two walls, by name or "-"
    fixed hall_xscales[2];
};

JoinedHall joined(RoomWorld& rw) {
    World* w = &rw.w;
    Room* r = find_live_room(7, w);
    Exit* e = find_live_exit(3, w);
    JoinedHall j{};
    Wall* exit_wall = &w->walls[r->first_wall + 1];
    j.exit_wall_region = exit_wall->region2->name;
    j.exit_wall_ref_left = exit_wall->region2_ref != nullptr;
    for (int k = 0; k < 2; ++k) {
        Wall* hw = &w->walls[e->first_wall + k];
        j.hall_vertices[2 * k] = hw->vertex1_ref ? "-" : hw->vertex1->name;
        j.hall_vertices[2 * k + 1] = hw->vertex2_ref ? "-" : hw->vertex2->name;
        j.hall_xscales[k] = hw->xscale;
    }
    return j;
}

} // namespace

TEST(RoomStore, RoomBeforeExitLeavesTheExitWallPendingThenJoinsBoth) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_exit(3, EXIT_3);
    Room* r = room_load(&rw.w, 7, nullptr);
    ASSERT_NE(r, nullptr);
    Wall* exit_wall = &rw.w.walls[r->first_wall + 1];
    ASSERT_NE(exit_wall->region2_ref, nullptr);
    // Until exit 3 arrives the wall keeps the room's own region 0 beyond it.
    EXPECT_EQ(exit_wall->region2, &rw.w.regions[r->first_region]);

    ASSERT_NE(exit_load(&rw.w, 3, nullptr), nullptr);
    JoinedHall j = joined(rw);
    EXPECT_EQ(j.exit_wall_region, "hall");
    EXPECT_FALSE(j.exit_wall_ref_left);
    EXPECT_EQ(j.hall_vertices[0], "a");
    EXPECT_EQ(j.hall_vertices[3], "b");
}

TEST(RoomStore, EitherOrderOfLoadingJoinsTheSame) {
    RoomWorld room_first, exit_first;
    for (RoomWorld* rw : {&room_first, &exit_first}) {
        rw->cache_room(7, ROOM_7);
        rw->cache_exit(3, EXIT_3);
    }
    ASSERT_NE(room_load(&room_first.w, 7, nullptr), nullptr);
    ASSERT_NE(exit_load(&room_first.w, 3, nullptr), nullptr);
    ASSERT_NE(exit_load(&exit_first.w, 3, nullptr), nullptr);
    ASSERT_NE(room_load(&exit_first.w, 7, nullptr), nullptr);

    JoinedHall a = joined(room_first), b = joined(exit_first);
    EXPECT_EQ(a.exit_wall_region, b.exit_wall_region);
    EXPECT_EQ(a.exit_wall_ref_left, b.exit_wall_ref_left);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a.hall_vertices[k], b.hall_vertices[k]) << k;
    EXPECT_EQ(a.hall_xscales[0], b.hall_xscales[0]);
    EXPECT_EQ(a.hall_xscales[1], b.hall_xscales[1]);
}

TEST(RoomStore, JoinedExitWallsGetTheirScaleFromTheirNewLength) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_exit(3, EXIT_3);
    ASSERT_NE(exit_load(&rw.w, 3, nullptr), nullptr);
    Exit* e = find_live_exit(3, &rw.w);
    // Unjoined, both walls run from the stand-in vertex to itself: no length.
    EXPECT_EQ(rw.w.walls[e->first_wall].xscale, 0);
    ASSERT_NE(room_load(&rw.w, 7, nullptr), nullptr);
    // x scale 1.0 on 64 texels: 64 per unit of length, 5 and 3 units long.
    EXPECT_EQ(rw.w.walls[e->first_wall].xscale, units(320));
    EXPECT_EQ(rw.w.walls[e->first_wall + 1].xscale, units(192));
    EXPECT_EQ(rw.w.walls[e->first_wall].yscale, units(64));
}

// A sky wall's x scale is texels per turn, set by its sky scale rather than by its length: the
// exit's joining recomputes the lengths of walls whose ends it moved, and leaves this one be.
TEST(RoomStore, ASkyWallOfAnExitKeepsItsSkyScale) {
    RoomWorld rw;
    rw.cache_exit(6, "vertex 0 0\nvertex 4 0\nregion 0 8 stone sky\n"
                     "skywall 0 1 stone 0 0 1 1 0 0 3\n");
    Exit* e = exit_load(&rw.w, 6, nullptr);
    ASSERT_NE(e, nullptr);
    // 64 texels three times round the turn; the length formula would give 4 x 64.
    EXPECT_EQ(rw.w.walls[e->first_wall].xscale, units(192));
    EXPECT_TRUE(rw.w.walls[e->first_wall].sky);
}

TEST(RoomStore, AnExitWithADoorJoinsOnlyItsDoor) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_exit(4, EXIT_4);
    Room* r = room_load(&rw.w, 7, nullptr);
    Exit* e = exit_load(&rw.w, 4, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->door, 0);
    Door* d = &rw.w.doors[e->door];
    EXPECT_EQ(d->name, "gate");
    EXPECT_EQ(d->wall1, &rw.w.walls[r->first_wall + 2]);
    EXPECT_EQ(d->wall2, &rw.w.walls[r->first_wall + 3]);
    EXPECT_EQ(d->wall1_ref, nullptr);
    EXPECT_EQ(d->wall2_ref, nullptr);
    // The wall beside the door is never examined, although room 7 holds its vertex.
    EXPECT_NE(rw.w.walls[e->first_wall].vertex1_ref, nullptr);
}

TEST(RoomStore, EveryDoorOfAnExitIsJoinedWhenItLoads) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_exit(8, R"(vertex 9 9
region 0 0 stone stone
wall 0 0 stone 0 0 1 1 0 0
door gate [7:g1] [7:g2]
door hatch [7:g2] [7:g1]
)");
    Room* r = room_load(&rw.w, 7, nullptr);
    Exit* e = exit_load(&rw.w, 8, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(e, nullptr);
    for (const char* name : {"gate", "hatch"}) {
        Door* d = find_door(name, &rw.w);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->wall1_ref, nullptr) << name;
        EXPECT_EQ(d->wall2_ref, nullptr) << name;
    }
    EXPECT_EQ(find_door("gate", &rw.w)->wall1, &rw.w.walls[r->first_wall + 2]);
    EXPECT_EQ(door_open(find_door("gate", &rw.w), &rw.w, nullptr), 1);
}

TEST(RoomStore, AReferenceWithAHostIsNeverResolved) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_exit(5, EXIT_5);
    ASSERT_NE(room_load(&rw.w, 7, nullptr), nullptr);
    Exit* e = exit_load(&rw.w, 5, nullptr);
    ASSERT_NE(e, nullptr);
    Wall* wall = &rw.w.walls[e->first_wall];
    ASSERT_NE(wall->vertex1_ref, nullptr);
    EXPECT_EQ(wall->vertex1_ref->host, "far");
    EXPECT_EQ(wall->vertex1, &rw.w.vertices[e->first_vertex]);
    // A later pass leaves it alone as well.
    link_exit(e, &rw.w, 0);
    EXPECT_NE(wall->vertex1_ref, nullptr);
}

TEST(RoomStore, TheFirstRoomClearsEmptyAndAnExitDoesNot) {
    RoomWorld rw;
    rw.cache_exit(3, EXIT_3);
    rw.cache_room(7, ROOM_7);
    ASSERT_NE(exit_load(&rw.w, 3, nullptr), nullptr);
    EXPECT_TRUE(rw.w.empty);
    ASSERT_NE(room_load(&rw.w, 7, nullptr), nullptr);
    EXPECT_FALSE(rw.w.empty);
}

TEST(RoomStore, RangesCoverWhatTheFileAdded) {
    RoomWorld rw;
    rw.cache_room(7, ROOM_7);
    rw.cache_room(12, ROOM_12);
    Room* a = room_load(&rw.w, 7, nullptr);
    Room* b = room_load(&rw.w, 12, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->first_vertex, 0);
    EXPECT_EQ(a->last_vertex, 3);
    EXPECT_EQ(b->first_vertex, 4);
    EXPECT_EQ(b->last_vertex, 5);
    EXPECT_EQ(b->first_wall, 4);
    EXPECT_EQ(b->last_wall, 4);
    // Neither added a door: an empty range.
    EXPECT_LT(b->last_door, b->first_door);
    EXPECT_EQ(room_find_wall(12, "arrival", &rw.w), 4);
    EXPECT_EQ(room_find_wall(7, "arrival", &rw.w), -1);
    EXPECT_EQ(room_find_vertex(7, "b", &rw.w), 2);
    EXPECT_EQ(room_find_vertex(8, "b", &rw.w), -1);
}

TEST(RoomStore, AMissingRoomFileGivesBothMessages) {
    RoomWorld rw;
    objTable_addObjectNum(rw.w.room_table, 9); // cached, but its file is gone
    TraceLog trace;
    EXPECT_EQ(room_load(&rw.w, 9, nullptr), nullptr);
    EXPECT_EQ(trace.text, "Couldn't load room " + rw.w.room_dir + "/9.\nCouldn't load room 9\n");
    EXPECT_EQ(find_live_room(9, &rw.w), nullptr);
}

TEST(RoomStore, ANumberThatIsNotCachedIsNotOpened) {
    RoomWorld rw;
    std::ofstream(rw.root / "exit" / "9") << EXIT_3; // on disk, but not in exit_table
    TraceLog trace;
    EXPECT_EQ(exit_load(&rw.w, 9, nullptr), nullptr);
    EXPECT_EQ(trace.text, "Couldn't load exit 9\n");
}

TEST(RoomStore, AFaultyFileIsNotLoadedAndMayBeLoadedAgain) {
    RoomWorld rw;
    rw.cache_room(7, "vertex 0 0\nbogus\n");
    EXPECT_EQ(room_load(&rw.w, 7, nullptr), nullptr);
    EXPECT_EQ(find_live_room(7, &rw.w), nullptr);
    EXPECT_TRUE(rw.w.empty);
    rw.cache_room(7, ROOM_7);
    EXPECT_NE(room_load(&rw.w, 7, nullptr), nullptr);
}

// A faulty copy of room 7 or exit 3 read before the good one leaves nothing behind: the hall
// beyond the exit wall is reached as in a world that never saw the faulty copy, rather than
// through a leftover copy of that wall whose region beyond was never joined.
TEST(RoomStore, AFaultyCopyReadFirstLeavesNoRecordsBehind) {
    const std::string room = ROOM_7, exit = EXIT_3;
    struct Faulty {
        std::string room, exit; // the faulty copy read first; empty: none
    } cases[] = {
        {room + "bogus\n", ""},
        {room.substr(0, room.find("namedwall g1") + 20), ""}, // cut inside a statement
        {"", exit + "door\n"},
    };
    RoomWorld clean;
    clean.cache_room(7, ROOM_7);
    clean.cache_exit(3, EXIT_3);
    ASSERT_NE(room_load(&clean.w, 7, nullptr), nullptr);
    ASSERT_NE(exit_load(&clean.w, 3, nullptr), nullptr);
    fixed clean_step_x = units(1), clean_step_y = 0;
    collide_walls(&clean.w, units(3), units(2), clean_step_x, clean_step_y);

    for (const Faulty& c : cases) {
        RoomWorld rw;
        if (!c.room.empty()) {
            rw.cache_room(7, c.room);
            EXPECT_EQ(room_load(&rw.w, 7, nullptr), nullptr);
        }
        if (!c.exit.empty()) {
            rw.cache_exit(3, c.exit);
            EXPECT_EQ(exit_load(&rw.w, 3, nullptr), nullptr);
        }
        rw.cache_room(7, ROOM_7);
        rw.cache_exit(3, EXIT_3);
        Room* r = room_load(&rw.w, 7, nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(exit_load(&rw.w, 3, nullptr), nullptr);
        EXPECT_EQ(rw.w.walls.count, clean.w.walls.count);
        EXPECT_EQ(rw.w.vertices.count, clean.w.vertices.count);
        EXPECT_EQ(rw.w.regions.count, clean.w.regions.count);
        EXPECT_EQ(rw.w.doors.count, clean.w.doors.count);
        EXPECT_EQ(find_region(&rw.w, units(2), units(2)), &rw.w.regions[r->first_region + 1]);
        fixed step_x = units(1), step_y = 0;
        collide_walls(&rw.w, units(3), units(2), step_x, step_y);
        EXPECT_EQ(step_x, clean_step_x);
        EXPECT_EQ(step_y, clean_step_y);
    }
}

// More rooms than 2000 vertices hold: every one loads, and the records the first room's walls
// point at have not moved.
TEST(RoomStore, AWorldGrowsPastTwoThousandRecordsWithoutMovingThem) {
    RoomWorld rw;
    constexpr uint32_t ROOMS = 600;
    for (uint32_t n = 1; n <= ROOMS; ++n)
        rw.cache_room(n, ROOM_7);
    ASSERT_NE(room_load(&rw.w, 1, nullptr), nullptr);
    Wall* first_wall = &rw.w.walls[0];
    Vertex* its_end = first_wall->vertex2;
    Region* its_region = first_wall->region2;
    for (uint32_t n = 2; n <= ROOMS; ++n)
        ASSERT_NE(room_load(&rw.w, n, nullptr), nullptr) << n;
    EXPECT_EQ(rw.w.vertices.count, static_cast<int32_t>(4 * ROOMS));
    EXPECT_EQ(&rw.w.walls[0], first_wall);
    EXPECT_EQ(first_wall->vertex2, &rw.w.vertices[1]);
    EXPECT_EQ(its_end, &rw.w.vertices[1]);
    EXPECT_EQ(its_region, &rw.w.regions[0]);
    EXPECT_EQ(rw.w.vertices[4 * ROOMS - 3].name, "a");
    EXPECT_EQ(rw.w.walls[static_cast<int32_t>(4 * ROOMS - 2)].name, "g1");
}

// A fragment that would take a table past its budget is refused with one warning; what was
// loaded before stays, and the client goes on.
TEST(RoomStore, AFragmentThatDoesNotFitIsRefused) {
    for (const char* table : {"vertices", "regions", "walls"}) {
        RoomWorld rw;
        rw.cache_room(7, ROOM_7);
        rw.cache_room(8, ROOM_7);
        ASSERT_NE(room_load(&rw.w, 7, nullptr), nullptr);
        std::string what = table;
        if (what == "vertices") rw.w.vertices.capacity = 6;
        if (what == "regions") rw.w.regions.capacity = 3;
        if (what == "walls") rw.w.walls.capacity = 6;
        TraceLog trace;
        EXPECT_EQ(room_load(&rw.w, 8, nullptr), nullptr) << table;
        EXPECT_EQ(find_live_room(8, &rw.w), nullptr) << table;
        EXPECT_NE(find_live_room(7, &rw.w), nullptr) << table;
        const std::string warning = "too many " + what;
        EXPECT_NE(trace.text.find(warning), std::string::npos) << trace.text;
        EXPECT_EQ(trace.text.find(warning), trace.text.rfind(warning)) << trace.text;
        EXPECT_EQ(room_find_vertex(7, "b", &rw.w), 2) << table;
    }
}

TEST(RoomStore, DirectoryScansTakeOnlyDecimalNames) {
    RoomWorld rw;
    for (const char* name : {"3", "007", "12a", "12.bak"})
        std::ofstream(rw.root / "room" / name) << "";
    std::filesystem::create_directories(rw.root / "room" / "44");
    EXPECT_EQ(scan_room_directory(&rw.w), 0);
    EXPECT_NE(objTable_findObjectNum(rw.w.room_table, 3), nullptr);
    EXPECT_NE(objTable_findObjectNum(rw.w.room_table, 7), nullptr);
    EXPECT_EQ(objTable_findObjectNum(rw.w.room_table, 12), nullptr);
    EXPECT_EQ(objTable_findObjectNum(rw.w.room_table, 44), nullptr);
    rw.w.exit_dir = (rw.root / "missing").string();
    EXPECT_EQ(scan_exit_directory(&rw.w), -1);
}

TEST(RoomStoreDeathTest, AnUnlistableRoomDirectoryIsFatal) {
    EXPECT_EXIT(
        {
            World w{};
            w.remote = true;
            w.room_dir = (std::filesystem::temp_directory_path() / "moxzel_rooms_missing").string();
            world_init_rooms(&w);
        },
        testing::ExitedWithCode(1), "Couldn't open directory '.*missing'.");
}

namespace {

struct ArrivalCase {
    double vx, vy;
    double x, y;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << "velocity (" << c.vx << ", " << c.vy << ")";
}

class Arrival : public testing::TestWithParam<ArrivalCase> {};

} // namespace

TEST_P(Arrival, TheAvatarLandsTwoUnitsBeyondTheWall) {
    const ArrivalCase& c = GetParam();
    RoomWorld rw;
    TestUniverse tu;
    SentLines sent;
    rw.w.logged_in = true;
    rw.cache_room(12, ROOM_12);
    tu.u.pending_world = &rw.w;
    tu.u.pending_room = 12;
    tu.u.arrival_wall = "arrival";
    rw.w.arrival_velocity = {c.vx, c.vy, 0};
    rw.w.arrival_facing = 1.25;
    rw.avatar->z = 3;

    ASSERT_NE(room_load(&rw.w, 12, &tu.u), nullptr);
    EXPECT_DOUBLE_EQ(rw.avatar->x, c.x);
    EXPECT_DOUBLE_EQ(rw.avatar->y, c.y);
    EXPECT_DOUBLE_EQ(rw.avatar->z, 0);
    EXPECT_DOUBLE_EQ(rw.avatar->facing, 1.25);
    EXPECT_EQ(tu.u.current, &rw.w);
    EXPECT_EQ(tu.u.pending_world, nullptr);
    EXPECT_EQ(tu.u.pending_room, 0);
    EXPECT_TRUE(tu.u.arrival_wall.empty());
    ASSERT_EQ(sent.lines.size(), 1u);
    EXPECT_EQ(sent.lines[0], "test: oku 1 " + std::to_string(to_fixed(c.x)) + " " +
                                 std::to_string(to_fixed(c.y)) + " 0 " +
                                 std::to_string(to_fixed(1.25)));
}

INSTANTIATE_TEST_SUITE_P(RoomStore, Arrival,
                         testing::Values(ArrivalCase{0, 1.5, 2, 2}, ArrivalCase{-1, 0, 0, 0},
                                         ArrivalCase{0, 0, 2, 0}, ArrivalCase{3, -0.5, 4, -2}));

TEST(RoomStore, AStartByNameEntersWithoutPlacingTheAvatar) {
    RoomWorld rw;
    TestUniverse tu;
    SentLines sent;
    rw.cache_room(1, ROOM_12);
    // As travel_to_world leaves it: room 1 awaited, no arrival wall.
    tu.u.pending_world = &rw.w;
    tu.u.pending_room = 1;
    rw.w.arrival_velocity = {0, 1.5, 0};
    rw.avatar->x = 1;
    tu.u.started_by_name = true;
    Room* r = room_load(&rw.w, 1, &tu.u);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(rw.avatar->x, 1);
    EXPECT_EQ(tu.u.current, &rw.w);
    EXPECT_TRUE(sent.lines.empty());
}

TEST(RoomStore, ADoorJourneyInASessionStartedByNameStillArrivesAtItsWall) {
    RoomWorld rw;
    TestUniverse tu;
    SentLines sent;
    rw.cache_room(12, ROOM_12);
    tu.u.pending_world = &rw.w;
    tu.u.pending_room = 12;
    tu.u.arrival_wall = "arrival";
    rw.w.arrival_velocity = {0, 1.5, 0};
    tu.u.started_by_name = true;
    Room* r = room_load(&rw.w, 12, &tu.u);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(rw.avatar->x, 2);
    EXPECT_DOUBLE_EQ(rw.avatar->y, 2);
    EXPECT_EQ(sent.lines.size(), 1u);
}

TEST(RoomStore, ARoomThatIsNotThePendingOneLeavesTheJourneyAlone) {
    RoomWorld rw;
    TestUniverse tu;
    rw.cache_room(7, ROOM_7);
    tu.u.pending_world = &rw.w;
    tu.u.pending_room = 12;
    tu.u.arrival_wall = "arrival";
    ASSERT_NE(room_load(&rw.w, 7, &tu.u), nullptr);
    EXPECT_EQ(tu.u.current, nullptr);
    EXPECT_EQ(tu.u.pending_room, 12);
    EXPECT_EQ(tu.u.arrival_wall, "arrival");
}

TEST(RoomStore, AnArrivalWallThatIsMissingLeavesTheAvatarWhereItIs) {
    RoomWorld rw;
    TestUniverse tu;
    SentLines sent;
    rw.cache_room(12, ROOM_12);
    ASSERT_NE(room_load(&rw.w, 12, nullptr), nullptr);
    tu.u.pending_room = 12;
    tu.u.arrival_wall = "nowhere";
    rw.avatar->x = 1;
    arrive_at_wall(&rw.w, &tu.u);
    EXPECT_DOUBLE_EQ(rw.avatar->x, 1);
    EXPECT_TRUE(tu.u.arrival_wall.empty());
    EXPECT_TRUE(sent.lines.empty());
}
