#include "mirror_connections.h"

#include "http_peer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(AddressTurns, ServesAFewPerAddressAndQueuesTheRest) {
    AddressTurns turns(2, 1);
    using V = AddressTurns::Verdict;
    EXPECT_EQ(turns.arrive("127.0.0.2", 10), V::Serve);
    EXPECT_EQ(turns.arrive("127.0.0.2", 11), V::Serve);
    EXPECT_EQ(turns.arrive("127.0.0.2", 12), V::Wait);
    EXPECT_EQ(turns.arrive("127.0.0.2", 13), V::Refuse);
    EXPECT_EQ(turns.arrive("127.0.0.1", 20), V::Serve); // another address has its own turns
    EXPECT_EQ(turns.leave("127.0.0.2"), 12);            // the waiting one takes the turn
    EXPECT_EQ(turns.arrive("127.0.0.2", 14), V::Wait);
    EXPECT_EQ(turns.take_waiting(), std::deque<int>{14});
    EXPECT_EQ(turns.leave("127.0.0.2"), -1);
    EXPECT_EQ(turns.leave("127.0.0.2"), -1);
    EXPECT_EQ(turns.arrive("127.0.0.2", 15), V::Serve); // both turns are free again
    EXPECT_EQ(turns.arrive("127.0.0.2", 16), V::Serve);
}

// A mirror of one picture on a free loopback port.
struct MirrorPeers : testing::Test {
    fs::path root;
    Mirror mirror;
    void SetUp() override {
        char name[] = "/tmp/moxzel-mirror-peers-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "pictures");
        std::ofstream(root / "pictures" / "stone.ppm") << "P6 1 1 255 abc";
    }
    void TearDown() override {
        mirror.stop();
        fs::remove_all(root);
    }
    void start(const MirrorSettings& settings) {
        std::string error;
        ASSERT_TRUE(mirror.start("127.0.0.1", 0, root / "pictures", "example", settings, error))
            << error;
    }
    std::unique_ptr<HttpPeer> peer(const char* source) {
        auto p = std::make_unique<HttpPeer>(source, mirror.port());
        EXPECT_GE(p->fd(), 0) << source;
        return p;
    }
};

// A request sent a byte at a time, whose head never ends.
struct SlowPeers {
    std::vector<std::unique_ptr<HttpPeer>> peers;
    size_t sent = 0;
    void send_byte() {
        static const std::string head = "GET /example/stone.ppm HTTP/1.1\r\nX-Pad: ";
        char byte = sent < head.size() ? head[sent] : 'a';
        for (auto& p : peers)
            p->send(std::string_view(&byte, 1));
        ++sent;
    }
};

// Waits for `user`'s whole answer while the slow peers go on sending.
bool answered_meanwhile(HttpPeer& user, SlowPeers& slow, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        slow.send_byte();
        if (!user.receive(100ms)) return user.received.starts_with("HTTP/1.1 200");
    }
    return false;
}

// Slow peers at one address hold at most its few turns: a user at another address is
// answered while all of them are still sending. The deadline on headers is out of reach
// here, so only the turns can keep workers free.
TEST_F(MirrorPeers, SlowPeersAtOneAddressDoNotHoldUpOthers) {
    MirrorSettings settings;
    settings.header_timeout = 600s;
    start(settings);
    for (size_t count : {15, 40}) {
        SlowPeers slow;
        for (size_t i = 0; i < count; ++i)
            slow.peers.push_back(peer("127.0.0.2"));
        slow.send_byte();
        auto user = peer("127.0.0.1");
        user->send(http_get("/example/stone.ppm"));
        EXPECT_TRUE(answered_meanwhile(*user, slow)) << count << " slow peers";
        EXPECT_EQ(body_of(user->received), "P6 1 1 255 abc");
    }
}

// A request whose head is not complete within the deadline loses its connection, however
// steadily its bytes come.
TEST_F(MirrorPeers, ASlowHeadIsCutAtTheDeadline) {
    MirrorSettings settings;
    settings.header_timeout = 300ms;
    start(settings);
    SlowPeers slow;
    slow.peers.push_back(peer("127.0.0.2"));
    HttpPeer& trickler = *slow.peers[0];
    auto deadline = std::chrono::steady_clock::now() + 30s;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        slow.send_byte();
        open = trickler.receive(50ms);
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(trickler.received, ""); // closed without an answer
    auto user = peer("127.0.0.2");
    user->send(http_get("/example/stone.ppm"));
    EXPECT_EQ(body_of(user->receive_all()), "P6 1 1 255 abc");
}

// A connection over its address's turns waits, without an answer, until one of that address's
// connections ends; one beyond the waiting room is closed at once.
TEST_F(MirrorPeers, AConnectionOverTheLimitWaitsItsTurn) {
    MirrorSettings settings;
    settings.per_address = 2;
    settings.waiting_per_address = 1;
    settings.header_timeout = 600s;
    start(settings);
    // Both turns taken: each slow peer has had an answer on its connection, which it keeps.
    SlowPeers slow;
    for (int i = 0; i < 2; ++i) {
        slow.peers.push_back(peer("127.0.0.3"));
        slow.peers[i]->send("GET /example/stone.ppm HTTP/1.1\r\n\r\n");
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!slow.peers[i]->received.ends_with("abc") &&
               std::chrono::steady_clock::now() < deadline && slow.peers[i]->receive(100ms)) {
        }
        ASSERT_TRUE(slow.peers[i]->received.ends_with("abc")) << slow.peers[i]->received;
    }
    slow.send_byte();
    // Of two more, one waits and the other finds the waiting room full.
    auto a = peer("127.0.0.3"), b = peer("127.0.0.3");
    a->send(http_get("/example/stone.ppm"));
    b->send(http_get("/example/stone.ppm"));
    HttpPeer* waiting = nullptr;
    HttpPeer* refused = nullptr;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        if (!a->receive(50ms)) waiting = b.get(), refused = a.get();
        if (!waiting && !b->receive(50ms)) waiting = a.get(), refused = b.get();
    }
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(refused->received, "");
    EXPECT_TRUE(waiting->receive(300ms));
    EXPECT_EQ(waiting->received, "");
    slow.peers[0]->close();
    EXPECT_EQ(body_of(waiting->receive_all()), "P6 1 1 255 abc");
}

} // namespace
