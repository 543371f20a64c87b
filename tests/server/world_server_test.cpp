#include "world_server.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The network side, recorded: what each session was sent, which were closed, and the
// password checks asked for (answered by the test).
struct RecordingIo : ServerIo {
    std::map<SessionId, std::vector<std::string>> sent;
    std::set<SessionId> closed;
    std::vector<std::pair<SessionId, bool>> checks;
    std::set<SessionId> admitted;
    bool busy = false;          // refuse checks, as a full queue does
    std::set<std::string> soon; // lines sent as ones that may wait
    void send(SessionId id, std::string_view line) override { sent[id].emplace_back(line); }
    void send_soon(SessionId id, std::string_view line) override {
        soon.emplace(line);
        send(id, line);
    }
    void close(SessionId id) override { closed.insert(id); }
    bool check_password(SessionId id, Secret password, std::string hash) override {
        if (busy) return false;
        checks.emplace_back(id, verify_password(password, hash));
        return true;
    }
    void admit(SessionId id) override { admitted.insert(id); }
    std::vector<std::string> take(SessionId id) { return std::exchange(sent[id], {}); }
};

// A world of two rooms joined by exit 4 and a third on its own, a robot in room 2, and three
// accounts whose avatars are 1000 (with a drawing info), 1001 and 1002 (without).
struct ServerFixture : testing::Test {
    fs::path dir;
    WorldFiles world;
    RecordingIo io;
    double now = 1000;
    std::unique_ptr<WorldServer> server;
    std::vector<std::string> log;

    void SetUp() override {
        char name[] = "/tmp/moxzel-server-XXXXXX";
        dir = mkdtemp(name);
        fs::create_directories(dir / "rooms");
        fs::create_directories(dir / "exits");
        fs::create_directories(dir / "objects");
        std::ofstream(dir / "rooms/1") << "vertex 0 0\nexitwall 0 0 s [0] [4:h] 1 1 0 0\n";
        std::ofstream(dir / "rooms/2") << "vertex 5 5\n";
        std::ofstream(dir / "rooms/3") << "vertex 9 9\n";
        std::ofstream(dir / "exits/4") << "exit [2:v] [0] s 1 0 1 1 0 0\n";
        std::ofstream(dir / "objects/1000") << "0 ann.gif\n";
        std::ofstream(dir / "objects/700") << "0 robot.gif\n";
        std::string error;
        uint32_t avatar;
        ASSERT_EQ(add_account(dir, "ann", Secret("ann pw"), error, avatar), 0) << error;
        ASSERT_EQ(add_account(dir, "bob", Secret("bob"), error, avatar), 0) << error;
        ASSERT_EQ(add_account(dir, "cy", Secret("cy"), error, avatar), 0) << error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(read_world_files(dir, world, warnings, error)) << error;
        RobotEntry robot;
        robot.number = 700;
        robot.room = 2;
        robot.radius = 3;
        robot.speed = 1;
        server = std::make_unique<WorldServer>(world, std::vector<RobotEntry>{robot}, io,
                                               [this] { return now; });
        server->set_log([this](const std::string& text) { log.push_back(text); });
    }
    void TearDown() override { fs::remove_all(dir); }

    void lines(SessionId id, std::initializer_list<const char*> texts) {
        for (const char* t : texts)
            server->line(id, t);
        server->lines_done(id);
    }
    // Runs the password checks asked for so far.
    void answer_checks() {
        for (auto [id, ok] : std::exchange(io.checks, {}))
            server->login_checked(id, ok);
    }
    // A client logged in and agreed, with its first lines taken.
    void join(SessionId id, const char* login) {
        server->connected(id);
        lines(id, {login});
        answer_checks();
        ASSERT_EQ(io.take(id), std::vector<std::string>{"pn 1 4"});
        lines(id, {"pn 1 4"});
    }
    // What the session was sent, less the room and exit descriptions.
    std::vector<std::string> take_objects(SessionId id) {
        std::vector<std::string> kept;
        for (std::string& l : io.take(id))
            if (l.find(" 0 0 1 room") == std::string::npos &&
                l.find(" 0 0 1 exit") == std::string::npos)
                kept.push_back(std::move(l));
        return kept;
    }
    // The client asks for the room its avatar walks into.
    void walk_in(SessionId id, int room) {
        std::string line = "os " + std::to_string(room) + " 0";
        lines(id, {line.c_str()});
    }
};

