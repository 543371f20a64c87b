// The world server under load on loopback: 50 robots wandering room 1 and 20 simulated
// clients subscribed to it, each pushing its avatar ten times a second (as the client's input
// sampling does while a key is held) and answering the server's position queries. Measured:
// the server thread's CPU time per second of wall time, and the latency from one client's
// force report to its relayed "oi" line at each of the others (median and 99th percentile).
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
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int robot_count = 50;
constexpr int client_count = 20;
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

// A world of one room with 50 robots and 20 accounts, in a temporary directory.
fs::path make_world() {
    char name[] = "/tmp/moxzel-server-bench-XXXXXX";
    fs::path dir = mkdtemp(name);
    fs::create_directories(dir / "rooms");
    std::ofstream(dir / "rooms/1") << "texture s s.ppm\nvertex -50 -50\nvertex 50 -50\n"
                                      "vertex 50 50\nvertex -50 50\nregion 0 10 s s\n"
                                      "wall 0 1 s 0 0 1 1 0 0\nwall 1 2 s 0 0 1 1 0 0\n"
                                      "wall 2 3 s 0 0 1 1 0 0\nwall 3 0 s 0 0 1 1 0 0\n";
    std::ofstream robots(dir / "robots");
    for (int i = 0; i < robot_count; ++i)
        robots << 500 + i << " 1 " << (i % 10) * 8 - 40 << " " << (i / 10) * 8 - 20 << " 4 2\n";
    robots.close();
    for (int i = 0; i < client_count; ++i) {
        std::string error;
        uint32_t avatar;
        add_account(dir, "user" + std::to_string(i), Secret("pw" + std::to_string(i)), error,
                    avatar);
    }
    return dir;
}

struct Client {
    int fd = -1;
    LineCutter input;
    uint32_t avatar = 0;
    bool agreed = false;
    double next_push = 0;
};

int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

void BM_ServerRelayUnderLoad(benchmark::State& state) {
    fs::path dir = make_world();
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

    std::vector<Client> clients(client_count);
    std::map<std::string, int> avatar_of_name;
    AccountBook book;
    read_accounts(world.accounts, book, error);
    for (int i = 0; i < client_count; ++i) {
        clients[i].fd = connect_to(loop.port());
        clients[i].avatar = book.find("user" + std::to_string(i))->avatar;
        send_text(clients[i].fd,
                  "connect user" + std::to_string(i) + " pw" + std::to_string(i) + "\n");
    }

    // The force reports in flight: the value of fx names the report.
    std::vector<double> sent_at;
    std::vector<double> latencies;
    std::vector<pollfd> fds(client_count);
    auto pump = [&](double until, bool pushing) {
        std::string line;
        char buffer[65536];
        while (now_ms() < until) {
            double t = now_ms();
            for (int i = 0; i < client_count; ++i) {
                Client& c = clients[i];
                if (pushing && c.agreed && t >= c.next_push) {
                    sent_at.push_back(t);
                    send_text(c.fd, "oi 1 0 " + std::to_string(sent_at.size() - 1) + " 0 0\n");
                    c.next_push += push_interval_ms;
                }
                fds[i] = {c.fd, POLLIN, 0};
            }
            ::poll(fds.data(), fds.size(), 2);
            for (int i = 0; i < client_count; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t n = ::recv(clients[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) continue;
                double received = now_ms();
                clients[i].input.append(std::string_view(buffer, static_cast<size_t>(n)));
                while (clients[i].input.next_line(line)) {
                    if (line == "pn 1 4" && !clients[i].agreed) {
                        send_text(clients[i].fd, "pn 1 4\nos 1 0\n");
                        clients[i].agreed = true;
                    } else if (line == "oku 1 0") {
                        send_text(clients[i].fd, "oku 1 0 65536 65536 0 0 0 0 0 0 0 0\n");
                    } else if (line.rfind("oi ", 0) == 0) {
                        std::istringstream words(line);
                        std::string word, object, time;
                        size_t report;
                        if (words >> word >> object >> time >> report && report < sent_at.size())
                            latencies.push_back(received - sent_at[report]);
                    }
                }
            }
        }
    };

    pump(now_ms() + 3000, false); // logins, agreement, rooms and robots introduced
    for (auto _ : state) {
        latencies.clear();
        // The pushes start now, spread evenly over one interval.
        for (int i = 0; i < client_count; ++i)
            clients[i].next_push = now_ms() + push_interval_ms * i / client_count;
        double cpu0 = thread_cpu_ms(server_thread.native_handle());
        double wall0 = now_ms();
        pump(wall0 + run_seconds * 1000, true);
        double wall = now_ms() - wall0;
        double cpu = thread_cpu_ms(server_thread.native_handle()) - cpu0;
        state.counters["server_cpu_ms_per_s"] = cpu / (wall / 1000);
        state.counters["relayed_oi_per_s"] = latencies.size() / (wall / 1000);
        state.counters["latency_p50_us"] = percentile(latencies, 0.5) * 1000;
        state.counters["latency_p99_us"] = percentile(latencies, 0.99) * 1000;
    }

    for (Client& c : clients)
        ::close(c.fd);
    loop.stop();
    server_thread.join();
    fs::remove_all(dir);
}

BENCHMARK(BM_ServerRelayUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
