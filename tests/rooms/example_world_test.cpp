// The example worlds shipped in data/worlds, read through the room store as a server would
// deliver them.
#include "room_world.h"

#include <gtest/gtest.h>

#include <algorithm>

using room_test::RoomWorld;

namespace {

const std::string WORLDS = std::string(MOXZEL_SOURCE_DIR) + "/data/worlds/";

// A world over one example folder: local, so its pictures are read from the folder itself.
struct ExampleWorld : RoomWorld {
    explicit ExampleWorld(const std::string& name) : RoomWorld(name, false) {
        w.room_dir = WORLDS + name + "/room";
        w.exit_dir = WORLDS + name + "/exit";
        w.di_dir = WORLDS + name + "/di";
        scan_room_directory(&w);
        scan_exit_directory(&w);
    }
    std::string region_at(double x, double y) {
        Region* r = find_region(&w, to_fixed(x), to_fixed(y));
        return r ? r->name : "(none)";
    }
    // References to records of this world that are still waiting for their other side.
    int pending() {
        int n = 0;
        for (int i = 0; i < w.walls.count; ++i) {
            const Wall& wall = w.walls[i];
            for (RemoteRef* r :
                 {wall.vertex1_ref, wall.vertex2_ref, wall.region1_ref, wall.region2_ref})
                n += r && r->host.empty();
        }
        return n;
    }
};

struct Spot {
    double x, y;
    const char* region;
    const char* trigger; // kind of the region's trigger, or ""
};

} // namespace

TEST(ExampleWorld, RoomsAndExitsJoinInTheOrderTheServerSendsThem) {
    ExampleWorld ex("example");
    // As the avatar walks from room 1 to room 3: each room with the exits listed for it.
    ASSERT_NE(room_load(&ex.w, 1, nullptr), nullptr);
    ASSERT_NE(exit_load(&ex.w, 1, nullptr), nullptr);
    EXPECT_EQ(ex.pending(), 2); // the far ends of the hall, in room 2
    EXPECT_EQ(ex.region_at(10, 0), "hallw");
    ASSERT_NE(room_load(&ex.w, 2, nullptr), nullptr);
    ASSERT_NE(exit_load(&ex.w, 2, nullptr), nullptr);
    ASSERT_NE(room_load(&ex.w, 3, nullptr), nullptr);
    EXPECT_EQ(ex.pending(), 0);

    for (const Spot& s : {Spot{0, 0, "plaza", ""}, Spot{-9.5, 0, "homealcove", "doortrigger"},
                          Spot{10, 0, "hallw", "subscribe"}, Spot{14, 0, "halle", "subscribe"},
                          Spot{20, 0, "gallery", ""}, Spot{33.5, 0, "portal", "doortrigger"},
                          Spot{24, 6, "porch", "doortrigger"}, Spot{24, 10, "lanes", "subscribe"},
                          Spot{24, 14, "lanen", "subscribe"}, Spot{24, 24, "garden", ""}}) {
        Region* r = find_region(&ex.w, to_fixed(s.x), to_fixed(s.y));
        ASSERT_NE(r, nullptr) << s.region;
        EXPECT_EQ(r->name, s.region);
        EXPECT_EQ(r->trigger ? r->trigger->name : "", s.trigger) << s.region;
    }
    // Each half of a passage asks for the room at its far end.
    EXPECT_EQ(find_region(&ex.w, to_fixed(10), 0)->trigger_arg.room, 2u);
    EXPECT_EQ(find_region(&ex.w, to_fixed(14), 0)->trigger_arg.room, 1u);
    EXPECT_EQ(find_region(&ex.w, to_fixed(24), to_fixed(10))->trigger_arg.room, 3u);

    Door* gate = find_door("gate", &ex.w);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(door_open(gate, &ex.w, nullptr), 1);
    EXPECT_EQ(gate->state, 0);
    // Open, the gate's second wall spans the doorway between the porch and the lane.
    EXPECT_EQ(gate->wall2->region2->name, "lanes");
    EXPECT_EQ(gate->wall2->vertex2->name, "gate_w");
    for (const char* name : {"home", "away"}) {
        Door* d = find_door(name, &ex.w);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(door_open(d, &ex.w, nullptr), 0) << name;
    }
    EXPECT_EQ(find_door("away", &ex.w)->wall1_ref->world, "annex");
    EXPECT_NE(room_find_wall(2, "fromannex", &ex.w), -1);
}

