// Network benchmarks: the per-frame poll in its three situations, and how many server lines a
// loopback connection carries through the dispatcher per second.
#include "net/fetcher.h"
#include "net/gprot.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "objects/drawing_info.h"
#include "shell/client.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A loopback server that accepts one client and then either stays silent or writes `script`
// over and over, `repeats` times, then holds the connection until told to stop.
class FloodServer {
  public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. The
    // socket is listening before the constructor returns, so a client may connect before run()
    // reaches accept.
    FloodServer(std::string script, long repeats) : script_(std::move(script)), repeats_(repeats) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because run() uses the socket and the flags at once.
        thread_ = std::thread([this] { run(); });
    }
    // The polls in run() time out after 100 ms or 20 ms so that the thread can see stop_. The
    // socket is closed only after the join, since run() may still be polling it.
    ~FloodServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string port() const { return std::to_string(port_); }
    // Lets the next flood of `repeats` scripts go out.
    void flood() { floods_ += 1; }

  private:
    void run() {
        pollfd p{fd_, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 100) <= 0) {
        }
        if (stop_) return;
        int c = accept(fd_, nullptr, nullptr);
        int sent_floods = 0;
        while (!stop_) {
            // floods_ counts the floods asked for and sent_floods those written, so two calls to
            // flood() in quick succession still send two floods.
            if (sent_floods < floods_) {
                // A failed send, as when the client has gone, sets stop_ and so ends both loops.
                // MSG_NOSIGNAL makes it an error return rather than a SIGPIPE, which would end the
                // process.
                for (long i = 0; i < repeats_ && !stop_; ++i)
                    if (::send(c, script_.data(), script_.size(), MSG_NOSIGNAL) < 0) stop_ = true;
                sent_floods += 1;
            } else {
                pollfd q{c, POLLIN, 0};
                char buf[4096];
                // What the client sends is read and dropped; end of stream or an error ends the
                // thread's work. A flood asked for during this wait goes out once the poll
                // returns, up to about 20 ms later.
                if (poll(&q, 1, 20) > 0 && recv(c, buf, sizeof buf, 0) <= 0) break;
            }
        }
        close(c);
    }
    std::string script_;
    long repeats_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Raised by the benchmark's thread and read by the server's, hence atomic, like stop_.
    std::atomic<int> floods_{0};
};

// A remote world in a temporary home, logged in with protocol version 1.
struct BenchWorld {
    BenchWorld() {
        // The process id in the name keeps two runs at the same time out of each other's
        // directory, which the destructor deletes whole.
        home = fs::temp_directory_path() / ("moxzel_net_bench_" + std::to_string(getpid()));
        fs::create_directories(home);
        std::ofstream(home / "default_object").flush();
        std::ofstream(home / "default_avatar").flush();
        universe.home_path = home.string();
        loadurl_init(&universe);
        world = new_world("bench", "127.0.0.1_1", &universe, true);
        world->logged_in = true;
        world->version = 1;
        gprot_init();
    }
    ~BenchWorld() { fs::remove_all(home); }
    fs::path home;
    Universe universe{};
    World* world = nullptr;
};

// Stands in for world_line_callback on the connection: counts the line, whatever comes of it, then
// passes it on and returns the dispatcher's result. The context must therefore be a pair of World
// and count, not a bare World.
int count_line(const char* line, void* counter) {
    auto* c = static_cast<std::pair<World*, long>*>(counter);
    c->second += 1;
    return world_line_callback(line, c->first);
}

GraphicsConnection* connect_to(const FloodServer& server, void* context) {
    GraphicsConnection* conn =
        opensock("127.0.0.1", server.port().c_str(), count_line, world_login_callback, context);
    graphics_connect(conn, "bench", Password("bench"));
    // Up to 1000 polls drive the connection before any timing starts, fewer if conn->request
    // becomes null. The caller gets conn in either case.
    for (int i = 0; i < 1000 && conn->request; ++i)
        libwww_check();
    return conn;
}

void BM_libwww_check_idle(benchmark::State& state) {
    for (auto _ : state)
        libwww_check();
}
BENCHMARK(BM_libwww_check_idle);

void BM_libwww_check_one_idle_connection(benchmark::State& state) {
    FloodServer server("", 0);
    // The script is empty and flood() is not called, so no line reaches count_line with this null
    // World.
    std::pair<World*, long> counter{nullptr, 0};
    GraphicsConnection* conn = connect_to(server, &counter);
    for (auto _ : state)
        libwww_check();
    graphics_close(conn);
    graphics_free(conn);
    libwww_check();
}
BENCHMARK(BM_libwww_check_one_idle_connection);