TEST_F(ServerFixture, AWrongPasswordClosesTheConnection) {
    server->connected(1);
    lines(1, {"connect ann ann"});
    answer_checks();
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_TRUE(io.sent[1].empty());
    EXPECT_EQ(server->session_count(), 0u);
    for (const std::string& l : log)
        EXPECT_EQ(l.find("ann pw"), std::string::npos);
}

TEST_F(ServerFixture, UnknownNamesAndOtherFirstLinesAreRefused) {
    server->connected(1);
    lines(1, {"connect nobody ann pw"});
    answer_checks();
    EXPECT_TRUE(io.closed.count(1));
    server->connected(2);
    lines(2, {"pn 1 4"});
    EXPECT_TRUE(io.closed.count(2));
}

TEST_F(ServerFixture, AnAccountAddedDuringTheCheckIsNotOpenedByTheDecoy) {
    server->connected(1);
    lines(1, {"connect carol decoy"}); // checked against the decoy hash, which matches
    std::string error;
    uint32_t avatar;
    ASSERT_EQ(add_account(dir, "carol", Secret("hers"), error, avatar), 0) << error;
    server->connected(2);
    lines(2, {"connect carol hers"}); // rereads the accounts: carol exists now
    answer_checks();
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_FALSE(io.closed.count(2));
}

TEST_F(ServerFixture, APasswordWithSpacesIsTheRestOfTheLine) {
    server->connected(1);
    lines(1, {"connect ann ann pw", "pn 1 4"}); // the echo comes before the check is done
    answer_checks();
    EXPECT_FALSE(io.closed.count(1));
    // Offer, then the held echo is taken as agreement: the avatar's position is asked.
    EXPECT_EQ(io.take(1), (std::vector<std::string>{"pn 1 4", "oku 1 0"}));
}

TEST_F(ServerFixture, ARoomAskedForBeforeTheCheckIsDoneBringsItsRobotsAndAvatars) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    io.take(1);
    // Bob sends everything at once; the check answers after the read is done.
    server->connected(2);
    lines(2, {"connect bob bob", "pn 1 4", "os 2 0"});
    answer_checks();
    std::vector<std::string> sent = take_objects(2);
    for (const char* wanted :
         {"oc 700 0 0 1 robot 0 robot.gif|", "oc 1000 0 0 1 avatar 0 ann.gif|"})
        EXPECT_EQ(std::count(sent.begin(), sent.end(), wanted), 1) << wanted;
    EXPECT_EQ(take_objects(1), std::vector<std::string>{"oc 1001 0 0 1 avatar"});
}

TEST_F(ServerFixture, ALoginLineHoldingANulIsRefusedUnchecked) {
    // The check would see only "ann pw": the account's password, with anything after it.
    server->connected(1);
    server->line(1, std::string_view("connect ann ann pw\0anything", 27));
    server->lines_done(1);
    answer_checks();
    EXPECT_TRUE(io.closed.count(1));
    EXPECT_TRUE(io.sent[1].empty());
    EXPECT_TRUE(io.admitted.empty());
}

TEST_F(ServerFixture, OnlyACheckedLoginIsAdmitted) {
    server->connected(1);
    lines(1, {"connect ann ann pw"});
    EXPECT_TRUE(io.admitted.empty());
    answer_checks();
    EXPECT_EQ(io.admitted, std::set<SessionId>{1});
    // A check the network side cannot take closes the connection.
    io.busy = true;
    server->connected(2);
    lines(2, {"connect bob bob"});
    EXPECT_TRUE(io.closed.count(2));
    EXPECT_FALSE(io.admitted.count(2));
}

TEST_F(ServerFixture, TheLogTellsALeavingClientFromADroppedOne) {
    struct Case {
        std::vector<const char*> lines;
        const char* fault;
        std::string logged;
    };
    const Case cases[] = {
        {{"st"}, "", "bob left"},
        {{}, "", "bob left without saying st"},
        {{}, "its output queue is full", "bob dropped: its output queue is full"},
    };
    SessionId id = 10;
    for (const Case& c : cases) {
        join(++id, "connect bob bob");
        for (const char* l : c.lines)
            lines(id, {l});
        log.clear();
        server->disconnected(id, c.fault);
        EXPECT_EQ(log, std::vector<std::string>{c.logged});
    }
    // A connection that never logged in and just closes is not worth a line.
    server->connected(++id);
    log.clear();
    server->disconnected(id);
    EXPECT_TRUE(log.empty());
}

