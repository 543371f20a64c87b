// Faults from peers over real loopback sockets: world servers that misbehave on a logged-in
// world, mirrors that fail a texture fetch, and a cache that cannot be written. In each case
// the per-frame pass keeps returning, the fault is traced once, and the cache holds no part
// of a file.
#include "base/lifetime.h"
#include "image/texture.h"
#include "net/gprot.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "net/oc_data.h"
#include "objects/drawing_info.h"
#include "support/count_of.h"
#include "support/loopback_server.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"
#include "world/world_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace world_test;
namespace fs = std::filesystem;

namespace {

// Files in dir (recursively) whose names end in suffix, or all files when suffix is empty.
std::vector<std::string> files_in(const std::string& dir, const std::string& suffix = "") {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
        if (e.is_regular_file() && e.path().string().ends_with(suffix))
            found.push_back(e.path().filename().string());
    return found;
}

// A peer that answers every connection with fixed bytes: it reads the request first when
// read_request is set (an HTTP server), writes answer, and then closes or holds the
// connection without reading another byte until it is destroyed.
class CannedServer {
  public:
    CannedServer(std::string answer, bool read_request, bool close_after)
        : answer_(std::move(answer)), read_request_(read_request), close_after_(close_after) {
        listen_fd_ = listen_loopback(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~CannedServer() {
        stop_ = true;
        thread_.join();
        for (int fd : held_)
            close(fd);
        close(listen_fd_);
    }
    std::string port_text() const { return std::to_string(port_); }
    std::string base_url() const { return "http://127.0.0.1:" + port_text(); }
    int connections() const { return accepted_; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            if (read_request_) {
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
                    pollfd q{fd, POLLIN, 0};
                    if (poll(&q, 1, 20) <= 0) continue;
                    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<size_t>(n));
                }
            }
            (void)!::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            if (close_after_)
                close(fd);
            else
                held_.push_back(fd);
        }
    }
    std::string answer_;
    bool read_request_;
    bool close_after_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

// A home directory with the defaults, the network's start-up seams in place, and one remote
// world whose cache lies under the home. The trace is collected from the start.
class PeerFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        make_home_directory(dir.path());
        universe.home_path = dir.path();
        load_default_textures(&universe);
        ASSERT_EQ(loadurl_init(&universe), 1);
        ASSERT_EQ(network_init(universe.home_path), 1);
        gprot_init();
        world = new_world("plaza", "127.0.0.1_4000", &universe, true);
        ASSERT_NE(world, nullptr);
        world->empty = false;
        for (const void* record : {static_cast<const void*>(universe.pending_loads),
                                   static_cast<const void*>(universe.failed_loads),
                                   static_cast<const void*>(universe.default_floor_texture),
                                   static_cast<const void*>(universe.default_ceiling_texture),
                                   static_cast<const void*>(universe.default_wall_texture)})
            keep_for_process(record);
    }
    void TearDown() override {
        if (world->connection) {
            graphics_close(world->connection);
            graphics_free(world->connection);
            world->connection = nullptr;
        }
        EXPECT_TRUE(wait_until(
            [] { return loadurl_loads_in_progress() == 0 && moxgp_open_connections() == 0; },
            libwww_check));
        set_texture_loader({});
        set_facing_loader({});
        libwww_cleanup();
    }

    // Connects the world to port with the client's own callbacks; true once logged in.
    bool connect_and_log_in(const std::string& port, const std::function<void()>& greet) {
        world->connection = opensock("127.0.0.1", port.c_str(), world_line_callback,
                                     world_login_callback, world, world_lost_callback);
        if (!world->connection || graphics_connect(world->connection, "alice", Password("pw")) != 1)
            return false;
        greet();
        return wait_until([this] { return world->logged_in; }, libwww_check);
    }
    // Passes of the frame until cond holds; every one of them must return.
    bool frames_until(const std::function<bool()>& cond) { return wait_until(cond, libwww_check); }

    TempDir dir;
    Universe universe{};
    World* world = nullptr;
    TraceCapture trace;
};

// --- World servers ---------------------------------------------------------------------------

TEST_F(PeerFaults, AServerClosingInMidLineLogsTheWorldOutOnceAndDropsThePartialLine) {
    LineServer server;
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
    Object* o = new_world_object(world, 7);
    server.send("oku 7 0 65536 131072 0\noku 7 0 655360 655");
    ASSERT_TRUE(frames_until([&] { return o->x == 1.0; }));
    server.drop_client();
    ASSERT_TRUE(frames_until([&] { return world->connection == nullptr; }));
    for (int i = 0; i < 50; ++i)
        libwww_check();
    EXPECT_EQ(count_of(trace.text, "Lost the connection to world plaza\n"), 1) << trace.text;
    EXPECT_FALSE(world->logged_in);
    EXPECT_EQ(o->x, 1.0); // the unfinished line was never carried out
    EXPECT_EQ(moxgp_open_connections(), 0);
    // Going there again connects anew.
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
}

