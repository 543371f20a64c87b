// The corner indicator of mirror fetches: counts and bytes of a batch, failures once.
#include "net/fetch_progress.h"

#include "base/clock.h"
#include "net/loadurl.h"
#include "support/fake_fetcher.h"
#include "world/universe.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(FetchProgress, SizesInWords) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"},     {1, "1 byte"},        {1023, "1023 bytes"}, {1024, "1 KB"},
        {122880, "120 KB"}, {1048575, "1023 KB"}, {1048576, "1.0 MB"},  {3670016, "3.5 MB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(byte_count_text(bytes), text) << bytes;
}

TEST(FetchProgress, NothingToShowWithoutFetches) {
    MirrorProgress idle;
    EXPECT_EQ(fetch_progress_text(idle, 100), "");
}

// Three fetches through the loader: the indicator counts them and their bytes, and the one
// that fails is counted once, shown a while after the batch, and then gone.
TEST(FetchProgress, ABatchIsCountedUntilItsLastFetchEnds) {
    FakeFetcher::State state;
    set_mirror_fetcher(std::make_unique<FakeFetcher>(&state));
    reset_fetch_progress();
    Universe universe{};
    ASSERT_EQ(loadurl_init(&universe), 1);
    auto dir = fs::temp_directory_path() / ("fetch_progress_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto indicator = [](double now) {
        return fetch_progress_text(fetch_progress(loadurl_running_bytes()), now);
    };

    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        std::string out = (dir / name).string(), url = std::string("http://m/") + name;
        ASSERT_EQ(loadurl_request_world_texture_load(url.c_str(), out.c_str(), name, 1, nullptr),
                  1);
    }
    double now = clock_seconds();
    EXPECT_EQ(indicator(now), "fetching 3 pictures, 0 bytes");
    for (FakeFetch& f : state.running)
        std::fwrite(std::string(40 * 1024, 'x').data(), 1, 40 * 1024, f.out);
    EXPECT_EQ(indicator(now), "fetching 3 pictures, 120 KB");

    state.finishing = {{0, 200}, {1, -404}};
    libwww_check();
    EXPECT_EQ(indicator(now), "fetching 1 picture, 120 KB, 1 failed");
    // The failed picture is not asked for again, so it cannot count twice.
    EXPECT_EQ(loadurl_should_we_try_again("http://m/b.ppm"), 0);

    state.finishing = {{2, 200}};
    libwww_check();
    now = clock_seconds();
    EXPECT_EQ(indicator(now), "1 picture could not be fetched");
    EXPECT_EQ(indicator(now + 6), "");
    EXPECT_EQ(loadurl_loads_in_progress(), 0);

    fs::remove_all(dir);
    hashTable_delete(universe.pending_loads);
    hashTable_delete(universe.failed_loads);
    set_mirror_fetcher(make_curl_fetcher());
    reset_fetch_progress();
}

} // namespace