TEST_F(ServerFixture, ALoginThatNeverComesTimesOut) {
    server->connected(1);
    now += 29000;
    server->tick();
    EXPECT_FALSE(io.closed.count(1));
    now += 2000;
    server->tick();
    EXPECT_TRUE(io.closed.count(1));
}

TEST_F(ServerFixture, ACounterOfferWithinReachIsEchoedAndAgreed) {
    server->connected(1);
    lines(1, {"connect bob bob"});
    answer_checks();
    io.take(1);
    lines(1, {"pn 2 6"}); // beyond the server: it offers again
    EXPECT_EQ(io.take(1), std::vector<std::string>{"pn 1 4"});
    lines(1, {"pn 1 0"});
    EXPECT_EQ(io.take(1), (std::vector<std::string>{"pn 1 0", "oku 1 0"}));
}

TEST_F(ServerFixture, SubscribingSendsTheRoomAndItsExitsUntilTheClientHoldsThem) {
    join(1, "connect bob bob");
    io.take(1);
    lines(1, {"os 2 0"});
    std::vector<std::string> first = io.take(1);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], "oc 2 0 0 1 room vertex 5 5|");
    EXPECT_EQ(first[1], "oc 4 0 0 1 exit exit [2:v] [0] s 1 0 1 1 0 0|");
    // The robot of room 2 comes with the room, with its drawing info.
    EXPECT_EQ(first[2], "oc 700 0 0 1 robot 0 robot.gif|");
    // The client confirms what it wrote; a second subscription sends numbers only.
    lines(1, {"or 2", "or 4", "or 700", "os 2 0"});
    EXPECT_EQ(io.take(1), (std::vector<std::string>{"oc 2 0 0 1 room", "oc 4 0 0 1 exit"}));
    // Room 1 was never confirmed; exit 4 was.
    lines(1, {"os 1 0"});
    EXPECT_EQ(io.take(1), (std::vector<std::string>{"oc 1 0 0 1 room vertex 0 0|exitwall 0 0 s "
                                                    "[0] [4:h] 1 1 0 0|",
                                                    "oc 4 0 0 1 exit"}));
}

TEST_F(ServerFixture, AClientThatNeverConfirmsItsFilesHoldsLittleMemory) {
    join(1, "connect bob bob");
    // Each request sends room 2 and exit 4 again; what the server keeps for them stays small.
    auto ask = [&](int times) {
        for (int i = 0; i < times; ++i) {
            server->line(1, "os 2 0");
            if (i % 1000 == 0) io.take(1);
        }
        io.take(1);
    };
    ask(1000);
    size_t before = mallinfo2().uordblks;
    ask(200000);
    EXPECT_LT(mallinfo2().uordblks, before + (256u << 10));
}

TEST_F(ServerFixture, AnInventoryNumberIsTheObjectUnlessItConfirmsAFile) {
    // Bob's login inventory holds object 1000, so Ann's avatar reaches him without its
    // drawing info; a number confirming a file just sent would not have counted.
    join(2, "connect bob bob");
    lines(2, {"or 1000"});
    walk_in(2, 1);
    io.take(2);
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    EXPECT_EQ(io.take(2), std::vector<std::string>{"oc 1000 0 0 1 avatar"});
}