TEST(ExampleWorld, ExitsFirstJoinTheSame) {
    ExampleWorld ex("example");
    for (uint32_t e : {1u, 2u})
        ASSERT_NE(exit_load(&ex.w, e, nullptr), nullptr);
    for (uint32_t r : {3u, 2u, 1u})
        ASSERT_NE(room_load(&ex.w, r, nullptr), nullptr);
    EXPECT_EQ(ex.pending(), 0);
    EXPECT_EQ(ex.region_at(14, 0), "halle");
    EXPECT_EQ(ex.region_at(24, 14), "lanen");
}

TEST(ExampleWorld, TheAnnexLeadsBackToTheGallery) {
    ExampleWorld annex("annex");
    ASSERT_NE(room_load(&annex.w, 1, nullptr), nullptr);
    EXPECT_EQ(annex.region_at(0, 0), "landing");
    EXPECT_EQ(annex.region_at(9.5, 0), "backalcove");
    EXPECT_NE(room_find_wall(1, "arrival", &annex.w), -1);
    Door* back = find_door("back", &annex.w);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->wall1_ref->host, "127.0.0.1");
    EXPECT_EQ(back->wall1_ref->port, 11111);
    EXPECT_EQ(back->wall1_ref->room, 2u);
}

TEST(ExampleWorld, WalkingIntoTheHallAsksForTheGallery) {
    ExampleWorld ex("example");
    room_test::SentLines sent;
    ASSERT_NE(room_load(&ex.w, 1, nullptr), nullptr);
    ASSERT_NE(exit_load(&ex.w, 1, nullptr), nullptr);
    Object* o = ex.avatar;
    object_set_position(o, 4, 0, 0);
    // The up arrow held: a push of 30 every sixth frame (ten samples a second at sixty frames),
    // until the avatar is well inside the hall.
    auto walk_east = [o](int frames, double until_x) {
        for (int frame = 0; frame < frames && o->x < until_x; ++frame) {
            if (frame % 6 == 0) object_apply_force(o, 30, 0, 0);
            object_update(o);
        }
    };
    walk_east(2000, 10);
    ASSERT_EQ(ex.region_at(o->x, o->y), "hallw");
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"example: os 2 0"}));
    // Until the gallery arrives, the far half of the hall is closed.
    walk_east(600, 100);
    EXPECT_LT(o->x, 12);
    ASSERT_NE(room_load(&ex.w, 2, nullptr), nullptr);
    walk_east(2000, 20);
    EXPECT_EQ(ex.region_at(o->x, o->y), "gallery");
}

TEST(ExampleWorld, TheGardenHedgesStopTheAvatarUnderTheSky) {
    ExampleWorld ex("example");
    for (uint32_t r : {2u, 3u})
        ASSERT_NE(room_load(&ex.w, r, nullptr), nullptr);
    ASSERT_NE(exit_load(&ex.w, 2, nullptr), nullptr);
    Region* garden = find_region(&ex.w, to_fixed(24), to_fixed(24));
    ASSERT_NE(garden, nullptr);
    EXPECT_EQ(garden->ceiling_texture, nullptr); // open to the sky
    // The hedges are open passages (both sides are tall); the sky walls a quarter unit behind
    // them are what stops the avatar, before it climbs onto the hedge tops. (Straight south is
    // the lane.)
    struct Push {
        double fx, fy;
    };
    for (Push p : {Push{-30, 0}, Push{30, 0}, Push{0, 30}, Push{-30, -30}, Push{30, -30}}) {
        Object* o = ex.avatar;
        object_set_position(o, 24, 24, 0);
        for (int frame = 0; frame < 3000; ++frame) {
            if (frame % 6 == 0) object_apply_force(o, p.fx, p.fy, 0);
            object_update(o);
        }
        EXPECT_EQ(ex.region_at(o->x, o->y), "garden") << p.fx << ", " << p.fy;
        EXPECT_DOUBLE_EQ(o->z, 0) << p.fx << ", " << p.fy;
        EXPECT_GT(std::min({o->x - 16, 32 - o->x, o->y - 16, 32 - o->y}), 1.0)
            << o->x << ", " << o->y;
    }
}
