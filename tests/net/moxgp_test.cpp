// Tests of the MOXGP connection module over an in-memory peer and over loopback TCP.
#include "net/moxgp.h"

#include "base/trace.h"
#include "net/netlib.h"
#include "support/fake_transport.h"
#include "support/loopback_server.h"
#include "world/world.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sstream>

namespace {

// A password cannot be handed to the trace or a fatal message, not even by mistake.
template <class T>
concept traceable = requires(const T& t) {
    // The expression is only tested for whether it compiles; it never runs.
    trace_printf("%s", t);
};
static_assert(!traceable<Password>);
static_assert(!traceable<Secret>);
// Guards the two checks above. If trace_printf took no argument at all, they would pass without
// saying anything about passwords.
static_assert(traceable<const char*>);

// What the callbacks of one connection saw.
struct Seen {
    std::vector<std::string> lines;
    int logins = 0;
    int lost = 0;
    // Set by the test from opensock, so that on_lost can free it. It is null once freed, which
    // tells TearDown that nothing is left to close.
    GraphicsConnection* conn = nullptr;
    // A test that looks at the connection after its loss sets this to false, because otherwise
    // on_lost has already freed it.
    bool free_on_lost = true;
};

// The context is the Seen that was given to opensock. The text is copied, so the checks can run
// long after the callback has returned.
int on_line(const char* line, void* context) {
    static_cast<Seen*>(context)->lines.emplace_back(line);
    return 0;
}
void on_login(void* context) {
    static_cast<Seen*>(context)->logins += 1;
}
// By default this frees the connection from inside the module's own callback, so the module must
// not touch the connection after the call returns.
void on_lost(void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->lost += 1;
    if (seen->free_on_lost) {
        graphics_free(seen->conn);
        seen->conn = nullptr;
    }
}

// Nothing moves between passes, so the tests state exactly how many passes an effect may take.
void pump(int passes = 1) {
    for (int i = 0; i < passes; ++i)
        net_serve_clients();
}

class MoxgpFake : public ::testing::Test {
  protected:
    // Only creates the connection. The fake transport is a member and therefore already in place,
    // and nothing is sent until a test calls connect.
    void SetUp() override {
        seen.conn = opensock("example.org", "4000", on_line, on_login, &seen, on_lost);
        ASSERT_NE(seen.conn, nullptr);
    }
    // Closes what the test left open and gives the module two passes to carry it out. The count of
    // open connections must then be zero, so that one test can't leave a connection to the next.
    void TearDown() override {
        if (seen.conn) {
            graphics_close(seen.conn);
            graphics_free(seen.conn);
        }
        pump(2);
        EXPECT_EQ(moxgp_open_connections(), 0);
    }
    // Starts the connect and makes one pass. With a peer that accepts at once, this pass connects,
    // sends the login line and calls on_login.
    void connect(const std::string& user = "alice", const std::string& password = "secret") {
        ASSERT_EQ(graphics_connect(seen.conn, user, Password(password)), 1);
        pump();
    }
    // Delivers bytes as the reads of one pass.
    void deliver(std::initializer_list<std::string> reads) {
        // All pieces are queued before the single pass, so several reads are served in one go, as
        // when data has piled up between frames.
        for (const auto& r : reads)
            guard.peer->incoming.push_back(r);
        pump();
    }
    FakeTransportGuard guard;
    Seen seen;
};

TEST_F(MoxgpFake, SendsTheLoginLineAtOnceAfterConnecting) {
    connect();
    EXPECT_EQ(guard.peer->sent, "connect alice secret\n");
    EXPECT_EQ(guard.peer->host, "example.org");
    EXPECT_EQ(guard.peer->port, "4000");
    EXPECT_EQ(seen.logins, 1);
}

TEST_F(MoxgpFake, PasswordsReachTheLoginLineUnchanged) {
    // Each case: the password as configured; the login line must carry it byte for byte.
    for (std::string password : {"", "p@ss:word", "a b/c%41?#", "%zz%", "@:@"}) {
        // Each password gets its own peer, so the sent text starts empty. The fixture's connection
        // is not used here.
        FakeTransportGuard local;
        Seen s;
        s.conn = opensock("h", "1", on_line, on_login, &s, on_lost);
        ASSERT_EQ(graphics_connect(s.conn, "bob", Password(password)), 1);
        pump();
        // The line carries the password raw: %41 stays three characters and does not become A, and
        // neither @ nor the colon is escaped. Percent encoding belongs to the URL form only.
        EXPECT_EQ(local.peer->sent, "connect bob " + password + "\n") << password;
        graphics_close(s.conn);
        graphics_free(s.conn);
        // Lets the close be carried out while this round's peer and Seen still exist.
        pump();
    }
}

TEST_F(MoxgpFake, AConnectInProgressIsResumedLater) {
    // The pass inside connect and the three below make four tries: three that find the connect
    // still in progress and one that completes it.
    guard.peer->pending_connects = 3;
    connect();
    EXPECT_EQ(guard.peer->sent, "");
    pump(3);
    EXPECT_EQ(guard.peer->sent, "connect alice secret\n");
    EXPECT_EQ(seen.logins, 1);
}

TEST_F(MoxgpFake, NoPortMeansTheDefaultPort) {
    // Frees a connection that was never connected, which has to work too. The new one goes into
    // seen.conn, so that connect and TearDown act on it.
    graphics_free(seen.conn);
    seen.conn = opensock("h", "", on_line, on_login, &seen, on_lost);
    connect();
    EXPECT_EQ(guard.peer->port, "11111");
}

TEST_F(MoxgpFake, CarriageReturnAndLineFeedRules) {
    connect();
    deliver({"pn 1 4\r\n"});
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0], "pn 1 4");
    EXPECT_EQ(seen.lines[0].size(), 6u);

    // A carriage return ends the text of the line, but the rest up to the line feed is dropped, so
    // xyz never arrives.
    deliver({"abc\rxyz\n"});
    ASSERT_EQ(seen.lines.size(), 2u);
    EXPECT_EQ(seen.lines[1], "abc");

    // A carriage return alone ends nothing; the line feed later does.
    deliver({"def\r"});
    EXPECT_EQ(seen.lines.size(), 2u);
    // The word before the line feed still belongs to the line begun by def and is thrown away. Its
    // line feed then delivers def, and ghi follows as a line of its own.
    deliver({"ignored\nghi\n"});
    ASSERT_EQ(seen.lines.size(), 4u);
    EXPECT_EQ(seen.lines[2], "def");
    EXPECT_EQ(seen.lines[3], "ghi");
}