TEST_F(PeerFaults, AOneMegabyteLineIsDroppedAndTheConnectionCarriesOn) {
    LineServer server;
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
    Object* o = new_world_object(world, 7);
    server.send(std::string(1 << 20, 'x') + "\n");
    server.send("oku 7 0 196608 0 0\n");
    ASSERT_TRUE(frames_until([&] { return o->x == 3.0; })) << trace.text;
    EXPECT_TRUE(world->logged_in);
    EXPECT_NE(world->connection, nullptr);
    // The chopped pieces are no commands; nothing else reached the trace.
    EXPECT_EQ(trace.text.find("Lost the connection"), std::string::npos);
}

TEST_F(PeerFaults, RandomBytesFromTheServerNeverStopTheClient) {
    LineServer server;
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
    Object* o = new_world_object(world, 7);
    std::mt19937 random(20261220);
    std::string noise(256 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    server.send(noise);
    server.send("\noku 7 0 327680 0 0\n");
    ASSERT_TRUE(frames_until([&] { return o->x == 5.0 || !world->connection; })) << trace.text;
    EXPECT_TRUE(world->logged_in);
    EXPECT_EQ(o->x, 5.0);
}

TEST_F(PeerFaults, LinesThatAreNoCommandsAreTracedOnceAConnection) {
    LineServer server;
    const std::string said = "World plaza sent a line that is no command; such lines are ignored\n";
    for (int connection = 1; connection <= 2; ++connection) {
        ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
        Object* o = find_world_object(7, world);
        if (!o) o = new_world_object(world, 7);
        // An unknown word, a word too long, a known command with a bad argument.
        server.send("bogus 1 2\naveryveryverylongcommandword\noku x 0 1 2 3\n");
        server.send("oku 7 0 " + std::to_string(65536 * connection) + " 0 0\n");
        ASSERT_TRUE(frames_until([&] { return o->x == connection; })) << trace.text;
        EXPECT_EQ(count_of(trace.text, said), connection) << trace.text;
        server.drop_client();
        ASSERT_TRUE(frames_until([&] { return world->connection == nullptr; }));
    }
}

TEST_F(PeerFaults, AServerThatStopsReadingNeverHoldsTheFrame) {
    // Greets so the world logs in, then never reads a byte of what the client sends.
    CannedServer server("pn 1 4\n", false, false);
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [] {}));
    Object* me = find_world_object(1, world);
    ASSERT_NE(me, nullptr);
    // Far more than the socket buffers hold: 64 MB of reports, a pass after each batch.
    for (int batch = 0; batch < 64; ++batch) {
        for (int i = 0; i < 4096; ++i)
            send_object_update(world, 1, me, batch, i, 0, 0, 0, 0, 0, 0, 0, 0);
        libwww_check();
    }
    EXPECT_TRUE(world->logged_in);
    // Closing still ends the connection although the queue never drained.
    graphics_close(world->connection);
    graphics_free(world->connection);
    world->connection = nullptr;
    EXPECT_TRUE(frames_until([] { return moxgp_open_connections() == 0; }));
}

// --- Mirrors ---------------------------------------------------------------------------------

// A remote world's texture that is not cached: the reader puts a placeholder in and asks
// the mirror at base for "wanted.ppm".
struct MirrorCase {
    const char* name;
    std::string answer; // what the mirror writes after the request
    bool close_after;   // false: the mirror holds the connection (a stall)
    const char* traced; // the line the failure leaves, once
};

void PrintTo(const MirrorCase& c, std::ostream* os) {
    *os << c.name;
}