void BM_libwww_check_one_fetch_running(benchmark::State& state) {
    // A server that accepts and never answers keeps the fetch running.
    auto server = std::make_unique<FloodServer>("", 0);
    // Declared after the server, so destroyed before it at the end of the function. The server is
    // held by pointer so that it can go earlier still, ending the fetch while the directory of its
    // output path exists.
    BenchWorld bw;
    std::string url = "http://127.0.0.1:" + server->port() + "/never.gif";
    std::string out = (bw.home / "never.gif").string();
    loadurl_request_world_texture_load(url.c_str(), out.c_str(), "never.gif", 0, nullptr);
    // Read before the loop and reported as "fetches": a 0 there would mean that the loop timed a
    // poll with no fetch running.
    int running = loadurl_loads_in_progress();
    for (auto _ : state)
        libwww_check();
    // The server going away ends the fetch.
    server.reset();
    // Polls until the fetch is gone, so that later benchmarks do not carry it; the bound keeps a
    // fetch that will not end from hanging the run.
    for (int i = 0; i < 10000000 && loadurl_loads_in_progress() != 0; ++i)
        libwww_check();
    state.counters["fetches"] = running;
}
BENCHMARK(BM_libwww_check_one_fetch_running);

// Server lines through the connection and the dispatcher into 100 live objects.
void BM_oku_flood_100_objects(benchmark::State& state) {
    BenchWorld bw;
    std::string script;
    // Ids 2 to 101 get one object and one line each, so a script is 100 lines and a flood of 100
    // repeats is 10,000.
    for (uint32_t id = 2; id < 102; ++id) {
        new_world_object(bw.world, id);
        script += "oku " + std::to_string(id) + " 0 65536 131072 0 102943 0 0 0 0 0\n";
    }
    const long repeats = 100; // lines per flood: 100 objects x 100
    FloodServer server(script, repeats);
    std::pair<World*, long> counter{bw.world, 0};
    GraphicsConnection* conn = connect_to(server, &counter);
    long expected = 0;
    for (auto _ : state) {
        server.flood();
        expected += 100 * repeats;
        // Both numbers are running totals: the third iteration waits for 30,000 lines. A
        // connection whose request becomes null ends the wait, and the shortfall shows in the
        // comparison after the loop.
        while (counter.second < expected && conn->request)
            libwww_check();
    }
    if (counter.second != expected) state.SkipWithError("lines lost");
    // The count already covers all iterations, so it is not multiplied by them.
    state.SetItemsProcessed(counter.second);
    graphics_close(conn);
    graphics_free(conn);
    libwww_check();
}
BENCHMARK(BM_oku_flood_100_objects)->Unit(benchmark::kMillisecond);

} // namespace

// A loopback mirror answering every GET with the same small PPM, one request per connection.
class PictureServer {
  public:
    PictureServer() {
        // The body is 13 bytes of header and 64 x 64 x 3 = 12,288 of pixels, so Content-Length is
        // 12,301.
        std::string ppm = "P6\n64 64\n255\n" + std::string(64 * 64 * 3, '\x40');
        reply_ = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(ppm.size()) +
                 "\r\nContent-Type: image/x-portable-pixmap\r\n\r\n" + ppm;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~PictureServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout or a failed poll goes back to test stop_, so the destructor's join waits
            // about 50 ms at most when no client is connected.
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            char buf[4096];
            std::string request;
            // The blank line that ends the request may be split between two reads, so the search
            // covers all the text received so far. The path is not looked at: any name gets the
            // same picture.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// From an "oc" room line naming a texture missing from the cache to that texture replaced in
// the world: file written, room read, placeholder made, fetch over loopback, texture installed.
void BM_oc_room_to_texture_replaced(benchmark::State& state) {
    PictureServer mirror;
    BenchWorld bw;
    network_init(bw.home.string());
    bw.world->universe = &bw.universe;
    // The world's first mirror is the local server, so the relative file name in the room line is
    // fetched from there.
    bw.world->mirrors[0] = "http://127.0.0.1:" + std::to_string(mirror.port()) + "/";
    uint32_t room = 1;
    for (auto _ : state) {
        // A new name each time keeps the texture out of the cache. The first line sent is "oc 1 0
        // 0 1 room texture t1 t1.ppm|vertex 0 0|".
        std::string name = "t" + std::to_string(room);
        std::string line = "oc " + std::to_string(room) + " 0 0 1 room texture " + name + " " +
                           name + ".ppm|vertex 0 0|";
        world_line_callback(line.c_str(), bw.world);
        int32_t number = find_texture(bw.world, name);
        if (number < 0) {
            state.SkipWithError("the room's texture was not read");
            break;
        }
        // Arrival is seen as a different pointer in the same slot, so the placeholder must be
        // noted before the first poll. This relies on the texture being replaced as an object, not
        // refilled in place.
        Texture* placeholder = bw.world->textures[number];
        for (int i = 0; i < 10000000 && bw.world->textures[number] == placeholder; ++i)
            libwww_check();
        if (bw.world->textures[number] == placeholder) {
            state.SkipWithError("the texture was never replaced");
            break;
        }
        room += 1;
    }
}
// Each iteration adds a room and a texture to the same world, so the fixed count gives every run
// the same growth, rooms 1 to 200.
BENCHMARK(BM_oc_room_to_texture_replaced)->Unit(benchmark::kMicrosecond)->Iterations(200);