TEST_F(MoxgpFake, ALineSplitOverTwoReadsIsDeliveredOnceWhole) {
    connect();
    deliver({"pn 1"});
    // A piece without a line feed stays in the buffer, and no callback is made for it.
    EXPECT_TRUE(seen.lines.empty());
    deliver({" 4\n"});
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0], "pn 1 4");
}

TEST_F(MoxgpFake, ThreeLinesInOneReadArriveInOrderInOnePass) {
    connect();
    // The three complete lines arrive in this pass, while part waits in the buffer and becomes
    // partial with the next read.
    deliver({"one\ntwo\r\nthree\npart"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"one", "two", "three"}));
    deliver({"ial\n"});
    EXPECT_EQ(seen.lines.back(), "partial");
}

TEST_F(MoxgpFake, TheSixtyFiveThousandFiveHundredThirtySixthByteChopsTheBuffer) {
    std::string trace;
    set_trace_observer([&trace](std::string_view t) { trace += t; });
    // The message about the chopped line is looked for in the trace, so protocol tracing has to be
    // on before the block comes in.
    net_set_trace_mask(NET_PROTOCOL_TRACE);
    connect();
    // 65535 bytes fill the buffer but one; the next block's first byte is the 65536th: the
    // buffered bytes and the rest of that line ("cd\n") are dropped, the next line is kept.
    deliver({std::string(65535, 'a'), "bcd\nxy\n"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"xy"}));
    EXPECT_NE(trace.find("MOXGP Status.. Line too long - chopped\n"), std::string::npos);
    // One more line shows that the reader has left its skipping state and that the buffer is in
    // use again.
    deliver({"ok\n"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"xy", "ok"}));
    // The mask and the observer outlive the test, and the observer refers to a local string, so
    // both are reset before the test ends.
    net_set_trace_mask(0);
    set_trace_observer(nullptr);
}

TEST_F(MoxgpFake, ThePasswordNeverReachesTheTraceOrTheRequestLog) {
    auto log = std::filesystem::temp_directory_path() / ("moxgp_log_" + std::to_string(getpid()));
    std::filesystem::remove(log);
    ASSERT_TRUE(net_open_request_log(log.string()));
    std::string trace;
    set_trace_observer([&trace](std::string_view t) { trace += t; });
    // Turns on every kind of trace, so a password leaking through any of them would be seen.
    net_set_trace_mask(~0u);
    connect("alice", "topsecret");
    graphics_close(seen.conn);
    pump();
    net_set_trace_mask(0);
    set_trace_observer(nullptr);
    // Closes the log before it is read back, so that what was written is in the file.
    net_close_request_log();

    // The two positive checks show that the connection really was traced and logged; without them
    // the searches for the password would also pass on empty text.
    EXPECT_NE(trace.find("MOXGP........ Looking for `moxgp://alice@example.org:4000'"),
              std::string::npos);
    EXPECT_NE(trace.find("Logged in as `alice'"), std::string::npos);
    EXPECT_EQ(trace.find("topsecret"), std::string::npos);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("moxgp://alice@example.org:4000"), std::string::npos);
    EXPECT_EQ(text.str().find("topsecret"), std::string::npos);
    std::filesystem::remove(log);
}

