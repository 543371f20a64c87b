// Tests of the bounds on mirror fetches: how many run at once, how many bytes each may bring
// and how many a world's cache may hold, against a real HTTP server on loopback.
#include "net/fetch_queue.h"

#include "base/lifetime.h"
#include "base/trace.h"
#include "net/fetcher.h"
#include "net/loadurl.h"
#include "objects/objtab.h"
#include "support/fake_fetcher.h"
#include "support/loopback_server.h"
#include "world/universe.h"
#include "world/world.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FetchBounds : public ::testing::Test {
  protected:
    void SetUp() override {
        set_mirror_fetcher(make_curl_fetcher());
        ASSERT_EQ(loadurl_init(&universe), 1);
        dir = fs::temp_directory_path() /
              ("fetch_bounds_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        set_trace_observer([this](std::string_view t) { trace += t; });
    }
    void TearDown() override {
        server.release_stalls();
        EXPECT_TRUE(wait_idle());
        set_trace_observer(nullptr);
        fs::remove_all(dir);
        hashTable_delete(universe.pending_loads);
        hashTable_delete(universe.failed_loads);
        set_mirror_fetcher(make_curl_fetcher());
    }
    bool wait_idle() {
        return wait_until([] { return loadurl_loads_in_progress() == 0; }, libwww_check);
    }
    // A fetch for a world whose picture cache is dir (the world lives for the process, as
    // worlds do).
    int request(const std::string& name, World* w = nullptr) {
        std::string url = server.base_url() + "/" + name;
        std::string path = (dir / name).string();
        return loadurl_request_facing_load(url.c_str(), path.c_str(), name.c_str(), 12, 3, w);
    }
    World* cache_world() {
        auto* w = new World;
        keep_for_process(w);
        w->di_dir = dir.string();
        w->fetched_files = diTable_new();
        w->live_objects = objTable_new(nullptr); // no object 12: a picture is only recorded
        return w;
    }
    bool no_files() const { return fs::is_empty(dir); }

    Universe universe{};
    HttpServer server;
    fs::path dir;
    std::string trace;
};

// A mirror that streams zeros for ever, announcing 2 GiB or no length at all: the fetch stops
// at its limit, fails, and leaves nothing on disk.
TEST_F(FetchBounds, AnEndlessAnswerStopsAtTheLimitAndLeavesNothing) {
    for (const char* length : {"2147483648", ""}) {
        SCOPED_TRACE(*length ? "announced" : "no length");
        const std::string name = std::string("zeros") + (*length ? "1" : "2") + ".gif";
        server.add("/" + name, length, HttpServer::Mode::endless);
        size_t before = server.endless_bytes_sent();
        ASSERT_EQ(request(name), 1);
        ASSERT_TRUE(wait_idle());
        EXPECT_LE(server.endless_bytes_sent() - before, MIRROR_FETCH_MAX_BYTES + (8u << 20));
        EXPECT_TRUE(no_files());
        EXPECT_NE(trace.find(name + ": Maximum file size exceeded\n"), std::string::npos) << trace;
        EXPECT_EQ(loadurl_should_we_try_again((server.base_url() + "/" + name).c_str()), 0);
    }
}

