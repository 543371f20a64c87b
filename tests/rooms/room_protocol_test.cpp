// Rooms arriving over the graphics protocol from an in-memory server, and the lines the room
// store and the triggers send back on the wire.
#include "net/gprot.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "objects/object.h"
#include "objects/objtab.h"
#include "rooms/rooms.h"
#include "rooms/triggers.h"
#include "support/fake_transport.h"
#include "support/net_world.h"
#include "world/universe.h"
#include "world/world.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Room 7 as the server sends it, line breaks as '|': its region asks for room 5, its wall
// "arrival" runs from (0, 0) to (4, 0).
const char* ROOM_7 = "texture stone stone.ppm|vertex 0 0|vertex 4 0|vertex 4 4|"
                     "region 0 0 stone stone|region 0 8 stone stone 5|"
                     "namedwall arrival 0 1 stone 1 0 1 1 0 0|wall 1 2 stone 1 0 1 1 0 0|"
                     "wall 2 0 stone 1 0 1 1 0 0";

class RoomProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(w, nullptr);
        w->empty = true;
        // The world's picture is in its cache already, so the room needs no mirror.
        std::ofstream(std::filesystem::path(w->di_dir) / "stone.ppm", std::ios::binary)
            << "P6\n8 8\n255\n"
            << std::string(8 * 8 * 3, '\x40');
        diTable_addFile(w->fetched_files, "stone.ppm");
        ASSERT_EQ(network_init(net.universe.home_path), 1);
        w->universe = &net.universe;
        gprot_init();
        w->connection = opensock("127.0.0.1", "4000", world_line_callback, world_login_callback, w,
                                 world_lost_callback);
        ASSERT_EQ(graphics_connect(w->connection, "alice", Password("pw")), 1);
        net_serve_clients();
        line("pn 1 4");
        ASSERT_TRUE(w->logged_in);
        guard.peer->sent.clear();
    }
    void TearDown() override {
        if (w->connection) {
            graphics_close(w->connection);
            graphics_free(w->connection);
            w->connection = nullptr;
        }
        net_serve_clients();
        set_room_hooks({});
    }
    void line(const std::string& text) { world_line_callback(text.c_str(), w); }
    std::string take_sent() {
        std::string s = guard.peer->sent;
        guard.peer->sent.clear();
        return s;
    }

    FakeTransportGuard guard;
    NetWorld net{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    World* w = net.world;
};

} // namespace

TEST_F(RoomProtocol, ADescribedRoomIsCachedLoadedAndReported) {
    line(std::string("oc 7 0 0 1 room ") + ROOM_7);
    Room* r = find_live_room(7, w);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(w->empty);
    EXPECT_NE(objTable_findObjectNum(w->room_table, 7), nullptr);
    EXPECT_EQ(take_sent(), "or 7\n");
    // Described again, the live room is not read a second time.
    int32_t walls = w->walls.count;
    line(std::string("oc 7 0 0 1 room ") + ROOM_7);
    EXPECT_EQ(w->walls.count, walls);
}

TEST_F(RoomProtocol, EnteringASubscribeRegionSendsOs) {
    line(std::string("oc 7 0 0 1 room ") + ROOM_7);
    take_sent();
    Object* avatar = w->controlled;
    ASSERT_NE(avatar, nullptr);
    object_set_position(avatar, 3, 1, 0);
    avatar->region = nullptr;
    object_update(avatar); // looks the region up and enters it
    EXPECT_EQ(take_sent(), "os 5 0\n");
    object_update(avatar);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(RoomProtocol, ThePendingRoomPlacesTheAvatarAndReportsIt) {
    net.universe.pending_world = w;
    net.universe.pending_room = 7;
    net.universe.arrival_wall = "arrival";
    w->arrival_velocity = {0, 1.5, 0};
    w->arrival_facing = 0.5;
    line(std::string("oc 7 0 0 1 room ") + ROOM_7);
    EXPECT_EQ(net.universe.current, w);
    // (2, 2, 0) facing 0.5 in wire numbers.
    EXPECT_EQ(take_sent(), "or 7\noku 1 0 131072 131072 0 32768 0 0 0 0 0 0\n");
}