TEST_F(MoxgpFake, PartialWritesAreQueuedAndSentInOrder) {
    // The peer takes three bytes a write. The login line of 21 bytes and the 7 bytes of the next
    // line need ten writes, so twenty passes are enough even at one write a pass.
    guard.peer->accept_limit = 3;
    connect();
    // The result means that the line was accepted for sending, not that it has gone out: earlier
    // bytes are still queued.
    EXPECT_EQ(graphics_send(seen.conn, "pn 1 4\n"), NET_OK);
    for (int i = 0; i < 20; ++i)
        pump();
    EXPECT_EQ(guard.peer->sent, "connect alice secret\npn 1 4\n");
}

TEST_F(MoxgpFake, QueuedLinesGoOutBeforeTheClose) {
    connect();
    guard.peer->accept_limit = 0; // the socket takes nothing for now
    graphics_send(seen.conn, "oku 1 0 0 0 0 0 0 0 0 0 0 0\n");
    graphics_send(seen.conn, "st\n");
    graphics_close(seen.conn);
    // Lifts the limit, so the one pass below writes both waiting lines and then carries out the
    // close.
    guard.peer->accept_limit = -1;
    pump();
    EXPECT_EQ(guard.peer->sent, "connect alice secret\noku 1 0 0 0 0 0 0 0 0 0 0 0\nst\n");
    EXPECT_FALSE(guard.peer->alive);
}

TEST_F(MoxgpFake, CloseIsCarriedOutInTheNextPassWithoutTheLostCallback) {
    connect();
    graphics_close(seen.conn);
    // Closing only marks the connection; the transport stays up until the next pass.
    EXPECT_TRUE(guard.peer->alive);
    pump();
    EXPECT_FALSE(guard.peer->alive);
    EXPECT_EQ(seen.conn->request, nullptr);
    // A close asked for by the owner is not reported as a loss. Cleanup that must follow such a
    // close can't be left to the lost callback.
    EXPECT_EQ(seen.lost, 0);
    EXPECT_EQ(graphics_send(seen.conn, "st\n"), NET_ERROR);
}

TEST_F(MoxgpFake, AFreedConnectionIsNeverCalledAgain) {
    connect();
    // A line is already waiting when the connection is freed. Delivering it would use a context
    // that the owner may have destroyed by then.
    guard.peer->incoming.push_back("late line\n");
    graphics_free(seen.conn);
    seen.conn = nullptr;
    pump();
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_FALSE(guard.peer->alive);
}

TEST_F(MoxgpFake, AServerThatClosesLeavesNoRequestBehind) {
    seen.free_on_lost = false;
    connect();
    // Set before the data is delivered, so the last line and the end come in the same pass. The
    // line must reach the owner before the loss is reported.
    guard.peer->closed = true;
    deliver({"last\n"});
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"last"}));
    EXPECT_EQ(seen.lost, 1);
    EXPECT_EQ(seen.conn->request, nullptr);
    EXPECT_FALSE(guard.peer->alive);
    // Later sends and closes touch nothing that has gone.
    EXPECT_EQ(graphics_send(seen.conn, "oi 1 0 1 0 0\n"), NET_ERROR);
    graphics_close(seen.conn);
    pump();
    // The further send, close and pass must not report the same loss a second time.
    EXPECT_EQ(seen.lost, 1);
}

TEST_F(MoxgpFake, ARefusedConnectEndsTheConnection) {
    guard.peer->refuse = true;
    connect();
    EXPECT_EQ(seen.lost, 1);
    // Null shows that on_lost ran and freed the connection from within the callback, after which
    // the module finished its pass without it.
    EXPECT_EQ(seen.conn, nullptr);
    EXPECT_EQ(seen.logins, 0);
}

