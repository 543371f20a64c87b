/*
 * Builds universes from configuration and definition files in a temporary installation directory,
 * then checks the world list, the moves of the current world and what is asked of the network. A
 * case writes its definition files before it calls make, because the worlds named in the
 * configuration are loaded while the universe is being made. After that, steps, entries and
 * connections work on u->worlds and u->current, and a world's empty flag decides whether it can be
 * stepped to or entered. Many cases compare the whole trace text, so the wording and order of
 * messages matter. The network cases install a recording connector and take it out again at their
 * end.
 */
#include "world/universe.h"

#include "image/texture.h"
#include "world/world.h"
#include "world_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace world_test;

// An installation directory: a home with its default files, definition files and a
// configuration file written by each case.
class UniverseTest : public ::testing::Test {
  protected:
    // The home directory has to be there before make runs: without a default texture the universe
    // ends the process instead of returning.
    void SetUp() override { make_home_directory(dir / "home"); }

    // The file name is the world's name, which is how an "addworld" line finds its definition.
    void define(const std::string& name, const std::string& text) { write_file(dir / name, text); }
    // The empty second argument leaves the choice of configuration to the default, .moxzelrc in
    // the installation directory. The result may be null, and some cases expect just that.
    Universe* make(const std::string& config) {
        write_file(dir / ".moxzelrc", config);
        return kept(new_universe_in(dir.path(), ""));
    }
    // The names of the world list from head to tail.
    static std::vector<std::string> names(Universe* u) {
        std::vector<std::string> out;
        for (auto* n = u->worlds->head; n; n = n->next)
            out.push_back(n->data->name);
        return out;
    }
    // Clears empty by hand, since no world file is read here and an empty world would be skipped
    // by next_world and previous_world. attach_world both puts home at the head of the list and
    // makes it current.
    static World* attach_home(Universe* u) {
        World* home = kept(new_world("home", "", u, false));
        home->empty = false;
        attach_world(u, home);
        return home;
    }

    TempDir dir;
    TraceCapture trace;
};

TEST_F(UniverseTest, PathsAndDefaults) {
    Universe* u = make("");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->install_dir, dir.path());
    EXPECT_EQ(u->home_path, dir / "home");
    EXPECT_NE(u->default_floor_texture, nullptr);
    EXPECT_NE(u->default_ceiling_texture, nullptr);
    EXPECT_NE(u->default_wall_texture, nullptr);
    ASSERT_NE(u->blank_texture, nullptr);
    EXPECT_EQ(u->blank_texture->width, 16);
    EXPECT_EQ(u->blank_texture->height, 16);
    for (int i = 0; i < 16 * 16; ++i)
        ASSERT_EQ(u->blank_texture->pixels[i], 255) << i;
    EXPECT_EQ(u->worlds->count, 0);
    EXPECT_EQ(u->current, nullptr);
}

TEST_F(UniverseTest, ListOrderIsHomeThenTheWorldsInReverse) {
    for (const char* n : {"a", "b", "c"})
        define(n, std::string("host ") + n + " port 1\n");
    Universe* u = make("addworld a\naddworld b\naddworld c\n");
    ASSERT_NE(u, nullptr);
    World* home = attach_home(u);
    // A new world goes in at the head, so the last one added stands first; home is attached after
    // all three and leads the list.
    EXPECT_EQ(names(u), (std::vector<std::string>{"home", "c", "b", "a"}));
    EXPECT_EQ(u->current, home);

    // Every remote world still waits for its first room: n and p keep the home world.
    next_world(u);
    EXPECT_EQ(u->current, home);
    previous_world(u);
    EXPECT_EQ(u->current, home);

    // Clearing the flag by hand stands for the arrival of the first room.
    find_world(u, "b")->empty = false;
    next_world(u);
    EXPECT_EQ(u->current->name, "b") << "c is skipped while empty";
    next_world(u);
    EXPECT_EQ(u->current, home) << "past the tail, on to the head";
    previous_world(u);
    EXPECT_EQ(u->current->name, "b") << "back from the head wraps to the tail";
    // From b the step passes a, which is still empty, and wraps round to home. The step after that
    // stops at c, which is no longer skipped.
    find_world(u, "c")->empty = false;
    next_world(u);
    EXPECT_EQ(u->current, home);
    next_world(u);
    EXPECT_EQ(u->current->name, "c");
    EXPECT_EQ(trace.text, "") << "neither command writes a line";
}

