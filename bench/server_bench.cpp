// The world server under load on loopback: USERS simulated clients spread over ROOMS rooms,
// apart or in a row (each joined to the next by an exit), 50 robots wandering room 1, every
// client pushing its avatar ten times a second (as the client's input sampling does while
// a key is held) and answering the server's position queries. Each client connects from an
// address of its own, as users on other machines do. Measured: the server thread's CPU time
// per second of wall time; the latency from one client's force report to its relayed "oi"
// line at each user who should get it (one standing in the same room or a joined one),
// median and 99th percentile; the relays those users did not get, and those that went
// elsewhere.
#include "accounts.h"
#include "server_loop.h"
#include "wire.h"
#include "world_files.h"
#include "world_server.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int robot_count = 50;
constexpr double push_interval_ms = 100;
constexpr double run_seconds = 5;

double now_ms() {
    return monotonic_ms();
}

double thread_cpu_ms(pthread_t thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Rooms 1 to ROOMS, when joined exit K joining room K to room K + 1, the robots in room 1,
// and one account a user, all with the same password.
fs::path make_world(int users, int rooms, bool joined) {
    char name[] = "/tmp/moxzel-server-bench-XXXXXX";
    fs::path dir = mkdtemp(name);
    fs::create_directories(dir / "rooms");
    fs::create_directories(dir / "exits");
    for (int r = 1; r <= rooms; ++r)
        std::ofstream(dir / "rooms" / std::to_string(r))
            << "texture s s.ppm\nvertex -50 -50\nvertex 50 -50\n"
               "vertex 50 50\nvertex -50 50\nregion 0 10 s s\n"
               "wall 0 1 s 0 0 1 1 0 0\nwall 1 2 s 0 0 1 1 0 0\n"
               "wall 2 3 s 0 0 1 1 0 0\nwall 3 0 s 0 0 1 1 0 0\n";
    for (int e = 1; joined && e < rooms; ++e)
        std::ofstream(dir / "exits" / std::to_string(e))
            << "exit [" << e << ":v] [" << e + 1 << ":v] s 0 0 1 1 0 0\n";
    std::ofstream robots(dir / "robots");
    for (int i = 0; i < robot_count; ++i)
        robots << 500 + i << " 1 " << (i % 10) * 8 - 40 << " " << (i / 10) * 8 - 20 << " 4 2\n";
    robots.close();
    AccountBook book;
    std::string hash = hash_password(Secret("pw"));
    for (int i = 0; i < users; ++i)
        book.set("user" + std::to_string(i), hash, {});
    std::string error;
    write_accounts(dir / "accounts", book, error);
    return dir;
}

struct Client {
    int fd = -1;
    LineCutter input;
    uint32_t avatar = 0;
    int room = 0;
    bool agreed = false;
    double next_push = 0;
};

// From 127.0.1.N + 1 for user N: every user an address of its own.
int connect_to(uint16_t port, int user) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000100u + static_cast<uint32_t>(user) + 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void send_text(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    size_t k = static_cast<size_t>(p * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// The force reports sent in a run: who sent each, when, and how many users got it.
struct Reports {
    std::vector<int> sender;
    std::vector<double> sent_at;
    std::vector<int> delivered; // to users who should get it
    std::vector<double> latencies;
    size_t elsewhere = 0; // to users who should not
};

void BM_ServerRelayUnderLoad(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const int rooms = static_cast<int>(state.range(1));
    const bool joined = state.range(2) != 0;
    fs::path dir = make_world(users, rooms, joined);
    WorldFiles world;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<RobotEntry> robot_entries;
    read_world_files(dir, world, warnings, error);
    read_robots(world.robots, robot_entries, error);
    LoopSettings settings;
    settings.port = 0;
    ServerLoop loop(settings);
    if (!loop.open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    loop.set_log([](const std::string&) {});
    WorldServer server(world, robot_entries, loop, monotonic_ms);
    server.set_log([](const std::string&) {});
    std::thread server_thread([&] { loop.run(server); });
    pthread_setname_np(server_thread.native_handle(), "server-loop");

    std::vector<Client> clients(users);
    AccountBook book;
    read_accounts(world.accounts, book, error);
    for (int i = 0; i < users; ++i) {
        clients[i].fd = connect_to(loop.port(), i);
        clients[i].avatar = book.find("user" + std::to_string(i))->avatar;
        clients[i].room = 1 + i % rooms;
        send_text(clients[i].fd, "connect user" + std::to_string(i) + " pw\n");
    }
    std::vector<int> user_of_avatar(book.accounts.back().avatar + 1, -1);
    for (int i = 0; i < users; ++i)
        user_of_avatar[clients[i].avatar] = i;
    auto near = [&](int a, int b) {
        return std::abs(clients[a].room - clients[b].room) <= (joined ? 1 : 0);
    };
    std::vector<int> expected(users, 0); // how many users should get each one's reports
    for (int i = 0; i < users; ++i)
        for (int j = 0; j < users; ++j)
            if (i != j && near(i, j)) ++expected[i];

    Reports reports;
    std::vector<pollfd> fds(users);
    auto on_relay = [&](int to, const std::string& line, double received) {
        std::istringstream words(line);
        std::string word;
        size_t avatar, time, report;
        if (!(words >> word >> avatar >> time >> report) || report >= reports.sender.size()) return;
        int from = reports.sender[report];
        if (avatar >= user_of_avatar.size() || user_of_avatar[avatar] != from) return;
        if (!near(from, to)) {
            ++reports.elsewhere;
            return;
        }
        ++reports.delivered[report];
        reports.latencies.push_back(received - reports.sent_at[report]);
    };
    auto pump = [&](double until, bool pushing) {
        std::string line;
        char buffer[65536];
        while (now_ms() < until) {
            double t = now_ms();
            for (int i = 0; i < users; ++i) {
                Client& c = clients[i];
                if (pushing && c.agreed && t >= c.next_push) {
                    reports.sender.push_back(i);
                    reports.sent_at.push_back(t);
                    reports.delivered.push_back(0);
                    send_text(c.fd,
                              "oi 1 0 " + std::to_string(reports.sender.size() - 1) + " 0 0\n");
                    c.next_push += push_interval_ms;
                }
                fds[i] = {c.fd, POLLIN, 0};
            }
            ::poll(fds.data(), fds.size(), 2);
            for (int i = 0; i < users; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t n = ::recv(clients[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) continue;
                double received = now_ms();
                clients[i].input.append(std::string_view(buffer, static_cast<size_t>(n)));
                while (clients[i].input.next_line(line)) {
                    if (line == "pn 1 4" && !clients[i].agreed) {
                        send_text(clients[i].fd,
                                  "pn 1 4\nos " + std::to_string(clients[i].room) + " 0\n");
                        clients[i].agreed = true;
                    } else if (line == "oku 1 0") {
                        send_text(clients[i].fd, "oku 1 0 65536 65536 0 0 0 0 0 0 0 0\n");
                    } else if (line.rfind("oi ", 0) == 0) {
                        on_relay(i, line, received);
                    }
                }
            }
        }
    };

    // Logins, agreement, rooms, robots and avatars introduced.
    double give_up = now_ms() + 60000;
    while (now_ms() < give_up &&
           !std::all_of(clients.begin(), clients.end(), [](const Client& c) { return c.agreed; }))
        pump(now_ms() + 100, false);
    pump(now_ms() + 2000, false);
    for (auto _ : state) {
        reports = {};
        // The pushes start now, spread evenly over one interval.
        for (int i = 0; i < users; ++i)
            clients[i].next_push = now_ms() + push_interval_ms * i / users;
        double cpu0 = thread_cpu_ms(server_thread.native_handle());
        double wall0 = now_ms();
        pump(wall0 + run_seconds * 1000, true);
        double wall = now_ms() - wall0;
        double cpu = thread_cpu_ms(server_thread.native_handle()) - cpu0;
        pump(now_ms() + 1000, false); // what is still on its way
        size_t lost = 0, due = 0;
        for (size_t r = 0; r < reports.sender.size(); ++r) {
            due += static_cast<size_t>(expected[reports.sender[r]]);
            lost += static_cast<size_t>(expected[reports.sender[r]] - reports.delivered[r]);
        }
        state.counters["server_cpu_ms_per_s"] = cpu / (wall / 1000);
        state.counters["relays_due_per_s"] = static_cast<double>(due) / (wall / 1000);
        state.counters["lost"] = static_cast<double>(lost);
        state.counters["sent_elsewhere"] = static_cast<double>(reports.elsewhere);
        state.counters["latency_p50_us"] = percentile(reports.latencies, 0.5) * 1000;
        state.counters["latency_p99_us"] = percentile(reports.latencies, 0.99) * 1000;
    }

    for (Client& c : clients)
        ::close(c.fd);
    loop.stop();
    server_thread.join();
    fs::remove_all(dir);
}

// USERS, ROOMS, whether the rooms are joined in a row.
BENCHMARK(BM_ServerRelayUnderLoad)
    ->Args({20, 1, 0})
    ->Args({200, 20, 0})
    ->Args({200, 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