TEST(MoxgpUrl, UserInformationIsPercentEncoded) {
    // The space becomes %20, @ becomes %40, the colon %3A, the slash %2F and the percent sign %25.
    // The bare colon and @ that remain can then only be separators. The URL holds the password and
    // comes back as a Secret, so its text has to be asked for with reveal.
    EXPECT_EQ(moxgp_url("a b", "p@ss:w/%", "h", "1").reveal(),
              "moxgp://a%20b:p%40ss%3Aw%2F%25@h:1");
    EXPECT_EQ(moxgp_url_without_password("al@ce", "h", "1"), "moxgp://al%40ce@h:1");
    EXPECT_EQ(percent_unescape(percent_encode_userinfo("~x:y@z%")), "~x:y@z%");
    // An escape that is cut short is left as it stands and is not treated as an error.
    EXPECT_EQ(percent_unescape("%4"), "%4");
}

TEST(MoxgpLines, CuttingLeavesTheUnfinishedLineAtTheStart) {
    MoxgpState s;
    std::vector<std::string> lines;
    auto take = [&lines](const char* line) {
        lines.emplace_back(line);
        return true;
    };
    moxgp_put_block(s, "a\nbc", 4);
    moxgp_cut_lines(s, take);
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));
    // Once the line a is cut off, the two bytes bc are moved to the start, and the next block is
    // appended behind them. The buffer is read with its length, not as a terminated string.
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(std::string(s.buffer, 2), "bc");
    moxgp_put_block(s, "\n", 1);
    moxgp_cut_lines(s, take);
    EXPECT_EQ(lines.back(), "bc");
    EXPECT_EQ(s.length, 0);
}

// Over real sockets: a scripted world server on 127.0.0.1.
TEST(MoxgpLoopback, LogsInAndExchangesLines) {
    LineServer server;
    Seen seen;
    seen.conn =
        opensock("127.0.0.1", server.port_text().c_str(), on_line, on_login, &seen, on_lost);
    ASSERT_EQ(graphics_connect(seen.conn, "alice", Password("p@ss:1")), 1);
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 1; }, [] { pump(); }));
    EXPECT_EQ(server.received(), "connect alice p@ss:1\n");
    // One line ends with a carriage return and a line feed and the other with a line feed alone;
    // both must arrive without their endings.
    server.send("pn 1 4\r\noku 7 0\n");
    ASSERT_TRUE(wait_until([&] { return seen.lines.size() == 2; }, [] { pump(); }));
    EXPECT_EQ(seen.lines[0], "pn 1 4");
    EXPECT_EQ(seen.lines[1], "oku 7 0");
    graphics_send(seen.conn, "pn 1 4\n");
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 2; }, [] { pump(); }));
    graphics_close(seen.conn);
    graphics_free(seen.conn);
    // The connection is already freed here, yet the passes must still close the socket, which only
    // the server's side can confirm.
    ASSERT_TRUE(wait_until([&] { return server.client_closed(); }, [] { pump(); }));
    EXPECT_EQ(seen.lost, 0);
    EXPECT_EQ(moxgp_open_connections(), 0);
}

TEST(MoxgpLoopback, AHostNameIsResolvedWithoutHoldingThePass) {
    LineServer server;
    Seen seen;
    seen.conn =
        opensock("localhost", server.port_text().c_str(), on_line, on_login, &seen, on_lost);
    ASSERT_EQ(graphics_connect(seen.conn, "bob", Password("x")), 1);
    // Waiting for either outcome lets the test go on as soon as the connect has failed, without
    // sitting out the whole wait.
    ASSERT_TRUE(wait_until([&] { return seen.logins == 1 || seen.lost == 1; }, [] { pump(); }));
    // localhost may resolve to ::1 first, where nothing listens; the next address serves.
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 1; }, [] { pump(); }));
    EXPECT_EQ(server.lines()[0], "connect bob x");
    graphics_close(seen.conn);
    graphics_free(seen.conn);
    pump();
}

TEST(MoxgpLoopback, AServerThatDropsTheClientAfterLoginIsNoticed) {
    LineServer server;
    Seen seen;
    seen.free_on_lost = false;
    seen.conn =
        opensock("127.0.0.1", server.port_text().c_str(), on_line, on_login, &seen, on_lost);
    ASSERT_EQ(graphics_connect(seen.conn, "alice", Password("pw")), 1);
    // The login line must have arrived before the server drops the client, so that the loss is one
    // of an established connection.
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 1; }, [] { pump(); }));
    server.drop_client();
    ASSERT_TRUE(wait_until([&] { return seen.lost == 1; }, [] { pump(); }));
    EXPECT_EQ(seen.conn->request, nullptr);
    EXPECT_EQ(graphics_send(seen.conn, "st\n"), NET_ERROR);
    graphics_free(seen.conn);
}