// A session begun in a remote world (-c) reads the home world only when n or p needs it,
// once, and adds it without leaving the world the user is in.
TEST_F(UniverseTest, NAndPReadTheHomeWorldWhenTheyFirstNeedIt) {
    define("a", "host a port 1\n");
    Universe* u = make("addworld a\n");
    ASSERT_NE(u, nullptr);
    World* a = find_world(u, "a");
    a->empty = false;
    int reads = 0;
    u->home_loader = [&reads](Universe* universe) {
        ++reads;
        World* home = kept(new_world("home", "", universe, false));
        home->empty = false;
        // add_world lists home at the head but leaves a current. The step in next_world then runs
        // from a past the tail to home; had home been made current here, the same step would have
        // ended at a.
        add_world(universe, home);
        return home;
    };
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(u->current, a);
    next_world(u);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(u->current->name, "home");
    EXPECT_EQ(names(u), (std::vector<std::string>{"home", "a"}));
    previous_world(u);
    EXPECT_EQ(u->current, a);
    // By now home is in the list, so asking for it again finds that world and the loader is not
    // run a second time.
    EXPECT_EQ(home_world(u), find_world(u, "home"));
    EXPECT_EQ(reads, 1);
}

TEST_F(UniverseTest, AHomeWorldThatCannotBeReadIsAskedForOnce) {
    Universe* u = make("");
    int reads = 0;
    u->home_loader = [&reads](Universe*) {
        ++reads;
        return static_cast<World*>(nullptr);
    };
    EXPECT_EQ(home_world(u), nullptr);
    EXPECT_EQ(home_world(u), nullptr);
    // The attempt is remembered even though it gave no world, so a home that cannot be read is not
    // tried again at each request.
    EXPECT_EQ(reads, 1);
}

TEST_F(UniverseTest, StepsOutsideTheListChangeNothing) {
    Universe* u = make("");
    attach_home(u)->empty = false;
    World stray;
    // stray is not in the list, so there is no place to step from. Home could be entered, which
    // shows that the step does not fall back to the head.
    u->current = &stray;
    next_world(u);
    EXPECT_EQ(u->current, &stray);
}

TEST_F(UniverseTest, DefinitionWithHostAndPortOnly) {
    define("plain", "host 127.0.0.1 port 4000\n");
    Universe* u = make("addworld plain\n");
    World* w = find_world(u, "plain");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->remote);
    EXPECT_TRUE(w->empty);
    EXPECT_EQ(w->host, "127.0.0.1");
    EXPECT_EQ(w->port, "4000");
    EXPECT_EQ(w->mirrors[0], "") << "no url_base_a: an empty mirror base";
    EXPECT_EQ(w->character, "");
    EXPECT_TRUE(w->password.empty());
    EXPECT_EQ(w->cache_name, "127.0.0.1_4000");
    // Loading the definition already makes the cache directories, before there is any connection.
    EXPECT_TRUE(fs::is_directory(dir / "home/127.0.0.1_4000/room"));
    EXPECT_EQ(find_world_by_key(u, "127.0.0.1_4000"), w);
}

TEST_F(UniverseTest, ProxyNamesTheCacheButNotTheKey) {
    define("far", "host far.example port 4000 proxy_host 127.0.0.1 proxy_port 8080\n"
                  "character Alice password s3cret url_base_a http://127.0.0.1:9/m\n");
    Universe* u = make("addworld far\n");
    World* w = find_world(u, "far");
    ASSERT_NE(w, nullptr);
    // The cache is named after the address that is really connected to, here the proxy's, while
    // the key keeps the world's own host and port. Looking a world up by its cache name therefore
    // fails when a proxy is set.
    EXPECT_EQ(w->cache_name, "127.0.0.1_8080");
    EXPECT_EQ(w->di_dir, dir / "home/127.0.0.1_8080/di");
    EXPECT_EQ(world_key(w), "far.example_4000");
    EXPECT_EQ(find_world_by_key(u, "far.example_4000"), w);
    EXPECT_EQ(find_world_by_key(u, "127.0.0.1_8080"), nullptr);
    EXPECT_EQ(w->proxy_host, "127.0.0.1");
    EXPECT_EQ(w->character, "Alice");
    EXPECT_EQ(w->password.reveal(), "s3cret");
    EXPECT_EQ(w->mirrors[0], "http://127.0.0.1:9/m");
    EXPECT_EQ(trace.text, "handle_server: http://127.0.0.1:9/m\n");
}

