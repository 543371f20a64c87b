// Bytes from clients, cut into lines as the server's loop cuts them, to a world server holding
// a small scratch world. Each input starts with two clients logged in and agreed (ann and bob)
// and one just connected, and works on the first of them. The first byte sets the size of
// each read (1 + b % 64); after it, a 0xff byte followed by an operation byte is an event
// instead of data (0xff 0xff is one 0xff of data):
//   op % 8 == 0..3: the next bytes come from connection op % 4 (3: a fresh connection)
//   op % 8 == 4:    the clock moves on (op / 8) * 100 ms and the server ticks
//   op % 8 == 5:    password checks asked for so far are answered
//   op % 8 == 6:    the current connection is closed by its client
//   op % 8 == 7:    the client reads everything queued for it (the queue's size is checked)
#include "fuzz_support.h"
#include "wire.h"
#include "world_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

// A yescrypt hash costs tens of milliseconds, which would make the decoy hash of every input
// the whole of the run; the accounts below are made with the same stand-in. The linker sends
// hash_password(const Secret&) here (see CMakeLists.txt).
std::string
fuzz_hash_password(const Secret& password) asm("__wrap__Z13hash_passwordB5cxx11RK6Secret");
std::string fuzz_hash_password(const Secret& password) {
    return "$fuzz$" + password.reveal();
}

namespace {

constexpr size_t QUEUE_LIMIT = 1u << 20; // as the loop's default
// The longest line the client keeps: its buffer of 65536 bytes chops at the last one, and
// the line feed takes another. (The client's header cannot be included beside the server's.)
constexpr size_t CLIENT_LINE_BYTES = 65534;

// Inputs are kept to a few kilobytes, so a line is "too long" far sooner than in the loop:
// the server treats every line alike whatever its length, and this way the dropping of a
// client that sends one is reached too.
constexpr size_t FUZZ_MAX_LINE = 1024;

struct Connection {
    LineCutter input{FUZZ_MAX_LINE};
    size_t queued = 0;
    bool greeted = false; // the server's "pn" after a good login has gone out
};

// The loop's side, kept in memory. Its checks are what a client relies on: every line fits
// a client's buffer and holds no line break, a connection hears nothing before the answer
// to a good login starts with "pn", and nothing goes to a session the server has already
// closed.
struct FuzzIo : ServerIo {
    std::map<SessionId, Connection> connections;
    std::vector<std::pair<SessionId, bool>> checks;
    std::vector<SessionId> doomed;
    SessionId answering = 0; // the session whose good password check is being answered

    void send(SessionId id, std::string_view line) override {
        auto it = connections.find(id);
        if (it == connections.end()) __builtin_trap(); // sent to a closed session
        if (line.size() > CLIENT_LINE_BYTES || line.find('\n') != std::string_view::npos)
            __builtin_trap();
        if (!it->second.greeted) {
            if (id != answering || line.substr(0, 3) != "pn ") __builtin_trap();
            it->second.greeted = true;
        }
        it->second.queued += line.size() + 1;
        if (it->second.queued > QUEUE_LIMIT) doomed.push_back(id);
    }
    void close(SessionId id) override {
        if (!connections.erase(id)) __builtin_trap(); // closed twice
    }
    bool check_password(SessionId id, Secret password, std::string hash) override {
        if (!connections.count(id)) __builtin_trap();
        checks.emplace_back(id, hash == "$fuzz$" + password.reveal());
        return true;
    }
    void admit(SessionId id) override {
        if (!connections.count(id)) __builtin_trap();
    }
};

struct Scratch {
    fs::path dir;
    WorldFiles world;
    std::vector<RobotEntry> robots;
};

Scratch* scratch_world = nullptr;

void remove_scratch() {
    std::error_code ignored;
    if (scratch_world) fs::remove_all(scratch_world->dir, ignored);
}

// Two rooms joined by exit 4 (room 1 lists it), a robot in room 2, and the avatars' drawing
// infos: ann's 1000 has one, bob's 1001 has none.
Scratch* scratch() {
    if (scratch_world) return scratch_world;
    auto* s = new Scratch;
    s->dir = fs::temp_directory_path() / ("moxzel-fuzz-server-" + std::to_string(getpid()));
    fs::remove_all(s->dir);
    for (const char* sub : {"rooms", "exits", "objects", "pictures"})
        fs::create_directories(s->dir / sub);
    std::ofstream(s->dir / "rooms/1") << "vertex 0 0\nexitwall 0 0 s [0] [4:h] 1 1 0 0\n";
    std::ofstream(s->dir / "rooms/2") << "vertex 5 5\n";
    std::ofstream(s->dir / "exits/4") << "exit [2:v] [0] s 1 0 1 1 0 0\n";
    std::ofstream(s->dir / "objects/1000") << "0 ann.gif\n1 ann.gif\n";
    std::ofstream(s->dir / "objects/700") << "0 robot.gif\n";
    std::ofstream(s->dir / "accounts") << "# fuzz accounts\nann 1000 $fuzz$annpw\n"
                                          "bob 1001 $fuzz$bobpw\n";
    std::vector<std::string> warnings;
    std::string error;
    if (!read_world_files(s->dir, s->world, warnings, error)) {
        std::fprintf(stderr, "fuzz_server_lines: %s\n", error.c_str());
        std::abort();
    }
    RobotEntry robot;
    robot.number = 700;
    robot.room = 2;
    robot.radius = 3;
    robot.speed = 1;
    s->robots.push_back(robot);
    scratch_world = s;
    std::atexit(remove_scratch);
    return s;
}

struct Run {
    FuzzIo io;
    double now = 1000;
    WorldServer server;