TEST(MoxgpLoopback, ARefusedPortEndsInTheLostCallback) {
    int port;
    {
        LineServer gone; // take a free port and close it again
        port = gone.port();
    }
    Seen seen;
    seen.conn =
        opensock("127.0.0.1", std::to_string(port).c_str(), on_line, on_login, &seen, on_lost);
    // Still returns 1 for a port where nothing listens: a refusal is reported later through the
    // lost callback, not by this call.
    ASSERT_EQ(graphics_connect(seen.conn, "alice", Password("pw")), 1);
    ASSERT_TRUE(wait_until([&] { return seen.lost == 1; }, [] { pump(); }));
    EXPECT_EQ(seen.logins, 0);
}

} // namespace

namespace {

// How a connection ended, as its owner reads it in the lost callback.
struct Ending {
    GraphicsConnection* conn = nullptr;
    int lost = 0;
    bool reached = false;
    std::string failure;
};
// Copies the reason while the callback runs and, unlike on_lost, frees nothing, so each test using
// it frees the connection itself.
void on_ending(void* context) {
    auto* e = static_cast<Ending*>(context);
    e->lost += 1;
    e->reached = e->conn->reached;
    e->failure = e->conn->failure;
}

TEST(MoxgpEnding, AConnectThatNeverCompletesTimesOut) {
    FakeTransportGuard guard;
    // Far more tries than the wait can use up, so only the time limit can end this connect.
    guard.peer->pending_connects = 1 << 30;
    moxgp_set_connect_timeout(0.2);
    Ending e;
    e.conn = opensock("example.org", "4000", on_line, on_login, &e, on_ending);
    ASSERT_EQ(graphics_connect(e.conn, "alice", Password("pw")), 1);
    ASSERT_TRUE(wait_until([&] { return e.lost == 1; }, [] { pump(); }));
    // The limit applies beyond this connection, so it is reset before the checks.
    moxgp_set_connect_timeout(0);
    EXPECT_FALSE(e.reached);
    EXPECT_EQ(e.failure, "timed out");
    graphics_free(e.conn);
}

TEST(MoxgpEnding, TheReasonSaysWhereTheConnectionEnded) {
    struct Case {
        bool refuse;
        bool server_closes;
        bool reached;
        const char* failure;
    } cases[] = {
        {true, false, false, "could not connect"}, // the fake tells no reason
        {false, true, true, "closed by the server"},
    };
    for (const Case& c : cases) {
        FakeTransportGuard guard;
        guard.peer->refuse = c.refuse;
        // The peer counts as closed from the start, but the connect itself still succeeds. That is
        // why reached is true and the end is put down to the server.
        guard.peer->closed = c.server_closes;
        Ending e;
        e.conn = opensock("example.org", "4000", on_line, on_login, &e, on_ending);
        ASSERT_EQ(graphics_connect(e.conn, "alice", Password("pw")), 1);
        // Covers both cases: the refusal, and a connect followed by a read that finds the end.
        pump(3);
        EXPECT_EQ(e.lost, 1) << c.failure;
        EXPECT_EQ(e.reached, c.reached) << c.failure;
        EXPECT_EQ(e.failure, c.failure);
        graphics_free(e.conn);
    }
}

TEST(MoxgpEnding, ARefusedLoopbackPortSaysSo) {
    int port;
    {
        LineServer gone; // takes a free port and closes it again
        port = gone.port();
    }
    Ending e;
    e.conn = opensock("127.0.0.1", std::to_string(port).c_str(), on_line, on_login, &e, on_ending);
    ASSERT_EQ(graphics_connect(e.conn, "alice", Password("pw")), 1);
    ASSERT_TRUE(wait_until([&] { return e.lost == 1; }, [] { pump(); }));
    EXPECT_FALSE(e.reached);
    // A real socket supplies the system's error, so the text is more exact than the general one
    // given for the fake.
    EXPECT_EQ(e.failure, "connection refused");
    graphics_free(e.conn);
}

TEST(TransportWords, ErrorsInAUsersWords) {
    EXPECT_EQ(connect_error_text(ECONNREFUSED), "connection refused");
    EXPECT_EQ(connect_error_text(ETIMEDOUT), "timed out");
    EXPECT_EQ(connect_error_text(ENETUNREACH), "network unreachable");
    EXPECT_EQ(connect_error_text(EHOSTUNREACH), "host unreachable");
    // Lookup errors are numbered apart from errno values, so they have a function of their own;
    // passing one kind to the other function would give a wrong text.
    EXPECT_EQ(lookup_error_text(EAI_NONAME), "no such host");
    EXPECT_EQ(lookup_error_text(EAI_AGAIN), "the name server did not answer");
}

} // namespace
