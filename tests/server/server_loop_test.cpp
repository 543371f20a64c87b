#include "server_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A server of one room on a free loopback port, its loop on a thread of its own.
struct LoopFixture : testing::Test {
    fs::path dir;
    WorldFiles world;
    std::unique_ptr<ServerLoop> loop;
    std::unique_ptr<WorldServer> server;
    std::thread thread;

    void start(LoopSettings settings, std::function<void(const std::string&)> server_log = {}) {
        char name[] = "/tmp/moxzel-loop-XXXXXX";
        dir = mkdtemp(name);
        fs::create_directories(dir / "rooms");
        std::ofstream(dir / "rooms/1") << std::string(4000, ';') << "\n";
        std::string error;
        uint32_t avatar;
        ASSERT_EQ(add_account(dir, "ann", Secret("pw"), error, avatar), 0) << error;
        ASSERT_EQ(add_account(dir, "bob", Secret("pw"), error, avatar), 0) << error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(read_world_files(dir, world, warnings, error)) << error;
        settings.port = 0;
        loop = std::make_unique<ServerLoop>(settings);
        ASSERT_TRUE(loop->open(error)) << error;
        loop->set_log([](const std::string&) {});
        server =
            std::make_unique<WorldServer>(world, std::vector<RobotEntry>{}, *loop, monotonic_ms);
        server->set_log(server_log ? server_log : [](const std::string&) {});
        thread = std::thread([this] { loop->run(*server); });
    }
    void TearDown() override {
        if (loop) loop->stop();
        if (thread.joinable()) thread.join();
        fs::remove_all(dir);
    }