TEST_F(UniverseTest, HomeWorldKeyIsEmpty) {
    Universe* u = make("");
    World* home = attach_home(u);
    EXPECT_EQ(world_key(home), "");
    // The home world has no host or port to make a key from, so the empty key is the one that
    // finds it.
    EXPECT_EQ(find_world_by_key(u, ""), home);
}

TEST_F(UniverseTest, LogFileAndUnknownWordsAreSilent) {
    Universe* u = make("log_file wwwlib.log\nshow_fps yes\n");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(trace.text, "");
}

TEST_F(UniverseTest, WorldsThatCannotBeLoaded) {
    define("nohost", "port 4000\ncharacter x\n");
    // The cache directory of host "bad" with port 1 would be home/bad_1; a plain file of that name
    // keeps it from being made.
    write_file(dir / "home/bad_1", "a file where a cache directory belongs");
    define("badcache", "host bad port 1\n");
    Universe* u = make("addworld missing\naddworld nohost\naddworld badcache\n");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->worlds->count, 0);
    // A world that fails is reported and passed over, and the universe is still made. The
    // particular reason comes before the general line, and the cache message has no line feed, so
    // the next text follows right after its full stop.
    EXPECT_EQ(trace.text, "Couldn't load world missing\n"
                          "Couldn't find host or port in nohost\n"
                          "Couldn't load world nohost\n"
                          "Couldn't find or create world cache directory '" +
                              (dir / "home/bad_1") + "'.Couldn't load world badcache\n");
}

TEST_F(UniverseTest, TwoWorldsOfTheSameName) {
    define("twin", "host 127.0.0.1 port 1\n");
    Universe* u = make("addworld twin\naddworld twin\n");
    ASSERT_EQ(u->worlds->count, 2);
    EXPECT_EQ(find_world(u, "twin"), u->worlds->head->data) << "the later one, nearer the head";
    EXPECT_EQ(find_world(u, "nobody"), nullptr);
}

TEST_F(UniverseTest, MoxzelHomeReplacesTheHomePath) {
    make_home_directory(dir / "elsewhere");
    define("w", "host h port 2\n");
    Universe* u = make("moxzel_home " + (dir / "elsewhere") + "\naddworld w\n");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->home_path, dir / "elsewhere");
    // The cache directory lands under the new home, which the configuration names ahead of the
    // addworld line.
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere/h_2/di"));
}

TEST_F(UniverseTest, ConfigurationNamedOnTheCommandLine) {
    define("other.rc", "moxzel_home " + (dir / "home") + "\n");
    define("w", "host h port 3\n");
    define("with_w.rc", "addworld w\n");
    // No .moxzelrc is written in this case, so w can come only from the file named in the second
    // argument.
    Universe* u = kept(new_universe_in(dir.path(), "with_w.rc"));
    ASSERT_NE(u, nullptr);
    EXPECT_NE(find_world(u, "w"), nullptr);
}

TEST_F(UniverseTest, MissingInstallationDirectoryFails) {
    EXPECT_EQ(new_universe_in(dir / "absent", ""), nullptr);
}

TEST_F(UniverseTest, MissingDefaultTextureIsFatal) {
    fs::remove(dir / "home/default_ceiling_texture");
    // The call runs in a child process, so its exit with code 1 does not end the test program; the
    // pattern is matched against what the child writes to stderr.
    EXPECT_EXIT(make(""), ::testing::ExitedWithCode(1),
                "Default objects and textures must exist in .*/home\\.");
}

TEST_F(UniverseTest, HomeThatCannotBeMadeFails) {
    fs::remove_all(dir / "home");
    // With a plain file in its place the directory can be neither found nor made. This is reported
    // by a null result, unlike a missing texture, which ends the process.
    write_file(dir / "home", "not a directory");
    EXPECT_EQ(make(""), nullptr);
    EXPECT_EQ(trace.text, "Couldn't find or create moxzel directory '" + (dir / "home") + "'.");
}

TEST_F(UniverseTest, EnterWorldNeedsGeometry) {
    define("w", "host h port 5\n");
    Universe* u = make("addworld w\n");
    World* home = attach_home(u);
    World* w = find_world(u, "w");
    u->pending_world = w;
    u->pending_room = 3;
    // A refused entry must leave both the current world and the pending request as they were, so
    // that it can be tried again once the geometry is there. Success clears the pending world and
    // room together.
    EXPECT_EQ(enter_world(w, u), 0);
    EXPECT_EQ(u->current, home);
    EXPECT_EQ(u->pending_world, w);
    w->empty = false;
    EXPECT_EQ(enter_world(w, u), 1);
    EXPECT_EQ(u->current, w);
    EXPECT_EQ(u->pending_world, nullptr);
    EXPECT_EQ(u->pending_room, 0);
    EXPECT_EQ(trace.text, "entering world w\n");
}