// A world's cache holds at most so much: a fetch may bring only what is left, and a full cache
// starts no fetch at all.
TEST_F(FetchBounds, AWorldsCacheHoldsItsBudget) {
    World* w = cache_world();
    {
        std::ofstream(dir / "big.gif").flush();
        fs::resize_file(dir / "big.gif", WORLD_CACHE_MAX_BYTES - 1000); // sparse: no real disk
    }
    server.add("/small.gif", std::string(900, 's'));
    server.add("/large.gif", std::string(5000, 'l'));
    ASSERT_EQ(request("small.gif", w), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(fs::file_size(dir / "small.gif"), 900u);
    ASSERT_EQ(request("large.gif", w), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(fs::exists(dir / "large.gif"));
    EXPECT_FALSE(fs::exists(dir / "large.gif.part"));
    EXPECT_NE(trace.find("large.gif: Maximum file size exceeded\n"), std::string::npos) << trace;

    fs::resize_file(dir / "big.gif", WORLD_CACHE_MAX_BYTES);
    World* full = cache_world();
    trace.clear();
    server.add("/more.gif", "m");
    EXPECT_EQ(request("more.gif", full), 0);
    EXPECT_NE(trace.find("more.gif: the world's picture cache is full\n"), std::string::npos)
        << trace;
    EXPECT_EQ(server.requests("/more.gif"), 0);
    EXPECT_FALSE(fs::exists(dir / "more.gif.part"));
}

// Room held back for a running fetch is not room used: a fetch that would get only the little
// the running ones leave waits for them, and then brings its picture.
TEST_F(FetchBounds, AFetchWaitsForRoomHeldByRunningFetches) {
    World* w = cache_world();
    {
        std::ofstream(dir / "big.gif").flush();
        fs::resize_file(dir / "big.gif", WORLD_CACHE_MAX_BYTES - MIRROR_FETCH_MAX_BYTES - 1000);
    }
    server.add("/held.gif", std::string(10, 'h'), HttpServer::Mode::stall);
    server.add("/next.gif", std::string(5000, 'n'));
    ASSERT_EQ(request("held.gif", w), 1);
    ASSERT_EQ(request("next.gif", w), 1);
    ASSERT_TRUE(wait_until([&] { return server.requests("/held.gif") == 1; }, libwww_check));
    server.release_stalls();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(fs::file_size(dir / "held.gif"), 10u);
    ASSERT_TRUE(fs::exists(dir / "next.gif")) << trace;
    EXPECT_EQ(fs::file_size(dir / "next.gif"), 5000u);
}

// Many pictures from one mirror: a few run at once, the rest wait, and every one arrives.
TEST_F(FetchBounds, AFewFetchesRunAtOnceAndTheRestWait) {
    constexpr int PICTURES = 30;
    auto seen = [this] {
        int requests = 0;
        for (int i = 0; i < PICTURES; ++i)
            requests += server.requests("/p" + std::to_string(i) + ".gif");
        return requests;
    };
    for (int i = 0; i < PICTURES; ++i) {
        server.add("/p" + std::to_string(i) + ".gif", "picture " + std::to_string(i),
                   HttpServer::Mode::stall);
        ASSERT_EQ(request("p" + std::to_string(i) + ".gif"), 1);
    }
    EXPECT_EQ(loadurl_loads_in_progress(), PICTURES);
    ASSERT_TRUE(wait_until([&] { return seen() == MIRROR_FETCHES_AT_ONCE; }, libwww_check));
    for (int i = 0; i < 200; ++i)
        libwww_check();
    EXPECT_EQ(seen(), MIRROR_FETCHES_AT_ONCE);
    EXPECT_EQ(fetch_queue_waiting(), PICTURES - MIRROR_FETCHES_AT_ONCE);
    server.release_stalls();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(seen(), PICTURES);
    for (int i = 0; i < PICTURES; ++i)
        EXPECT_TRUE(fs::exists(dir / ("p" + std::to_string(i) + ".gif"))) << i;
    EXPECT_EQ(fetch_queue_waiting(), 0);
}

// A fetch that cannot start waits and is tried again; only after several tries does it fail,
// and then once, leaving no file.
TEST(FetchQueue, AFetchThatCannotStartIsTriedAgain) {
    FakeFetcher::State state;
    state.refuse = true;
    set_mirror_fetcher(std::make_unique<FakeFetcher>(&state));
    Universe universe{};
    loadurl_init(&universe);
    auto dir = fs::temp_directory_path() / ("fetch_retry_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string trace;
    set_trace_observer([&trace](std::string_view t) { trace += t; });
    auto idle = [] { return loadurl_loads_in_progress() == 0; };

    std::string first = (dir / "a.gif").string();
    ASSERT_EQ(loadurl_request_facing_load("http://m/a.gif", first.c_str(), "a.gif", 2, 0, nullptr),
              1);
    EXPECT_TRUE(fs::is_empty(dir));
    libwww_check();
    EXPECT_EQ(loadurl_loads_in_progress(), 1);
    state.refuse = false;
    ASSERT_TRUE(wait_until([&state] { return !state.running.empty(); }, libwww_check));
    EXPECT_EQ(state.running[0].url, "http://m/a.gif");
    EXPECT_EQ(state.running[0].max_bytes, MIRROR_FETCH_MAX_BYTES);
    state.finishing.push_back({0, 200});
    ASSERT_TRUE(wait_until(idle, libwww_check));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(loadurl_should_we_try_again("http://m/a.gif"), 1);

    state.refuse = true;
    std::string second = (dir / "b.gif").string();
    ASSERT_EQ(loadurl_request_facing_load("http://m/b.gif", second.c_str(), "b.gif", 2, 0, nullptr),
              1);
    ASSERT_TRUE(wait_until(idle, libwww_check));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(second + ".part"));
    EXPECT_EQ(loadurl_should_we_try_again("http://m/b.gif"), 0);
    const std::string failed = "Couldn't load http://m/b.gif: the fetch could not start\n";
    EXPECT_NE(trace.find(failed), std::string::npos) << trace;
    EXPECT_EQ(trace.find(failed), trace.rfind(failed)) << trace;

    set_trace_observer(nullptr);
    fs::remove_all(dir);
    hashTable_delete(universe.pending_loads);
    hashTable_delete(universe.failed_loads);
    set_mirror_fetcher(make_curl_fetcher());
}

} // namespace
