// Tests of the graphics-protocol commands in a remote world talking to an in-memory server.
#include "net/gprot.h"

#include "base/clock.h"
#include "base/trace.h"
#include "image/texture.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "net/oc_data.h"
#include "objects/drawing_info.h"
#include "objects/objtab.h"
#include "support/fake_transport.h"
#include "support/loopback_server.h"
#include "support/net_world.h"
#include "world/universe.h"
#include "world/world_file.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A world connected to a FakePeer through the module, past the login line.
class Gprot : public ::testing::Test {
  protected:
    // Opens the world's connection through the real socket calls, but against the in-memory peer.
    // The login line is compared after one serving pass and then wiped, so a test that calls
    // sent() sees only what came after the login.
    void SetUp() override {
        ASSERT_NE(w, nullptr);
        gprot_init();
        w->connection = opensock("127.0.0.1", "4000", world_line_callback, world_login_callback, w,
                                 world_lost_callback);
        ASSERT_EQ(graphics_connect(w->connection, "alice", Password("pw")), 1);
        net_serve_clients();
        ASSERT_EQ(sent(), "connect alice pw\n");
        guard.peer->sent.clear();
    }
    // The connection can already be null here, since a test may let the peer close it, so closing
    // and freeing depend on it. The pointer is cleared before the last serving pass so that
    // nothing reaches the freed connection through the world.
    void TearDown() override {
        if (w->connection) {
            graphics_close(w->connection);
            graphics_free(w->connection);
            w->connection = nullptr;
        }
        net_serve_clients();
        set_inventory_sender(nullptr);
    }
    // Runs one server line through the dispatcher, as the connection's line callback does.
    GPROT_ERR line(const char* text) { return world_line_callback(text, w); }
    std::string sent() const { return guard.peer->sent; }
    std::string take_sent() {
        std::string s = guard.peer->sent;
        guard.peer->sent.clear();
        return s;
    }
    // Agrees on version 1 and roles 4 through the dispatcher and drops the answer, so that a test
    // compares only its own output. The assertion returns from this helper alone; a calling test
    // would go on.
    void log_in() {
        line("pn 1 4");
        take_sent();
        ASSERT_TRUE(w->logged_in);
    }
    std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The order of these three members matters: the transport guard is built before the world and
    // destroyed after it, and w is read from net, so it must come last.
    FakeTransportGuard guard;
    NetWorld net{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    World* w = net.world;
};

TEST_F(Gprot, AnAcceptableOfferIsAnsweredAndAgreed) {
    // Set by hand so that the agreement has something to do: the field is back at 0 afterwards,
    // and "os 1 0" follows the echoed offer.
    w->login_room = 1;
    EXPECT_EQ(line("pn 1 4"), 0);
    EXPECT_TRUE(w->logged_in);
    EXPECT_EQ(w->version, 1u);
    EXPECT_EQ(w->roles, 4u);
    EXPECT_EQ(w->login_room, 0);
    EXPECT_EQ(take_sent(), "pn 1 4\nos 1 0\n");
    // The same offer again runs the agreement steps without an answer.
    EXPECT_EQ(line("pn 1 4"), 0);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(Gprot, ATooHighOfferGetsACounterOfferThenAgreement) {
    // Version 2 and roles 6 are more than the client takes, so it proposes 1 and 4 and remembers
    // them as offered. The world stays logged out until the server sends those same values back;
    // that line is not answered, or the two sides would keep repeating the offer.
    EXPECT_EQ(line("pn 2 6"), 0);
    EXPECT_EQ(take_sent(), "pn 1 4\n");
    EXPECT_FALSE(w->logged_in);
    EXPECT_EQ(w->offered_version, 1u);
    EXPECT_EQ(w->offered_roles, 4u);
    EXPECT_EQ(line("pn 1 4"), 0);
    EXPECT_TRUE(w->logged_in);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(Gprot, VersionZeroLogsInButIgnoresObjectCommands) {
    EXPECT_EQ(line("pn 0 0"), 0);
    EXPECT_TRUE(w->logged_in);
    EXPECT_EQ(w->version, 0u);
    EXPECT_EQ(take_sent(), "");
    Object* me = find_world_object(1, w);
    ASSERT_NE(me, nullptr);
    // Under version 0 these well-formed lines still return 0, so the result alone does not show
    // that they were ignored. The test therefore looks at the avatar's position and speed and at
    // the absence of object 12.
    for (const char* l : {"oku 1 0 65536 65536 0", "oi 1 0 65536 0 0", "ot 1 0 65536 0 0", "od 1",
                          "oc 12 0 0 1 avatar"})
        EXPECT_EQ(line(l), 0) << l;
    EXPECT_EQ(me->x, 0.0);
    EXPECT_EQ(me->dx, 0.0);
    EXPECT_EQ(find_world_object(12, w), nullptr);
}

TEST_F(Gprot, TheInventoryFollowsAgreementInLinesOfTwenty) {
    // 45 numbers at up to twenty a line give lines of 20, 20 and 5, hence three lines below.
    for (uint32_t n = 1; n <= 45; ++n)
        objTable_addObjectNum(w->object_table, n);
    line("pn 1 4");
    std::string out = take_sent();
    EXPECT_EQ(out.rfind("pn 1 4\n", 0), 0u);
    int lines = 0, numbers = 0;
    // Skips the seven characters of "pn 1 4" and its line break; what is left must be "or" lines
    // only.
    std::istringstream in(out.substr(7));
    for (std::string l; std::getline(in, l);) {
        ASSERT_EQ(l.rfind("or ", 0), 0u) << l;
        ++lines;
        std::istringstream words(l.substr(3));
        for (std::string word; words >> word;)
            ++numbers;
    }
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(numbers, 45);
}

TEST_F(Gprot, LinesAreDroppedWhileLoggedOutButTheNegotiationIsNot) {
    Object* me = find_world_object(1, w);
    send_force_report(w, 5, me, 1, 0, 0, 0);
    send_torque_report(w, 5, me, 1, 0, 0, 0);
    EXPECT_EQ(sent(), "");
    send_negotiation(1, 4, w);
    EXPECT_EQ(take_sent(), "pn 1 4\n");
    log_in();
    // Values go out as fixed point with 65536 for 1.0: 1.5 becomes 98304, -2 becomes -131072 and
    // -0.25 becomes -16384.
    send_force_report(w, 5, me, 1.5, -2, 0, 0);
    send_torque_report(w, 5, me, -0.25, 0, 0, 0);
    EXPECT_EQ(take_sent(), "oi 1 0 98304 -131072 0\not 1 0 -16384 0 0\n");
}

// A line break or a NUL inside a line would let text given for one line reach the server as
// the start of another: such a line is not sent at all.
TEST_F(Gprot, ALineThatWouldBreakInTwoIsNotSent) {
    log_in();
    // The second string needs its explicit length of 20, which is 15 characters, the NUL and 4
    // more. Built from the literal alone it would end at the NUL and be an ordinary, sendable
    // line.
    const std::string lines[] = {"oc 0 0 0 4 hall\nod 5", std::string("oc 0 0 0 4 hall\0od 5", 20)};
    for (const std::string& l : lines) {
        send_line(w, l);
        EXPECT_EQ(take_sent(), "") << l;
    }
    // Names and passwords end up inside a protocol line, so a break in either one must stop the
    // whole request. The plain "hall" afterwards shows that a refused line does not block later
    // ones.
    send_room_request(w, "hall\nod 5");
    send_robot_request(w, "robo", "pw\nst");
    EXPECT_EQ(take_sent(), "");
    send_room_request(w, "hall");
    EXPECT_EQ(take_sent(), "oc 0 0 0 4 hall\n");
}

TEST_F(Gprot, WordsAndArguments) {
    log_in();
    // The results tell the cases apart: 2 for a word over 16 characters, 4 for an unknown word or
    // for missing or non-integer arguments, 1 for a line that parses but is not acted on, and 0
    // for one that is accepted. None of them sends anything back.
    EXPECT_EQ(line("abcdefghijklmnopq 1"), 2);
    EXPECT_EQ(line("abcdefghijklmnop 1"), 4);
    EXPECT_EQ(line("zz"), 4);
    EXPECT_EQ(line("pn 1"), 4);
    EXPECT_EQ(line("pn 1 x"), 4);
    EXPECT_EQ(line("os"), 4);
    EXPECT_EQ(line("os 3 4"), 1);
    EXPECT_EQ(line("oku 7"), 4);
    EXPECT_EQ(line("oku 7 0 1.5 0 0"), 4);
    EXPECT_EQ(line("oi 1 0 1 2"), 4);
    EXPECT_EQ(line("ot 1 0 1 2 3 x"), 4);
    EXPECT_EQ(line("od"), 4);
    EXPECT_EQ(line("oc 1 2 3"), 4);
    EXPECT_EQ(line("st whatever"), 0);
    EXPECT_EQ(line("or"), 4);
    EXPECT_EQ(line("or 1 2 3"), 1);
    EXPECT_EQ(line("ou 1 x"), 4);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(Gprot, ObjectOneIsNeverDeleted) {
    log_in();
    EXPECT_EQ(line("od 1"), 1);
    EXPECT_NE(find_world_object(1, w), nullptr);
    new_world_object(w, 7);
    ASSERT_NE(find_world_object(7, w), nullptr);
    EXPECT_EQ(line("od 7"), 0);
    EXPECT_EQ(find_world_object(7, w), nullptr);
    // Deleting an object the world does not have counts as done, unlike the refused deletion of
    // object 1.
    EXPECT_EQ(line("od 99"), 0);
}

TEST_F(Gprot, AnOkuQueryIsAnsweredWithTwelveValues) {
    log_in();
    Object* o = new_world_object(w, 7);
    object_set_position(o, 1.5, -2, 0.25);
    o->facing = 1.0;
    // With only a number and a time, "oku" is a question. The answer repeats both and adds ten
    // values: position, facing and six motion values, all zero for this resting object. Here 1.5,
    // -2 and 0.25 become 98304, -131072 and 16384.
    EXPECT_EQ(line("oku 7 0"), 0);
    EXPECT_EQ(take_sent(), "oku 7 0 98304 -131072 16384 65536 0 0 0 0 0 0\n");
    // An object the world does not have is no query it can answer.
    EXPECT_EQ(line("oku 8 0"), 0);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(Gprot, TheAvatarOfADoorJourneyIsNotReportedBeforeItArrives) {
    log_in();
    Universe u{};
    w->universe = &u;
    u.pending_world = w;
    u.arrival_wall = "arrival";
    EXPECT_EQ(line("oku 1 0"), 0);
    EXPECT_EQ(take_sent(), "") << "the place left behind would be taken for the avatar's";
    u.arrival_wall.clear(); // a journey by name: the avatar stays where it is
    EXPECT_EQ(line("oku 1 0"), 0);
    EXPECT_EQ(take_sent().rfind("oku 1 0 ", 0), 0u);
    // The universe is a local of this test while the world is still used by TearDown, so the
    // pointer must not outlive it.
    w->universe = nullptr;
}

TEST_F(Gprot, OkuMovesAndSetsTimedMotion) {
    log_in();
    Object* o = new_world_object(w, 7);
    o->facing = 0.5;
    o->dx = 0.25;
    // Five values carry a position only: 65536 and 131072 move the object to 1.0 and 2.0, while
    // the facing and speed set above must survive.
    EXPECT_EQ(line("oku 7 0 65536 131072 0"), 0);
    EXPECT_EQ(o->x, 1.0);
    EXPECT_EQ(o->y, 2.0);
    EXPECT_EQ(o->facing, 0.5);
    EXPECT_EQ(o->dx, 0.25);

    // Eleven values: facing and free motion.
    EXPECT_EQ(line("oku 7 0 0 0 0 102943 5 5 65536 0 -32768"), 0);
    EXPECT_NEAR(o->facing, 102943 / 65536.0, 1e-9);
    EXPECT_EQ(o->dx, 1.0);
    EXPECT_EQ(o->dz, -0.5);
    EXPECT_EQ(o->duration, 0u);

    // Twelve: timed motion for 3 s from now.
    uint32_t before = wall_clock_ms();
    EXPECT_EQ(line("oku 7 0 0 0 0 0 0 0 131072 0 0 3"), 0);
    uint32_t after = wall_clock_ms();
    EXPECT_EQ(o->dx, 2.0);
    EXPECT_EQ(o->duration, 3000u);
    EXPECT_LE(before - 0u, o->start_time);
    EXPECT_LE(o->start_time, after);
    // A time stamp in seconds starts the motion then.
    EXPECT_EQ(line("oku 7 1000 0 0 0 0 0 0 131072 0 0 3"), 0);
    EXPECT_EQ(o->start_time, 1000000u);
}

TEST_F(Gprot, ForceAndTorqueFromTheServer) {
    log_in();
    Object* o = new_world_object(w, 7);
    // Stands for a timed motion under way; a force from the server must end it, leaving the
    // duration at 0.
    o->duration = 5000;
    // 655360 is a force of 10.0 and -65536 one of -1.0, and each is divided by the object's mass
    // to give the change of speed. The extra value 9 at the end is accepted.
    EXPECT_EQ(line("oi 7 0 655360 0 -65536 9"), 0);
    EXPECT_EQ(o->duration, 0u);
    EXPECT_DOUBLE_EQ(o->dx, 10.0 / o->mass);
    EXPECT_DOUBLE_EQ(o->dz, -1.0 / o->mass);
    EXPECT_EQ(line("ot 7 0 131072 65536 65536"), 0);
    EXPECT_DOUBLE_EQ(o->dfacing, 2.0 / o->mass);
    EXPECT_EQ(line("oi 99 0 1 1 1"), 0);
}

TEST_F(Gprot, AnAvatarDescriptionCreatesTheAvatarWithoutAFile) {
    log_in();
    EXPECT_EQ(line("oc 12 0 0 1 avatar"), 0);
    Object* a = find_world_object(12, w);
    ASSERT_NE(a, nullptr);
    // The avatar shares the default avatar's pictures, and neither a cache file nor an "or" line
    // results from its description.
    EXPECT_EQ(a->pixmaps, w->default_avatar->pixmaps);
    EXPECT_TRUE(fs::is_empty(w->obj_dir));
    EXPECT_EQ(take_sent(), "");
    // Described again: still the one avatar.
    EXPECT_EQ(line("oc 12 0 0 1 avatar"), 0);
    EXPECT_EQ(find_world_object(12, w), a);
}

TEST_F(Gprot, ARoomDescriptionLandsInTheRoomCache) {
    log_in();
    uint32_t loaded = 0;
    // The hook writes to a local variable by reference, so it must be removed again before the
    // test returns.
    set_room_hooks({[&loaded](World*, uint32_t id) { loaded = id; }, nullptr});
    EXPECT_EQ(line("oc 5 0 0 1 room vertex 0 0|vertex 8 0|vertex 0 8"), 0);
    // In a room description the bars become line breaks in the cached file. Once the file is in
    // place the client reports it with "or 5", and the room goes to the room table, not among the
    // world's objects.
    EXPECT_EQ(read(fs::path(w->room_dir) / "5"), "vertex 0 0\nvertex 8 0\nvertex 0 8");
    EXPECT_FALSE(fs::exists(fs::path(w->room_dir) / "5.part"));
    EXPECT_EQ(take_sent(), "or 5\n");
    EXPECT_EQ(loaded, 5u);
    if (w->room_table) {
        EXPECT_NE(objTable_findObjectNum(w->room_table, 5), nullptr);
    }
    EXPECT_EQ(find_world_object(5, w), nullptr);
    set_room_hooks({});
}

TEST_F(Gprot, AnObjectDescriptionIsWrittenAndUsed) {
    log_in();
    EXPECT_EQ(line("oc 9 0 0 1 chair |0 nothing.gif"), 0);
    // Unlike in a room description, the bar reaches the file unchanged.
    EXPECT_EQ(read(fs::path(w->obj_dir) / "9"), "|0 nothing.gif");
    EXPECT_NE(objTable_findObjectNum(w->object_table, 9), nullptr);
    EXPECT_NE(find_world_object(9, w), nullptr);
}

// Numbers from 2^31 up must be named the same by the file's writer and its reader, or the
// server is told the description is cached while the object never gets its pictures.
TEST_F(Gprot, DescriptionsOfEveryNumberAreReadBackForTheirPictures) {
    log_in();
    {
        // A complete 2 by 2 picture: three bytes for each of four pixels make the 12 bytes. Its
        // width of 2 is what later shows that this file was loaded.
        std::ofstream f(fs::path(w->di_dir) / "a.ppm", std::ios::binary);
        f << "P6\n2 2\n255\n" << std::string(12, '\x50');
    }
    diTable_addFile(w->fetched_files, "a.ppm");
    // The numbers lie on both sides of the signed limit: read as a signed 32-bit value, 2147483648
    // would be named -2147483648 and its file would not be found.
    for (uint32_t number : {9u, 2147483647u, 2147483648u, 4294967295u}) {
        std::string oc = "oc " + std::to_string(number) + " 0 0 1 chair 0 a.ppm";
        EXPECT_EQ(line(oc.c_str()), 0) << number;
        EXPECT_TRUE(fs::exists(fs::path(w->obj_dir) / std::to_string(number))) << number;
        Object* o = find_world_object(number, w);
        ASSERT_NE(o, nullptr) << number;
        ASSERT_NE(o->pixmaps[0], nullptr) << number;
        EXPECT_NE(o->pixmaps[0], w->default_object->pixmaps[0]) << number;
        EXPECT_EQ(o->pixmaps[0]->width, 2) << number;
    }
}

TEST_F(Gprot, AFileThatCannotBeWrittenIsNotReported) {
    log_in();
    // With its directory gone the exit's file cannot be created. The command still returns 0, so
    // the missing "or 4" is the only sign to the server that nothing was cached.
    fs::remove_all(w->exit_dir);
    std::string trace;
    set_trace_observer([&trace](std::string_view t) { trace += t; });
    EXPECT_EQ(line("oc 4 0 0 1 exit wall 1 2"), 0);
    set_trace_observer(nullptr);
    EXPECT_NE(trace.find("Couldn't create object " + w->exit_dir + "/4.\n"), std::string::npos);
    EXPECT_EQ(take_sent(), "");
}

TEST_F(Gprot, DescriptionKindsWithoutAClientAction) {
    log_in();
    // The fourth argument selects the kind of description. Kind 1 needs a type word after it;
    // kinds 3 and 5 are accepted with 0, and the others tried here return 1. No object 3 may
    // appear from any of them.
    EXPECT_EQ(line("oc 3 0 0 1"), 1);    // no object type
    EXPECT_EQ(line("oc 3 0 0 1   "), 1); // nothing after the spaces either
    EXPECT_EQ(line("oc 3 0 0 2 90"), 1);
    EXPECT_EQ(line("oc 3 0 0 3 robo pw"), 0);
    EXPECT_EQ(line("oc 0 0 0 6 thing box"), 1);
    EXPECT_EQ(line("oc 0 0 0 5 gate x 4"), 0);
    EXPECT_EQ(line("oc 3 0 0 11 a tall box"), 1);
    EXPECT_EQ(line("oc 3 0 0 13 anything"), 1);
    EXPECT_EQ(line("oc 3 0 0 0"), 1);
    EXPECT_EQ(find_world_object(3, w), nullptr);
}

TEST_F(Gprot, TheFinalStateIsReportedOnlyWhileLoggedIn) {
    Object* me = find_world_object(1, w);
    object_set_position(me, 2, 3, 0);
    report_final_state(w);
    EXPECT_EQ(sent(), "");
    log_in();
    report_final_state(w);
    EXPECT_EQ(take_sent(), "oku 1 0 131072 196608 0 0 0 0 0 0 0 0\n");
}

TEST_F(Gprot, ALostConnectionLogsTheWorldOut) {
    log_in();
    std::string trace;
    set_trace_observer([&trace](std::string_view t) { trace += t; });
    // One serving pass has to notice the closed peer, log the world out and clear its connection.
    // The sends further down then run with a null connection and must simply do nothing.
    guard.peer->closed = true;
    net_serve_clients();
    set_trace_observer(nullptr);
    EXPECT_NE(trace.find("Lost the connection to world test\n"), std::string::npos);
    EXPECT_FALSE(w->logged_in);
    EXPECT_EQ(w->connection, nullptr);
    // Whatever the frame still sends goes nowhere.
    send_force_report(w, 5, find_world_object(1, w), 1, 0, 0, 0);
    send_negotiation(1, 4, w);
    report_final_state(w);
    EXPECT_EQ(moxgp_open_connections(), 0);
}

TEST(GprotTable, TheTenCommandsAreRegisteredOnce) {
    // The fixture calls this before its tests too, so the count also checks that registering again
    // adds no duplicates.
    gprot_init();
    EXPECT_EQ(command_table->count, 10);
    for (const char* word : {"pn", "os", "oku", "oi", "ot", "od", "oc", "st", "or", "ou"})
        EXPECT_NE(gprot_find_command(command_table, word), nullptr) << word;
    EXPECT_EQ(gprot_find_command(command_table, "oz"), nullptr);
    CommandTable* t = gprot_table_new();
    EXPECT_EQ(gprot_add_command(t, "pn", gprot_pn), 1);
    // Adding a word twice reports success both times, so only the lookup shows which handler was
    // kept. Removal does tell the difference: 1 when the word was there, 0 when it was not.
    EXPECT_EQ(gprot_add_command(t, "pn", gprot_os), 1);
    EXPECT_EQ(gprot_find_command(t, "pn"), gprot_pn); // the first registration stays
    EXPECT_EQ(gprot_remove_command(t, "pn"), 1);
    EXPECT_EQ(gprot_remove_command(t, "pn"), 0);
    gprot_table_delete(t);
}

TEST(GprotTable, OtherRolesParseButDoNothing) {
    NetWorld net("roles");
    World* w = net.world;
    GprotArgs argv{"1", "4"};
    // The arguments are checked before the role is considered: a valid offer gives 1 and changes
    // nothing, while an unreadable number still gives 4.
    EXPECT_EQ(gprot_pn(nullptr, 2, w, argv), 1);
    EXPECT_FALSE(w->logged_in);
    GprotArgs bad{"1", "x"};
    EXPECT_EQ(gprot_pn(nullptr, 2, w, bad), 4);
}

} // namespace

namespace {

// Over loopback TCP through the world list's own connect: a server that goes away leaves the
// world logged out, and going there again opens a new connection.
TEST(WorldConnection, ALostWorldConnectsAnew) {
    NetWorld net("reconnect");
    World* w = net.world;
    LineServer server;
    w->host = "127.0.0.1";
    w->port = server.port_text();
    w->character = "alice";
    w->password = Password("p@ss:wd");
    ASSERT_EQ(network_init(net.universe.home_path), 1);
    gprot_init();

    ASSERT_EQ(connect_world(&net.universe, w), 1);
    // The server's lines arrive over a real socket, so the test waits and lets libwww_check run
    // the client's side meanwhile, instead of expecting a result at once.
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 1; }, libwww_check));
    EXPECT_EQ(server.lines()[0], "connect alice p@ss:wd");
    // This offer ends in a carriage return and line feed, the later one in a line feed alone; both
    // must be understood.
    server.send("pn 1 4\r\n");
    ASSERT_TRUE(wait_until([&] { return w->logged_in; }, libwww_check));

    server.drop_client();
    ASSERT_TRUE(wait_until([&] { return w->connection == nullptr; }, libwww_check));
    EXPECT_FALSE(w->logged_in);
    EXPECT_EQ(server.connections(), 1);

    // The server keeps its lines across connections, so the second login is looked for from this
    // index on.
    size_t seen = server.lines().size(); // the first login and its "pn 1 4" answer
    ASSERT_EQ(connect_world(&net.universe, w), 1);
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == seen + 1; }, libwww_check));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.lines()[seen], "connect alice p@ss:wd");
    // The new connection's server has heard no offer yet: its own is answered, as the first
    // time, or it never takes the client as agreed.
    server.send("pn 1 4\n");
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == seen + 2; }, libwww_check));
    EXPECT_EQ(server.lines()[seen + 1], "pn 1 4");
    EXPECT_TRUE(w->logged_in);

    // The user's disconnect: final report, "st", and the socket closed.
    size_t before = server.lines().size();
    disconnect_world(w);
    // Waiting for the close, and only then copying the lines, lets both farewell lines arrive
    // first. The position report must come before "st".
    ASSERT_TRUE(wait_until([&] { return server.client_closed(); }, libwww_check));
    auto lines = server.lines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].rfind("oku 1 0 ", 0), 0u);
    EXPECT_EQ(lines[before + 1], "st");
    EXPECT_EQ(moxgp_open_connections(), 0);

    // These hooks are shared by the whole process and would otherwise remain set for tests that
    // run later, after this world is gone.
    set_world_connector({});
    set_room_hooks({});
    set_facing_loader({});
    set_texture_loader({});
    set_inventory_sender(nullptr);
    libwww_cleanup();
}

} // namespace