TEST_F(ServerFixture, TwoClientsSeeEachOtherArriveMoveAndLeave) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    io.take(1);
    join(2, "connect bob bob");
    EXPECT_TRUE(take_objects(1).empty()); // Bob stands nowhere yet
    walk_in(2, 1);
    // Bob's arrival is told to Ann; Ann is introduced to Bob with her drawing info.
    EXPECT_EQ(take_objects(1), std::vector<std::string>{"oc 1001 0 0 1 avatar"});
    EXPECT_EQ(take_objects(2),
              (std::vector<std::string>{"oku 1 0", "oc 1000 0 0 1 avatar 0 ann.gif|"}));

    // Ann answers the query; her own object 1 is avatar 1000 to Bob.
    lines(1, {"oku 1 0 65536 131072 0 3 0 0 0 0 0 0"});
    EXPECT_EQ(io.take(2), std::vector<std::string>{"oku 1000 0 65536 131072 0 3 0 0"});
    lines(1, {"oi 1 0 100 -200 0", "ot 1 0 7 0 0"});
    EXPECT_EQ(io.take(2), (std::vector<std::string>{"oi 1000 0 100 -200 0", "ot 1000 0 7 0 0"}));
    EXPECT_TRUE(io.take(1).empty());
    // While she moves, her client is asked where she is.
    now += 600;
    server->tick();
    EXPECT_EQ(io.take(1), std::vector<std::string>{"oku 1 0"});
    // Nobody moves another's object.
    lines(2, {"oku 1000 0 0 0 0 0 0 0", "oi 1000 0 1 1 1", "od 1000"});
    EXPECT_TRUE(io.take(1).empty());

    server->disconnected(1);
    EXPECT_EQ(io.take(2), std::vector<std::string>{"od 1000"});
}

TEST_F(ServerFixture, PushesLeaveAtOnceWhilePositionRefreshesMayWait) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    join(2, "connect bob bob");
    walk_in(2, 1);
    lines(1, {"oku 1 0 65536 131072 0 3 0 0 0 0 0 0", "oi 1 0 100 -200 0", "ot 1 0 7 0 0"});
    now += 600;
    server->tick();
    EXPECT_EQ(io.soon, (std::set<std::string>{"oku 1 0", "oku 1000 0 65536 131072 0 3 0 0"}));
}

TEST_F(ServerFixture, ALateComerGetsThePositionsKnown) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    lines(1, {"oku 1 0 65536 0 0 0 0 0 0 0 0 0"});
    join(2, "connect bob bob");
    walk_in(2, 1);
    EXPECT_EQ(take_objects(2),
              (std::vector<std::string>{"oku 1 0", "oc 1000 0 0 1 avatar 0 ann.gif|",
                                        "oku 1000 0 65536 0 0 0 0 0"}));
}

TEST_F(ServerFixture, PushesReachTheRoomAndTheRoomsJoinedToItOnly) {
    // Ann in room 1; Bob in room 2, joined to it by exit 4; Cy in room 3, on its own.
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    join(2, "connect bob bob");
    walk_in(2, 2);
    join(3, "connect cy cy");
    walk_in(3, 3);
    for (SessionId id : {1, 2, 3})
        take_objects(id);
    lines(1, {"oku 1 0 65536 0 0 0 0 0 0 0 0 0", "oi 1 0 5 0 0", "ot 1 0 6 0 0"});
    EXPECT_EQ(io.take(2), (std::vector<std::string>{"oku 1000 0 65536 0 0 0 0 0", "oi 1000 0 5 0 0",
                                                    "ot 1000 0 6 0 0"}));
    EXPECT_TRUE(io.take(3).empty());
    lines(3, {"oi 1 0 1 0 0", "oku 1 0 0 0 0 0 0 0 0 0 0 0"});
    EXPECT_TRUE(io.take(1).empty());
    EXPECT_TRUE(io.take(2).empty());
}

TEST_F(ServerFixture, WalkingInTellsOfTheAvatarsThereAndWalkingAwayTakesThemAway) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    lines(1, {"oku 1 0 65536 0 0 0 0 0 0 0 0 0"});
    io.take(1);
    join(2, "connect bob bob");
    walk_in(2, 3);
    EXPECT_EQ(take_objects(2), std::vector<std::string>{"oku 1 0"}); // nobody near room 3
    EXPECT_TRUE(take_objects(1).empty());
    walk_in(2, 1);
    EXPECT_EQ(take_objects(2), (std::vector<std::string>{"oc 1000 0 0 1 avatar 0 ann.gif|",
                                                         "oku 1000 0 65536 0 0 0 0 0"}));
    EXPECT_EQ(take_objects(1), std::vector<std::string>{"oc 1001 0 0 1 avatar"});
    walk_in(2, 3);
    EXPECT_EQ(take_objects(2), std::vector<std::string>{"od 1000"});
    EXPECT_EQ(take_objects(1), std::vector<std::string>{"od 1001"});
    // Only an avatar that is gone from sight is taken away once: leaving says nothing more.
    server->disconnected(2);
    EXPECT_TRUE(io.take(1).empty());
}

