// Faults of a world server's byte stream as the MOXGP module meets them, over an in-memory
// peer: lines too long for the buffer and a peer that stops taking lines. Each fault is
// traced once, and nothing but the faulty line is lost.
#include "base/trace.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "support/count_of.h"
#include "support/fake_transport.h"
#include "world/world.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    std::vector<std::string> lines;
};

int on_line(const char* line, void* context) {
    static_cast<Seen*>(context)->lines.emplace_back(line);
    return 0;
}
void on_login(void*) {}

class LineFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        set_trace_observer([this](std::string_view t) { trace += t; });
        conn = opensock("example.org", "4000", on_line, on_login, &seen);
        ASSERT_NE(conn, nullptr);
        ASSERT_EQ(graphics_connect(conn, "alice", Password("pw")), 1);
        net_serve_clients();
        guard.peer->sent.clear();
    }
    void TearDown() override {
        graphics_close(conn);
        graphics_free(conn);
        net_serve_clients();
        set_trace_observer(nullptr);
    }
    // The bytes as the reads of as many passes as they take.
    void deliver(const std::string& bytes, size_t read_size) {
        for (size_t at = 0; at < bytes.size(); at += read_size)
            guard.peer->incoming.push_back(bytes.substr(at, read_size));
        for (int pass = 0; pass < 100000 && !guard.peer->incoming.empty(); ++pass)
            net_serve_clients();
    }

    FakeTransportGuard guard;
    Seen seen;
    GraphicsConnection* conn = nullptr;
    std::string trace;
};

TEST_F(LineFaults, LongLinesThatFitAreKeptWhateverTheReadsAreLike) {
    // Lines up to the longest the buffer keeps (65534 bytes and the line feed), between
    // short ones, cut into reads that straddle them every which way: none is chopped.
    std::string longest(65534, 'L');
    std::string big(40000, 'b');
    std::string stream = "one\n" + big + "\ntwo\n" + longest + "\nthree\n" + big + "\r\nfour\n";
    std::vector<std::string> expected{"one", big, "two", longest, "three", big, "four"};
    for (size_t read_size : {13u, 4096u, 32768u, 1u << 20}) {
        seen.lines.clear();
        deliver(stream, read_size);
        ASSERT_EQ(seen.lines.size(), expected.size()) << read_size;
        EXPECT_TRUE(seen.lines == expected) << read_size;
    }
    EXPECT_EQ(trace.find("Dropped a line"), std::string::npos) << trace;
}

TEST_F(LineFaults, ALineTooLongIsDroppedWholeAndTracedOnce) {
    // Each case: the over-long line's length. 65535 is the first the buffer cannot keep;
    // a megabyte is chopped sixteen times over but is still one line.
    for (size_t length : {65535u, 65536u, 200000u, 1u << 20}) {
        seen.lines.clear();
        trace.clear();
        std::string line = "od 7 " + std::string(length - 5, 'x');
        deliver("before\n" + line + "\nafter\n", 32768);
        EXPECT_EQ(seen.lines, (std::vector<std::string>{"before", "after"})) << length;
        EXPECT_EQ(
            count_of(trace, "Dropped a line of more than 65534 bytes from example.org:4000\n"), 1)
            << length;
    }
}

TEST_F(LineFaults, APeerThatStopsTakingLinesIsTracedOnceUntilItTakesThemAgain) {
    guard.peer->accept_limit = 0; // the socket takes nothing
    std::string line(1000, 'r');
    line += '\n';
    int accepted = 0;
    for (int i = 0; i < 3000; ++i)
        if (graphics_send(conn, line.c_str()) == NET_OK) ++accepted;
    // The queue holds a megabyte; the rest is dropped, and said once.
    EXPECT_EQ(accepted, (1 << 20) / 1001);
    const std::string said = "The connection to example.org:4000 is not taking lines";
    EXPECT_EQ(count_of(trace, said), 1) << trace;
    // The peer reads again: the queue drains, whole lines only, and the next fault is new.
    guard.peer->accept_limit = -1;
    net_serve_clients();
    EXPECT_EQ(guard.peer->sent.size(), static_cast<size_t>(accepted) * 1001);
    EXPECT_EQ(graphics_send(conn, line.c_str()), NET_OK);
    guard.peer->accept_limit = 0;
    for (int i = 0; i < 2000; ++i)
        graphics_send(conn, line.c_str());
    EXPECT_EQ(count_of(trace, said), 2) << trace;
}

} // namespace
