#include "mirror.h"

#include "http_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace {

// pictures/ with a picture, a subfolder and links into and out of the folder; secret
// beside pictures/ stands for everything the mirror must never serve.
struct MirrorTree : testing::Test {
    fs::path root;
    fs::path pictures;
    void SetUp() override {
        char name[] = "/tmp/moxzel-mirror-XXXXXX";
        root = mkdtemp(name);
        pictures = root / "pictures";
        fs::create_directories(pictures / "sub");
        std::ofstream(pictures / "stone.ppm") << "P6 1 1 255 abc";
        std::ofstream(pictures / "sub" / "a.gif") << "GIF89a";
        std::ofstream(root / "secret") << "accounts";
        fs::create_symlink(root / "secret", pictures / "out");
        fs::create_symlink(root, pictures / "up");
        fs::create_symlink(pictures / "stone.ppm", pictures / "in");
    }
    void TearDown() override { fs::remove_all(root); }
    bool serves(std::string_view request) {
        return resolve_mirror_path(pictures, "example", request).has_value();
    }
};

TEST_F(MirrorTree, ServesFilesInsidePictures) {
    EXPECT_EQ(*resolve_mirror_path(pictures, "example", "/example/stone.ppm"),
              fs::canonical(pictures / "stone.ppm"));
    EXPECT_TRUE(serves("/example/sub/a.gif"));
    EXPECT_TRUE(serves("/example/in"));
}

TEST_F(MirrorTree, RefusesEverythingElse) {
    for (const char* request : {
             "/example/../secret",
             "/example/sub/../../secret",
             "/example/./stone.ppm",
             "/example//etc/passwd",
             "/example/",
             "/example",
             "/stone.ppm",
             "/other/stone.ppm",
             "/example/out",       // a link to a file outside
             "/example/up/secret", // a link to a folder outside
             "/example/sub",       // a folder
             "/example/missing.gif",
         })
        EXPECT_FALSE(serves(request)) << request;
    EXPECT_FALSE(serves(std::string_view("/example/stone.ppm\0x", 20)));
}

// The library's own stop does nothing for a server whose thread has not begun to listen, so
// the mirror must not leave start() before it has.
TEST_F(MirrorTree, StopsRightAfterStarting) {
    auto done = std::async(std::launch::async, [this] {
        for (int i = 0; i < 20; ++i) {
            Mirror mirror;
            std::string error;
            if (!mirror.start("127.0.0.1", 0, pictures, "example", {}, error)) return false;
            mirror.stop();
        }
        return true;
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fputs("a mirror stopped right after starting did not end\n", stderr);
        std::_Exit(1); // its thread cannot be joined
    }
    EXPECT_TRUE(done.get());
}

TEST(MirrorRange, ServesOneRangeAndNeverMoreThanTheFile) {
    struct Case {
        const char* header;
        RangeAnswer answer;
    } cases[] = {
        {"", {200, 0, 100}},
        {"bytes=0-9", {206, 0, 10}},
        {"bytes=90-", {206, 90, 10}},
        {"bytes=99-99", {206, 99, 1}},
        {"bytes=90-500", {206, 90, 10}}, // cut at the end of the file
        {"bytes=-10", {206, 90, 10}},
        {"bytes=-500", {206, 0, 100}},
        {"bytes=100-", {416, 0, 0}}, // starts past the end
        {"bytes=100-200", {416, 0, 0}},
        {"bytes=-0", {416, 0, 0}},
        {"bytes=0-0,0-0", {200, 0, 100}}, // several: the whole file once
        {"bytes=0-9,50-59", {200, 0, 100}},
        {"bytes=9-0", {200, 0, 100}}, // not a range: as if there were no header
        {"bytes=-", {200, 0, 100}},
        {"lines=0-9", {200, 0, 100}},
    };
    for (const Case& c : cases) {
        RangeAnswer a = answer_range(c.header, 100);
        EXPECT_EQ(a.status, c.answer.status) << c.header;
        EXPECT_EQ(a.first, c.answer.first) << c.header;
        EXPECT_EQ(a.length, c.answer.length) << c.header;
    }
    EXPECT_EQ(answer_range("bytes=-5", 0).status, 416);
    EXPECT_EQ(answer_range("bytes=0-", 0).status, 416);
}

// The mirror of MirrorTree's pictures on a free loopback port.
struct MirrorServing : MirrorTree {
    Mirror mirror;
    void SetUp() override {
        MirrorTree::SetUp();
        std::string error;
        ASSERT_TRUE(mirror.start("127.0.0.1", 0, pictures, "example", {}, error)) << error;
    }
    void TearDown() override {
        mirror.stop();
        MirrorTree::TearDown();
    }
    std::string get(const std::string& path, const std::string& headers = {}) {
        HttpPeer peer("127.0.0.1", mirror.port());
        peer.send(http_get(path, headers));
        return peer.receive_all();
    }
};

TEST_F(MirrorServing, AnswersRangesWithTheirPartOrTheWholeFileOnce) {
    std::string overlapping = "Range: bytes=0-0";
    for (int i = 1; i < 2000; ++i)
        overlapping += ",0-0";
    struct Case {
        std::string headers;
        const char* status;
        const char* content_range; // "" for none
        const char* body;
    } cases[] = {
        {"", "200", "", "P6 1 1 255 abc"},
        {"Range: bytes=3-5\r\n", "206", "bytes 3-5/14", "1 1"},
        {"Range: bytes=-3\r\n", "206", "bytes 11-13/14", "abc"},
        {"Range: bytes=14-\r\n", "416", "bytes */14", ""},
        {"Range: bytes=0-1,4-5\r\n", "200", "", "P6 1 1 255 abc"},
        {overlapping + "\r\n", "200", "", "P6 1 1 255 abc"},
    };
    for (const Case& c : cases) {
        std::string response = get("/example/stone.ppm", c.headers);
        std::string head = response.substr(0, response.find("\r\n\r\n"));
        std::string what = c.headers.substr(0, 40);
        EXPECT_TRUE(head.starts_with(std::string("HTTP/1.1 ") + c.status)) << what << head;
        size_t at = head.find("Content-Range: ");
        EXPECT_EQ(at == std::string::npos ? ""
                                          : head.substr(at + 15, head.find('\r', at) - at - 15),
                  c.content_range)
            << what;
        EXPECT_EQ(body_of(response), c.body) << what;
    }
    EXPECT_TRUE(get("/example/missing.gif", "Range: bytes=3-5\r\n").starts_with("HTTP/1.1 404"));
}

// The library would keep a request's body in memory whatever its size, a chunked one without
// any limit: a body that never ends is refused after its head, not read.
TEST_F(MirrorServing, RefusesOtherMethodsWithoutReadingTheirBodies) {
    for (const char* method : {"POST", "PUT"}) {
        HttpPeer peer("127.0.0.1", mirror.port());
        peer.send(std::string(method) +
                  " /example/stone.ppm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n1000\r\n" +
                  std::string(4096, 'x') + "\r\n");
        EXPECT_TRUE(peer.receive_all().starts_with("HTTP/1.1 405")) << method;
    }
    EXPECT_TRUE(get("/example/stone.ppm").starts_with("HTTP/1.1 200"));
}

} // namespace