TEST_F(ServerFixture, StopAndASecondLoginRemoveTheAvatar) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    join(2, "connect bob bob");
    walk_in(2, 1);
    io.take(1);
    lines(2, {"st"});
    EXPECT_EQ(io.take(1), std::vector<std::string>{"od 1001"});
    io.take(2);
    join(3, "connect ann ann pw"); // the earlier connection of ann goes
    EXPECT_TRUE(io.closed.count(1));
}

TEST_F(ServerFixture, AnAvatarNumberStillInUseIsNotTakenByAnotherAccount) {
    // Ann is online when her account goes from the file and dana gets her avatar number.
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    join(2, "connect bob bob");
    walk_in(2, 1);
    AccountBook book;
    std::string error;
    ASSERT_TRUE(read_accounts(world.accounts, book, error)) << error;
    book.accounts.erase(book.accounts.begin());
    ASSERT_EQ(book.set("dana", hash_password(Secret("dana")), {}).avatar, 1000u);
    ASSERT_TRUE(write_accounts(world.accounts, book, error)) << error;
    server->connected(3);
    lines(3, {"connect dana dana"});
    answer_checks();
    EXPECT_TRUE(io.closed.count(3));
    EXPECT_FALSE(io.closed.count(1));
    // Had dana come in as 1000 too, her leaving would have taken Ann away from Bob.
    lines(3, {"pn 1 4"});
    walk_in(3, 1);
    io.take(2);
    server->disconnected(3);
    EXPECT_TRUE(io.take(2).empty());
}

TEST_F(ServerFixture, AMovingAvatarIsAskedWhereItIsThreeTimesAfterItsLastPush) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    join(2, "connect bob bob");
    walk_in(2, 1);
    join(3, "connect cy cy");
    walk_in(3, 1);
    for (SessionId id : {1, 2, 3})
        io.take(id);
    lines(1, {"oi 1 0 100 0 0"});
    lines(2, {"oi 1 0 100 0 0"});
    lines(3, {"oi 1 0 100 0 0"});
    io.take(3);
    server->disconnected(3); // leaves with its queries due
    auto queries = [&](SessionId id) {
        std::vector<std::string> sent = io.take(id);
        return std::count(sent.begin(), sent.end(), "oku 1 0");
    };
    // Bob stops after the first query; Ann goes on to the third and is then left alone.
    const long expected[][2] = {{0, 0}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {0, 0}};
    for (const auto& counts : expected) {
        EXPECT_EQ(queries(1), counts[0]) << "at " << now;
        EXPECT_EQ(queries(2), counts[1]) << "at " << now;
        if (now == 1500) lines(2, {"st"});
        now += 500;
        server->tick();
    }
    EXPECT_TRUE(io.take(3).empty());
    // A push after the queries ended starts them again.
    lines(1, {"oi 1 0 100 0 0"});
    now += 500;
    server->tick();
    EXPECT_EQ(queries(1), 1);
}

TEST_F(ServerFixture, RobotsWalkInWholeSecondsWithinTheirRadius) {
    join(1, "connect bob bob");
    lines(1, {"os 2 0"});
    io.take(1);
    for (int step = 0; step < 40; ++step) {
        now += 500;
        server->tick();
    }
    std::vector<std::string> legs;
    for (const std::string& l : io.take(1))
        if (l.rfind("oku 700 ", 0) == 0) legs.push_back(l);
    ASSERT_GE(legs.size(), 3u);
    for (const std::string& l : legs) {
        std::vector<std::string> w;
        std::istringstream in(l);
        for (std::string s; in >> s;)
            w.push_back(s);
        ASSERT_EQ(w.size(), 13u) << l; // "oku", object, time and all ten values
        double x = std::stod(w[3]) / 65536, y = std::stod(w[4]) / 65536;
        EXPECT_LE(std::hypot(x, y), 3.0 + 1e-3) << l;
        EXPECT_GE(std::stoi(w[12]), 1) << l;
    }
    // A client that never subscribed to room 2 hears nothing of the robot.
    join(2, "connect ann ann pw");
    now += 5000;
    server->tick();
    for (const std::string& l : io.take(2))
        EXPECT_EQ(l.find(" 700 "), std::string::npos) << l;
}

} // namespace