    int connect_client() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(loop->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    static void send_text(int fd, const std::string& text) {
        ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // What arrives until the text is seen, the peer closes, or 30 seconds pass.
    static std::string read_until(int fd, std::string_view wanted, bool* closed = nullptr) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && got.find(wanted) == got.npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST_F(LoopFixture, StopEndsTheLoopWithClientsConnected) {
    start({});
    int fd = connect_client();
    send_text(fd, "connect ann pw\n");
    EXPECT_NE(read_until(fd, "pn 1 4\n").find("pn 1 4\n"), std::string::npos);
    auto done = std::async(std::launch::async, [this] {
        loop->stop();
        thread.join();
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    bool closed = false;
    read_until(fd, "never", &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
}

TEST_F(LoopFixture, LinesWaitingForCompanyLeaveWhenTheLoopStops) {
    LoopSettings settings;
    settings.gather_ms = 60000; // a client whose lines come in bursts waits a minute
    std::promise<void> stopped;
    start(settings, [&stopped](const std::string& text) {
        if (text == "ann stopped") stopped.set_value();
    });
    int fd = connect_client();
    send_text(fd, "connect ann pw\n");
    ASSERT_NE(read_until(fd, "pn 1 4\n").find("pn 1 4"), std::string::npos);
    // Each answer comes soon after the one before: the client's lines come in bursts.
    send_text(fd, "pn 1 4\n");
    ASSERT_NE(read_until(fd, "oku 1 0\n").find("oku 1 0"), std::string::npos);
    send_text(fd, "os 1 0\n");
    ASSERT_NE(read_until(fd, "|\n").find("oc 1 0 0 1 room"), std::string::npos);
    send_text(fd, "os 1 0\nst\n");
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    loop->stop();
    thread.join();
    bool closed = false;
    std::string rest = read_until(fd, "never", &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(rest.find("oc 1 0 0 1 room"), std::string::npos);
    ::close(fd);
}

TEST_F(LoopFixture, ALineThatMayWaitLeavesInOrderWithTheNextOneThatMayNot) {
    LoopSettings settings;
    settings.soon_ms = 60000;
    start(settings);
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = connect_client();
        send_text(fds[i], std::string("connect ") + (i == 0 ? "ann" : "bob") + " pw\n");
        ASSERT_NE(read_until(fds[i], "pn 1 4\n").find("pn 1 4"), std::string::npos);
        send_text(fds[i], "pn 1 4\nos 1 0\n");
        ASSERT_NE(read_until(fds[i], "|\n").find("oc 1 0 0 1 room"), std::string::npos);
    }
    // Ann's place waits for company on its way to Bob; her push does not, and takes it along.
    send_text(fds[0], "oku 1 0 65536 0 0 0 0 0 0 0 0 0\noi 1 0 5 0 0\n");
    std::string got = read_until(fds[1], "oi 1000 0 5 0 0\n");
    size_t place = got.find("oku 1000 0 65536 0 0 0 0 0\n"), push = got.find("oi 1000 0 5 0 0\n");
    ASSERT_NE(push, std::string::npos);
    EXPECT_LT(place, push);
    for (int fd : fds)
        ::close(fd);
}

TEST_F(LoopFixture, AClientThatStopsReadingIsDroppedWhenItsQueueIsFull) {
    LoopSettings settings;
    settings.queue_limit = 64 * 1024;
    start(settings);
    int slow = connect_client();
    int shrunk = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &shrunk, sizeof shrunk);
    send_text(slow, "connect ann pw\n");
    ASSERT_NE(read_until(slow, "pn 1 4\n").find("pn 1 4"), std::string::npos);
    send_text(slow, "pn 1 4\n");
    // Each request is answered with 4 KB; the socket buffers take some, the queue the rest.
    std::string requests;
    for (int i = 0; i < 400; ++i)
        requests += "os 1 0\n";
    bool closed = false;
    for (int round = 0; round < 50 && !closed; ++round) {
        ::send(slow, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        pollfd p{slow, POLLRDHUP, 0};
        closed = ::poll(&p, 1, 200) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    // The connection is gone: what is left to read ends in a close or a reset.
    std::string rest = read_until(slow, "never", &closed);
    EXPECT_TRUE(closed);
    ::close(slow);
    // The server goes on serving others.
    int other = connect_client();
    send_text(other, "connect ann pw\n");
    EXPECT_NE(read_until(other, "pn 1 4\n").find("pn 1 4"), std::string::npos);
    ::close(other);
}

// A client that quits with the server's lines unread resets the connection as it closes. Its
// goodbye is read even when the server, writing to it, finds the reset first.
TEST_F(LoopFixture, TheGoodbyeOfAClientThatClosesWithLinesUnreadIsRead) {
    LoopSettings settings;
    settings.queue_limit = 64u << 20;
    std::promise<void> stopped;
    start(settings, [&stopped](const std::string& text) {
        if (text == "ann stopped") stopped.set_value();
    });
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = connect_client();
        if (i == 0) {
            int shrunk = 4096;
            ::setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &shrunk, sizeof shrunk);
        }
        send_text(fds[i], std::string("connect ") + (i == 0 ? "ann" : "bob") + " pw\n");
        ASSERT_NE(read_until(fds[i], "pn 1 4\n").find("pn 1 4"), std::string::npos);
        send_text(fds[i], "pn 1 4\nos 1 0\n");
        ASSERT_NE(read_until(fds[i], "|\n").find("oc 1 0 0 1 room"), std::string::npos);
    }
    // Ann asks for more than the socket buffers hold (4 KB an answer) and moves; once Bob sees
    // her move, all her requests were answered and the rest of the answers wait to be written.
    std::string requests;
    for (int i = 0; i < 1500; ++i)
        requests += "os 1 0\n";
    std::string ann = requests + "oku 1 0 65536 0 0 0 0 0 0 0 0 0\n";
    for (size_t sent = 0; sent < ann.size();) {
        ssize_t n = ::send(fds[0], ann.data() + sent, ann.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
    }
    ASSERT_NE(read_until(fds[1], "oku 1000 0 65536").find("oku 1000 0 65536"), std::string::npos);
    send_text(fds[0], "st\n");
    linger reset{1, 0};
    ::setsockopt(fds[0], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fds[0]);
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ::close(fds[1]);
}

TEST_F(LoopFixture, FourKilobytesBeforeTheLoginAreReadAndOneMoreDropsTheClient) {
    start({});
    const std::string login = "connect ann pw\n";
    for (size_t total : {size_t{4096}, size_t{4097}}) {
        // Sent with the login line, before its check can answer.
        int fd = connect_client();
        send_text(fd, login + std::string(total - login.size() - 1, 'x') + "\n");
        bool closed = false;
        std::string got = read_until(fd, "pn 1 4\n", &closed);
        EXPECT_EQ(got.find("pn 1 4") != std::string::npos, total == 4096) << total;
        EXPECT_EQ(closed, total != 4096) << total;
        ::close(fd);
    }
}

TEST_F(LoopFixture, AnEndlessLineDropsItsClient) {
    start({});
    int fd = connect_client();
    std::string junk(70000, 'x');
    ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    bool closed = false;
    read_until(fd, "never", &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
}

} // namespace