class MirrorFault : public PeerFaults, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorFault, TheTextureKeepsItsPlaceholderAndTheCacheNoPartOfTheFile) {
    const MirrorCase& c = GetParam();
    auto mirror = std::make_unique<CannedServer>(c.answer, true, c.close_after);
    world->mirrors[0] = mirror->base_url() + "/m";
    const char* text = "texture t wanted.ppm\n";
    ASSERT_EQ(read_world_file("room", text, nullptr, world, world->di_dir, &universe), 1);
    ASSERT_EQ(world->textures.count, 1);
    Texture* placeholder = world->textures[0];
    if (c.close_after) {
        ASSERT_TRUE(frames_until([] { return loadurl_loads_in_progress() == 0; })) << trace.text;
        EXPECT_EQ(count_of(trace.text, c.traced), 1) << trace.text;
        // Reading the world again does not ask the failed mirror again.
        FragmentBase base{};
        read_world_file("room", text, &base, world, world->di_dir, &universe);
        EXPECT_EQ(mirror->connections(), 1);
    } else {
        // A stalled mirror: many frames go by while the fetch waits, and the picture never
        // shows under its own name half written.
        ASSERT_TRUE(frames_until([&] { return mirror->connections() == 1; }));
        for (int i = 0; i < 200; ++i)
            libwww_check();
        EXPECT_EQ(loadurl_loads_in_progress(), 1);
        EXPECT_FALSE(fs::exists(world->di_dir + "/wanted.ppm"));
        // Then the mirror goes away in mid-body.
        mirror.reset();
        ASSERT_TRUE(frames_until([] { return loadurl_loads_in_progress() == 0; })) << trace.text;
        EXPECT_EQ(count_of(trace.text, "status:-1\n"), 1) << trace.text;
    }
    EXPECT_EQ(world->textures[0], placeholder);
    EXPECT_EQ(files_in(world->di_dir), std::vector<std::string>{}) << trace.text;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MirrorFault,
    ::testing::Values(
        MirrorCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true,
                   "HTTP status 404"},
        MirrorCase{"ServerError",
                   "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!", true,
                   "HTTP status 500"},
        MirrorCase{"ClosedInMidBody",
                   "HTTP/1.1 200 OK\r\nContent-Length: 3084\r\n\r\nP6\n32 32\n255\nabc", true,
                   "status:-1\n"},
        MirrorCase{"Garbage", "\x01\x02 not http at all \xff\r\n\r\n", true, "status:-1\n"},
        MirrorCase{"StalledThenGone", "HTTP/1.1 200 OK\r\nContent-Length: 3084\r\n\r\nP6\n32 32\n",
                   false, "status:-1\n"}),
    [](const ::testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

TEST_F(PeerFaults, EndingTheClientDuringAStallLeavesNoPartOfThePicture) {
    CannedServer mirror("HTTP/1.1 200 OK\r\nContent-Length: 3084\r\n\r\nP6\n32 32\n", true, false);
    world->mirrors[0] = mirror.base_url() + "/m";
    ASSERT_EQ(
        read_world_file("room", "texture t wanted.ppm\n", nullptr, world, world->di_dir, &universe),
        1);
    ASSERT_TRUE(frames_until([&] {
        return mirror.connections() == 1 && fs::exists(world->di_dir + "/wanted.ppm.part");
    }));
    // What the client's clean-up does on the way out.
    libwww_cleanup();
    EXPECT_EQ(loadurl_loads_in_progress(), 0);
    EXPECT_EQ(files_in(world->di_dir), std::vector<std::string>{});
    // A later fetch gets a fetcher again.
    HttpServer good;
    good.add("/m/other.ppm", "P6\n1 1\n255\nabc");
    world->mirrors[0] = good.base_url() + "/m";
    read_world_file("room", "texture u other.ppm\n", nullptr, world, world->di_dir, &universe);
    ASSERT_TRUE(frames_until([] { return loadurl_loads_in_progress() == 0; })) << trace.text;
    EXPECT_EQ(files_in(world->di_dir), std::vector<std::string>{"other.ppm"});
}

// --- The cache -------------------------------------------------------------------------------

TEST_F(PeerFaults, ACacheDirectoryThatCannotBeWrittenStartsNoFetchAndKeepsThePlaceholder) {
    HttpServer mirror;
    mirror.add("/m/wanted.ppm", "P6\n1 1\n255\nabc");
    world->mirrors[0] = mirror.base_url() + "/m";
    // The picture directory is a plain file: nothing can be created in it, not even by root.
    fs::remove_all(world->di_dir);
    write_file(world->di_dir, "not a directory");
    ASSERT_EQ(
        read_world_file("room", "texture t wanted.ppm\n", nullptr, world, world->di_dir, &universe),
        1);
    for (int i = 0; i < 50; ++i)
        libwww_check();
    EXPECT_EQ(loadurl_loads_in_progress(), 0);
    EXPECT_EQ(mirror.requests("/m/wanted.ppm"), 0);
    EXPECT_EQ(count_of(trace.text, "Can't open `" + world->di_dir + "/wanted.ppm"), 1)
        << trace.text;
    ASSERT_EQ(world->textures.count, 1);
    EXPECT_NE(world->textures[0], nullptr);
}

TEST_F(PeerFaults, AReceivedDescriptionThatCannotBeStoredLeavesNothingBehind) {
    LineServer server;
    ASSERT_TRUE(connect_and_log_in(server.port_text(), [&] { server.send("pn 1 4\n"); }));
    fs::remove_all(world->room_dir);
    write_file(world->room_dir, "not a directory");
    Object* o = new_world_object(world, 7);
    server.send("oc 5 0 0 1 room vertex 0 0|vertex 8 0|vertex 0 8\noku 7 0 65536 0 0\n");
    ASSERT_TRUE(frames_until([&] { return o->x == 1.0; })) << trace.text;
    EXPECT_TRUE(world->logged_in);
    EXPECT_EQ(files_in(dir.path(), ".part"), std::vector<std::string>{});
}

} // namespace