namespace {

// The world with start spots in room 1; the server is made again to read them.
struct StartsFixture : ServerFixture {
    void SetUp() override {
        ServerFixture::SetUp();
        std::ofstream(dir / "starts") << "# room x y facing\n1 0 2 0\n1 0 -2 1.5\n";
        std::vector<std::string> warnings;
        std::string error;
        world = WorldFiles{};
        ASSERT_TRUE(read_world_files(dir, world, warnings, error)) << error;
        ASSERT_TRUE(warnings.empty());
        server = std::make_unique<WorldServer>(world, std::vector<RobotEntry>{}, io,
                                               [this] { return now; });
    }
    // What a session was told of its own avatar.
    std::vector<std::string> own_placements(SessionId id) {
        std::vector<std::string> kept;
        for (std::string& l : take_objects(id))
            if (l.rfind("oku 1 0 ", 0) == 0) kept.push_back(std::move(l));
        return kept;
    }
};

TEST_F(StartsFixture, UsersStartingByNameAreSpreadOverTheStartSpots) {
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    lines(1, {"oku 1 0 0 0 0 0 0 0 0 0 0 0"});
    EXPECT_EQ(own_placements(1), std::vector<std::string>{"oku 1 0 0 131072 0 0 0 0"});

    join(2, "connect bob bob");
    walk_in(2, 1);
    take_objects(1);
    lines(2, {"oku 1 0 0 0 0 0 0 0 0 0 0 0"});
    EXPECT_EQ(own_placements(2), std::vector<std::string>{"oku 1 0 0 -131072 0 98304 0 0"});
    EXPECT_EQ(take_objects(1), std::vector<std::string>{"oku 1001 0 0 -131072 0 98304 0 0"});
}

TEST_F(StartsFixture, AnAvatarWithAPlaceOrInARoomWithoutSpotsKeepsIt) {
    // A reconnecting client reports where it stands: it stays there.
    join(1, "connect ann ann pw");
    walk_in(1, 1);
    lines(1, {"oku 1 0 327680 0 0 0 0 0 0 0 0 0"});
    EXPECT_TRUE(own_placements(1).empty());
    // Only the first report of a login counts as a start.
    lines(1, {"oku 1 0 0 0 0 0 0 0 0 0 0 0"});
    EXPECT_TRUE(own_placements(1).empty());
    join(2, "connect bob bob");
    walk_in(2, 3);
    lines(2, {"oku 1 0 0 0 0 0 0 0 0 0 0 0"});
    EXPECT_TRUE(own_placements(2).empty());
}

TEST(StartSpots, BadLinesAreLeftOutWithAWarning) {
    std::vector<std::string> warnings;
    std::vector<StartSpot> spots = read_start_spots(
        "# comment\n\n1 0.5 -2\n0 1 1\n2 x 1\n2 1\n2 1 2 3 4\n2 40000 0\n3 1 1 -0.5\n", "starts",
        warnings);
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].room, 1u);
    EXPECT_EQ(spots[0].x, 32768);
    EXPECT_EQ(spots[0].y, -131072);
    EXPECT_EQ(spots[1].facing, -32768);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(warnings[0], "starts line 4: \"ROOM X Y [FACING]\" expected; left out");
}

TEST(RobotLegs, AVerySlowRobotStillWalksItsDiscAtItsSpeed) {
    // Legs of more seconds than 32 bits count.
    for (double speed : {1e-9, 1e-320}) {
        RobotEntry entry;
        entry.number = 500;
        entry.room = 1;
        entry.radius = 4;
        entry.speed = speed;
        std::mt19937 random(1);
        Robot r = make_robot(entry, 0);
        for (int leg = 0; leg < 20; ++leg) {
            double now = r.next_leg;
            double x = r.x_at(now), y = r.y_at(now);
            start_leg(r, now, random);
            ASSERT_GE(r.leg_seconds, 1u) << speed;
            double end = now + r.leg_seconds * 1000.0;
            double distance = std::hypot(r.x_at(end) - x, r.y_at(end) - y);
            ASSERT_LE(std::hypot(r.x_at(end), r.y_at(end)), 4 + 1e-9) << speed;
            if (r.leg_seconds < UINT32_MAX) {
                ASSERT_LE(distance / r.leg_seconds, 1.5 * speed);
            }
        }
    }
}

} // namespace
