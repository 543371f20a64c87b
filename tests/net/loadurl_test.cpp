// Tests of mirror fetches against a real HTTP server on loopback, and of the per-frame poll.
#include "net/loadurl.h"

#include "base/lifetime.h"
#include "base/trace.h"
#include "net/fetcher.h"
#include "net/moxgp.h"
#include "objects/objtab.h"
#include "support/fake_fetcher.h"
#include "support/fake_transport.h"
#include "support/loopback_server.h"
#include "world/universe.h"
#include "world/world.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the file in binary, so carriage returns, line feeds and zero bytes come back as stored. A
// file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison in the calling test.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Universe with only the loader's tables, a cache directory and a trace recorder.
class LoadUrl : public ::testing::Test {
  protected:
    // Installs a fresh curl fetcher for each test, because one test swaps in a fetcher with a
    // one-second stall limit. The directory name joins the process id and the test name, so test
    // programs running side by side don't share files, and it is emptied before use in case an
    // earlier run left something there.
    void SetUp() override {
        set_mirror_fetcher(make_curl_fetcher());
        ASSERT_EQ(loadurl_init(&universe), 1);
        dir = fs::temp_directory_path() /
              ("loadurl_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The observer holds a pointer to this fixture and appends each traced piece to the string
        // the tests search. It has to be taken out before the fixture is destroyed.
        set_trace_observer([this](std::string_view t) { trace += t; });
    }
    // The observer goes first, so nothing traced during the final wait reaches the fixture. The
    // wait comes before the directory and the two tables are removed, because a load still in
    // progress could use them.
    void TearDown() override {
        set_trace_observer(nullptr);
        EXPECT_TRUE(wait_idle());
        fs::remove_all(dir);
        hashTable_delete(universe.pending_loads);
        hashTable_delete(universe.failed_loads);
    }
    // Passes the frame poll to wait_until as its step, so the fetches keep moving while the test
    // waits. The result is false if loads are still in progress when the wait gives up.
    bool wait_idle() {
        return wait_until([] { return loadurl_loads_in_progress() == 0; }, libwww_check);
    }
    // Asks for a file from the test server and returns the loader's own answer. Without an output
    // path the file goes to the cache directory under its own name; a test passes a path to aim a
    // URL at some other file. The strings are locals that die on return while the fetch goes on,
    // so the loader can't rely on the pointers it is given.
    int request(const std::string& name, const char* out = nullptr) {
        std::string url = server.base_url() + "/" + name;
        std::string path = out ? out : (dir / name).string();
        return loadurl_request_facing_load(url.c_str(), path.c_str(), name.c_str(), 12, 3, nullptr);
    }
    Universe universe{};
    HttpServer server;
    fs::path dir;
    std::string trace;
};

TEST_F(LoadUrl, ALoadedFileIsStoredByteForByte) {
    // The explicit length keeps the string from ending at the zero byte in the ninth place. The 17
    // bytes are the 16 written out plus the literal's own closing zero, so the body both contains
    // and ends with a zero byte.
    std::string body("GIF89a\r\n\0\x01\xff tail", 17);
    server.add("/a.gif", body);
    ASSERT_EQ(request("a.gif"), 1);
    // Read before any poll: the request returns while the fetch is still under way.
    EXPECT_EQ(loadurl_loads_in_progress(), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(read_file(dir / "a.gif"), body);
    // The body is written under the .part name while it comes in, so a finished load must leave
    // only the final name.
    EXPECT_FALSE(fs::exists(dir / "a.gif.part"));
    EXPECT_NE(trace.find("terminate:" + server.base_url() + "/a.gif status:200\n"),
              std::string::npos);
    EXPECT_EQ(loadurl_should_we_try_again((server.base_url() + "/a.gif").c_str()), 1);
    // A pending load is looked up both by its URL and by its local path, so both keys have to be
    // gone once it ends.
    EXPECT_EQ(hashTable_findNode(universe.pending_loads, server.base_url() + "/a.gif"), nullptr);
    EXPECT_EQ(hashTable_findNode(universe.pending_loads, (dir / "a.gif").string()), nullptr);
}

TEST_F(LoadUrl, TwoRequestsForOneUrlStartOneFetch) {
    server.add("/b.gif", "bbbb", HttpServer::Mode::stall);
    ASSERT_EQ(request("b.gif"), 1);
    // The second request also returns 1. The result says that the file is on its way, not that
    // this call started a fetch.
    ASSERT_EQ(request("b.gif"), 1);
    EXPECT_EQ(loadurl_loads_in_progress(), 1);
    server.release_stalls();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(server.requests("/b.gif"), 1);
    EXPECT_EQ(read_file(dir / "b.gif"), "bbbb");
}

// What a fetch brings is one local file: two caches asking one mirror URL each get the file,
// and a second URL for a file already coming starts nothing that could write over it.
TEST_F(LoadUrl, EachLocalFileIsFetchedOnceAndEveryOneArrives) {
    // The two bodies differ in letter and in length, 5000 against 3000 bytes, so any mixing of
    // them in one file would show.
    const std::string slow(5000, 's');
    server.add("/slow.gif", slow, HttpServer::Mode::stall);
    server.add("/other.gif", std::string(3000, 'o'));
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    const std::string url = server.base_url() + "/slow.gif";
    const std::string one = (dir / "one" / "slow.gif").string();
    const std::string two = (dir / "two" / "slow.gif").string();
    ASSERT_EQ(loadurl_request_facing_load(url.c_str(), one.c_str(), "slow.gif", 12, 3, nullptr), 1);
    ASSERT_EQ(loadurl_request_facing_load(url.c_str(), two.c_str(), "slow.gif", 12, 3, nullptr), 1);
    // This asks for a different URL but names a file that the first request is already bringing.
    // It returns 1 like the others, and the zero request count for /other.gif below shows that it
    // started nothing.
    ASSERT_EQ(request("other.gif", one.c_str()), 1);
    // Waits until the server has seen a request, so that the 200 passes below run against a
    // stalled body and not merely an unfinished connect. At least one is asked for, not exactly
    // one, because the two local files may come by separate requests.
    ASSERT_TRUE(wait_until([&] { return server.requests("/slow.gif") >= 1; }, libwww_check));
    for (int i = 0; i < 200; ++i)
        libwww_check();
    server.release_stalls();
    ASSERT_TRUE(wait_idle());
    // Comparing inside EXPECT_TRUE keeps a failure from printing 5000 letters; the trace is shown
    // instead.
    EXPECT_TRUE(read_file(one) == slow) << trace;
    EXPECT_TRUE(read_file(two) == slow) << trace;
    EXPECT_EQ(server.requests("/other.gif"), 0);
    EXPECT_EQ(loadurl_should_we_try_again(url.c_str()), 1);
}

TEST_F(LoadUrl, ANotFoundFileLeavesNothingAndFailsTheUrlUntilRestart) {
    ASSERT_EQ(request("missing.gif"), 1);
    ASSERT_TRUE(wait_idle());
    std::string url = server.base_url() + "/missing.gif";
    // Nothing was added under this name, so the server answers 404. The trace line carries the
    // status negated, as -404, while the message for the user shows the plain 404. Searching for
    // both as one string also fixes their order.
    EXPECT_NE(trace.find("terminate:" + url + " status:-404\nCouldn't load " + url +
                         ": HTTP status 404\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "missing.gif"));
    EXPECT_FALSE(fs::exists(dir / "missing.gif.part"));
    EXPECT_EQ(loadurl_should_we_try_again(url.c_str()), 0);
    // Adding it again keeps the one entry.
    loadurl_add_to_failure_list(url.c_str());
    EXPECT_EQ(loadurl_should_we_try_again(url.c_str()), 0);
}

TEST_F(LoadUrl, AFetchCutOffInTheBodyLeavesNoFile) {
    server.add("/cut.gif", std::string(10000, 'c'), HttpServer::Mode::cut);
    ASSERT_EQ(request("cut.gif"), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(fs::exists(dir / "cut.gif"));
    EXPECT_FALSE(fs::exists(dir / "cut.gif.part"));
    // A broken transfer has no HTTP status to negate and is reported as -1, unlike -404 or -302.
    // It still puts the URL on the failure list.
    EXPECT_NE(trace.find("status:-1\n"), std::string::npos);
    EXPECT_EQ(loadurl_should_we_try_again((server.base_url() + "/cut.gif").c_str()), 0);
}

TEST_F(LoadUrl, AStalledFetchNeverHoldsTheFrameAndNeverShowsHalfAFile) {
    server.add("/slow.gif", std::string(5000, 's'), HttpServer::Mode::stall);
    ASSERT_EQ(request("slow.gif"), 1);
    // Many passes go by while the server holds the rest of the body.
    for (int i = 0; i < 200; ++i)
        libwww_check();
    // The load must still be open after 200 passes, and the final name must not exist yet, so code
    // that looks in the cache can't pick up a partial picture.
    EXPECT_EQ(loadurl_loads_in_progress(), 1);
    EXPECT_FALSE(fs::exists(dir / "slow.gif"));
    server.release_stalls();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(read_file(dir / "slow.gif"), std::string(5000, 's'));
}

TEST_F(LoadUrl, AMirrorThatStopsSendingFailsTheFetchOnce) {
    set_mirror_fetcher(make_curl_fetcher(1)); // a one-second stall limit for the test
    server.add("/hung.gif", std::string(5000, 'h'), HttpServer::Mode::stall);
    ASSERT_EQ(request("hung.gif"), 1);
    // The stall has not been released, so it is the fetcher's time limit that ends this load.
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(fs::exists(dir / "hung.gif"));
    EXPECT_FALSE(fs::exists(dir / "hung.gif.part"));
    EXPECT_NE(trace.find("hung.gif status:-1\n"), std::string::npos) << trace;
    EXPECT_EQ(loadurl_should_we_try_again((server.base_url() + "/hung.gif").c_str()), 0);
    // Released only after the checks; earlier, the fetch could have completed instead of running
    // into the limit.
    server.release_stalls();
}

TEST_F(LoadUrl, RedirectsAreNotFollowed) {
    // In redirect mode the second argument is the target of the redirect, not a body.
    server.add("/moved.gif", "/elsewhere.gif", HttpServer::Mode::redirect);
    server.add("/elsewhere.gif", "data");
    ASSERT_EQ(request("moved.gif"), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(fs::exists(dir / "moved.gif"));
    // The target exists on the server, so a fetcher that followed the redirect would be counted
    // here. The 302 itself is treated as a failure and traced negated.
    EXPECT_EQ(server.requests("/elsewhere.gif"), 0);
    EXPECT_NE(trace.find("status:-302\n"), std::string::npos);
}

TEST_F(LoadUrl, AMissingOutputDirectoryStartsNothing) {
    // The subdirectory is never created, so the output file can't be opened and the request fails
    // before the server is contacted.
    std::string path = (dir / "no_such_dir" / "x.gif").string();
    EXPECT_EQ(request("x.gif", path.c_str()), 0);
    EXPECT_NE(trace.find("Can't open `" + path + "'\nCan't access resource\n"), std::string::npos);
    // A failed start must leave neither key behind. A leftover entry would make a later request
    // for this URL or file wait on a fetch that doesn't exist.
    EXPECT_EQ(hashTable_findNode(universe.pending_loads, server.base_url() + "/x.gif"), nullptr);
    EXPECT_EQ(hashTable_findNode(universe.pending_loads, path), nullptr);
    EXPECT_EQ(loadurl_loads_in_progress(), 0);
    EXPECT_EQ(server.requests("/x.gif"), 0);
}

// A fetch is written under its name with ".part" added, and the cache takes every name of that
// form for a file being written: a server's name of that form is not fetched, and no fetch
// overwrites a file the world holds.
TEST_F(LoadUrl, ARemoteNameOfThePartialFormIsNotFetched) {
    // This world is never deleted, and keep_for_process marks it as held until the process ends.
    // It is filled in by hand with a cache directory, a table of fetched files and an empty object
    // table.
    auto* w = new World;
    keep_for_process(w);
    w->remote = true;
    w->di_dir = dir.string();
    w->fetched_files = diTable_new();
    w->live_objects = objTable_new(nullptr);
    server.add("/a.gif.part", "other");
    server.add("/a.gif", "picture");
    auto fetch = [&](const std::string& name) {
        std::string url = server.base_url() + "/" + name;
        return loadurl_request_facing_load(url.c_str(), (dir / name).c_str(), name.c_str(), 12, 3,
                                           w);
    };
    // The .part name is asked for first. If it were fetched, its file would already lie where the
    // fetch of a.gif writes its partial data, and the checks below would see the clash.
    EXPECT_EQ(fetch("a.gif.part"), 0);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(fetch("a.gif"), 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(server.requests("/a.gif.part"), 0);
    EXPECT_EQ(read_file(dir / "a.gif"), "picture");
    // Holds the loader to a weaker rule as well: if the table lists the .part file, its content
    // must be what the server sent under that name and not bytes of a.gif.
    if (diTable_findFile(w->fetched_files, "a.gif.part")) {
        EXPECT_EQ(read_file(dir / "a.gif.part"), "other");
    }
}

TEST_F(LoadUrl, EmptyUrlOrFileStartsNothingSilently) {
    EXPECT_EQ(request_URL_load("", "x", "x", 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(request_URL_load("http://127.0.0.1/", "", "x", 1, 0, 0, 0, nullptr), 0);
    // An empty argument is refused without a word, while an output file that can't be opened is
    // traced.
    EXPECT_EQ(trace, "");
}

// The poll through a fake mirror: no pass at all while nothing is alive.
TEST(LibwwwCheck, DoesNothingWithoutConnectionsOrFetches) {
    FakeFetcher::State state;
    // The fake keeps a pointer to the local state, so the curl fetcher is put back at the end of
    // the test, before the state goes out of scope.
    set_mirror_fetcher(std::make_unique<FakeFetcher>(&state));
    Universe universe{};
    loadurl_init(&universe);
    auto dir = fs::temp_directory_path() / ("libwww_check_" + std::to_string(getpid()));
    fs::create_directories(dir);

    for (int i = 0; i < 5; ++i)
        libwww_check();
    EXPECT_EQ(state.polls, 0);

    std::string out = (dir / "t.gif").string();
    ASSERT_EQ(
        loadurl_request_world_texture_load("http://m/t.gif", out.c_str(), "t.gif", 4, nullptr), 1);
    libwww_check();
    EXPECT_EQ(state.polls, 1);
    // Makes the fake report the one open fetch as finished with status 200 at its next poll. The
    // output file then exists although no server was involved.
    state.finishing.push_back({0, 200});
    libwww_check();
    EXPECT_EQ(loadurl_loads_in_progress(), 0);
    EXPECT_TRUE(fs::exists(out));
    // With the fetch finished the poll must be skipped again, so the count stays where it was.
    int polls = state.polls;
    libwww_check();
    EXPECT_EQ(state.polls, polls);

    // A connection alone makes the pass run, and it serves the connection.
    FakeTransportGuard guard;
    GraphicsConnection* conn = opensock("h", "1", nullptr, nullptr, nullptr);
    graphics_connect(conn, "u", Password("p"));
    libwww_check();
    EXPECT_EQ(guard.peer->sent, "connect u p\n");
    // The close is carried out by a later pass, which is why the connection count is checked only
    // after another libwww_check.
    graphics_close(conn);
    graphics_free(conn);
    libwww_check();
    EXPECT_EQ(moxgp_open_connections(), 0);

    fs::remove_all(dir);
    hashTable_delete(universe.pending_loads);
    hashTable_delete(universe.failed_loads);
    set_mirror_fetcher(make_curl_fetcher());
}

} // namespace