    explicit Run(Scratch* s) : server(s->world, s->robots, io, [this] { return now; }) {
        server.set_log([](const std::string&) {});
    }

    void connect(SessionId id) {
        io.connections[id];
        server.connected(id);
    }
    void answer() {
        for (auto [id, ok] : std::exchange(io.checks, {})) {
            io.answering = ok ? id : 0;
            server.login_checked(id, ok);
            io.answering = 0;
        }
    }
    // What the loop does with a dropped connection: closes it, then tells the server.
    void bury() {
        while (!io.doomed.empty()) {
            for (SessionId id : std::exchange(io.doomed, {}))
                if (io.connections.erase(id)) server.disconnected(id);
        }
    }
    // One read: its lines, then the end of the read; a line left too long drops the client.
    void read(SessionId id, std::string_view bytes) {
        auto it = io.connections.find(id);
        if (it == io.connections.end()) return;
        it->second.input.append(bytes);
        std::string line;
        for (;;) {
            it = io.connections.find(id);
            if (it == io.connections.end()) return;
            if (!it->second.input.next_line(line)) break;
            server.line(id, line);
        }
        if (it->second.input.overflowed()) io.doomed.push_back(id);
        server.lines_done(id);
        bury();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Run run(scratch());
    run.connect(1);
    run.connect(2);
    run.connect(3);
    run.read(1, "connect ann annpw\n");
    run.read(2, "connect bob bobpw\n");
    run.answer();
    run.read(1, "pn 1 4\nos 1\n");
    run.read(2, "pn 1 4\nos 2\n");
    if (run.server.session_count() != 3) __builtin_trap();
    for (auto& [id, c] : run.io.connections)
        c.queued = 0;

    SessionId current = 1;
    SessionId next_id = 4;
    size_t chunk = 1 + data[0] % 64;
    std::string pending;
    auto deliver = [&] {
        for (size_t at = 0; at < pending.size(); at += chunk)
            run.read(current, std::string_view(pending).substr(at, chunk));
        pending.clear();
    };
    for (size_t i = 1; i < size; ++i) {
        if (data[i] != 0xff || i + 1 >= size || data[i + 1] == 0xff) {
            pending.push_back(static_cast<char>(data[i]));
            if (data[i] == 0xff) ++i;
            continue;
        }
        deliver();
        uint8_t op = data[++i];
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            current = op % 8 + 1;
            break;
        case 3:
            current = next_id++;
            run.connect(current);
            break;
        case 4:
            run.now += (op / 8) * 100.0;
            run.server.tick();
            run.bury();
            break;
        case 5:
            run.answer();
            run.bury();
            break;
        case 6:
            if (run.io.connections.erase(current)) run.server.disconnected(current);
            break;
        case 7:
            if (auto it = run.io.connections.find(current); it != run.io.connections.end())
                it->second.queued = 0;
            break;
        }
    }
    deliver();
    run.answer();
    run.bury();
    run.now += 60000;
    run.server.tick();
    run.bury();
    // Every connection the server still holds ends; nothing may be left of any.
    std::vector<SessionId> open;
    for (auto& [id, c] : run.io.connections)
        open.push_back(id);
    for (SessionId id : open) {
        run.io.connections.erase(id);
        run.server.disconnected(id);
    }
    if (run.server.session_count() != 0) __builtin_trap();
    return 0;
}