// A connector that records what the world list asks of the network.
struct FakeNet {
    std::vector<std::string> calls;
    bool open_ok = true, login_ok = true;
    // A made-up address that is only handed round and compared; nothing in the fake reads through
    // it.
    GraphicsConnection* conn = reinterpret_cast<GraphicsConnection*>(0x1000);
    // The callbacks hold this, so the FakeNet must live as long as the connector is installed.
    // They are matched by position: open, login, goodbye, close, release.
    WorldConnector connector() {
        return {[this](World*, const std::string& host, const std::string& port) {
                    calls.push_back("open " + host + ":" + port);
                    return open_ok ? conn : nullptr;
                },
                [this](GraphicsConnection*, const std::string& character, const Password&) {
                    calls.push_back("login " + character);
                    return login_ok ? 1 : 0;
                },
                [this](World* w) { calls.push_back("goodbye " + w->name); },
                [this](GraphicsConnection*) { calls.push_back("close"); },
                [this](GraphicsConnection*) { calls.push_back("release"); }};
    }
};

TEST_F(UniverseTest, ConnectAndDisconnect) {
    define("direct", "host h port 6 character bob\n");
    define("proxied", "host h port 7 proxy_host p proxy_port 8\n");
    Universe* u = make("addworld direct\naddworld proxied\n");
    World* home = attach_home(u);
    FakeNet net;
    set_world_connector(net.connector());

    EXPECT_EQ(connect_world(u, home), 0) << "no host, no connection";
    EXPECT_EQ(connect_world(u, find_world(u, "direct")), 1);
    EXPECT_EQ(find_world(u, "direct")->connection, net.conn);
    EXPECT_EQ(connect_world(u, find_world(u, "proxied")), 1);
    // The proxied world opens p:8 and not its own h:7, and a definition without a character logs
    // in with an empty name.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"open h:6", "login bob", "open p:8", "login "}));

    // Set by hand: a login that returns 1 leaves a connection on the world but does not mark it as
    // logged in.
    find_world(u, "direct")->logged_in = true;
    EXPECT_EQ(connect_world(u, find_world(u, "direct")), 0) << "already logged in";
    net.calls.clear();
    disconnect_all(u);
    // The proxied world holds a connection too but was never marked as logged in, so no call is
    // made for it. For direct the farewell goes out before the close, and the release comes last.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"goodbye direct", "close", "release"}));
    EXPECT_FALSE(find_world(u, "direct")->logged_in);
    EXPECT_EQ(find_world(u, "direct")->connection, nullptr);

    net.login_ok = false;
    net.calls.clear();
    World* p = find_world(u, "proxied");
    // A world that still holds a connection is not opened again, so it is cleared to let the
    // failing login be reached.
    p->connection = nullptr;
    EXPECT_EQ(connect_world(u, p), 0);
    // After a refused login the connection is released with neither goodbye nor close, and the
    // world is left without one.
    EXPECT_EQ(net.calls, (std::vector<std::string>{"open p:8", "login ", "release"}));
    EXPECT_EQ(p->connection, nullptr);
    set_world_connector({});
}

// Asked again while its login is still under way (a door walked into twice), a world keeps
// the connection it has rather than opening a second one over it.
TEST_F(UniverseTest, AConnectionUnderWayIsNotOpenedAgain) {
    define("direct", "host h port 6 character bob\n");
    Universe* u = make("addworld direct\n");
    World* w = find_world(u, "direct");
    FakeNet net;
    set_world_connector(net.connector());
    EXPECT_EQ(connect_world(u, w), 1);
    GraphicsConnection* first = w->connection;
    // A second open would hand out this other address, so overwriting the first connection could
    // not go unnoticed.
    net.conn = reinterpret_cast<GraphicsConnection*>(0x2000);
    EXPECT_EQ(connect_world(u, w), 0);
    EXPECT_EQ(w->connection, first);
    EXPECT_EQ(net.calls, (std::vector<std::string>{"open h:6", "login bob"}));
    set_world_connector({});
}

} // namespace
