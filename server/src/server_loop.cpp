#include "server_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

double monotonic_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// epoll tags of the loop's own descriptors; connections are tagged with their ids, which
// count up from 1 and never reach these.
constexpr uint64_t wake_tag = ~uint64_t{0}, checker_tag = wake_tag - 1, listen_tag = wake_tag - 2;

bool watch(int epoll_fd, int op, int fd, uint32_t events, uint64_t tag) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    return ::epoll_ctl(epoll_fd, op, fd, &event) == 0;
}

void signal_fd(int fd) {
    uint64_t one = 1;
    // Nothing to do on failure: the counter is already non-zero, or the loop is gone.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void drain_fd(int fd) {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}
} // namespace

ServerLoop::ServerLoop(LoopSettings settings)
    : settings_(std::move(settings)), checker_(settings_.logins) {}

ServerLoop::~ServerLoop() {
    for (auto& [id, c] : connections_)
        ::close(c.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (spare_fd_ >= 0) ::close(spare_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool ServerLoop::open(std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings_.port);
    if (::inet_pton(AF_INET, settings_.bind.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + settings_.bind;
        return false;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    if (listen_fd_ < 0 || ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0) {
        error = "cannot listen on " + settings_.bind + ":" + std::to_string(settings_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0 || !checker_.start(error) ||
        !watch(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, EPOLLIN, wake_tag) ||
        !watch(epoll_fd_, EPOLL_CTL_ADD, checker_.ready_fd(), EPOLLIN, checker_tag) ||
        !watch(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, EPOLLIN, listen_tag)) {
        if (error.empty()) error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void ServerLoop::stop() {
    if (wake_fd_ >= 0) signal_fd(wake_fd_);
}

void ServerLoop::doom(Connection& c, const char* fault) {
    if (c.doomed) return;
    c.doomed = true;
    c.fault = fault;
    any_doomed_ = true;
}

void ServerLoop::send(SessionId id, std::string_view line) {
    queue_line(id, line, false);
}

void ServerLoop::send_soon(SessionId id, std::string_view line) {
    queue_line(id, line, true);
}

void ServerLoop::queue_line(SessionId id, std::string_view line, bool may_wait) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.doomed) return;
    Connection& c = it->second;
    if (c.output.size() - c.written + line.size() + 1 > settings_.queue_limit) {
        doom(c, "its output queue is full");
        return;
    }
    bool first = c.written == c.output.size();
    if (first) {
        c.output.clear();
        c.written = 0;
    }
    if (!may_wait) note_line(c);
    c.output.append(line);
    c.output.push_back('\n');
    if (c.writing) return; // it leaves when the socket takes more
    double due = pass_time_;
    if (may_wait) {
        // Between half the time and the whole, on a grid that lets such lines to many
        // clients share one wake-up.
        double step = settings_.soon_ms / 2;
        due = step > 0 ? std::ceil((pass_time_ + step) / step) * step : pass_time_;
    } else if (c.bursts >= 0.3) {
        // A client's lines wait only while waiting has paid: most of its writes of late had
        // company within the window. Lines of one pass go together anyway.
        due += settings_.gather_ms;
    }
    if (first || due < c.due) {
        c.due = due;
        to_flush_.emplace(due, id);
    }
}

void ServerLoop::note_line(Connection& c) {
    // Only lines that may not wait tell whether the client's lines come in bursts.
    if (c.noted) {
        if (pass_time_ > c.first_line) c.joined = true;
        return;
    }
    bool followed = c.joined || pass_time_ - c.first_line <= settings_.gather_ms;
    c.bursts += ((followed ? 1.0 : 0.0) - c.bursts) / 8;
    c.first_line = pass_time_;
    c.joined = false;
    c.noted = true;
}

void ServerLoop::close(SessionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    // What was queued before still leaves, as far as the socket takes it now.
    if (!it->second.doomed) write_out(it->second);
    forget(it);
}

void ServerLoop::forget(std::unordered_map<SessionId, Connection>::iterator it) {
    Connection& c = it->second;
    ::close(c.fd);
    checker_.cancel(it->first);
    auto count = per_address_.find(c.address);
    if (count != per_address_.end() && --count->second == 0) per_address_.erase(count);
    freed_since_trim_ += c.output.capacity() + c.input.capacity() + sizeof(Connection);
    connections_.erase(it);
}

void ServerLoop::trim_memory() {
    // Buffers of closed connections go back to the system rather than staying in the heap.
    if (freed_since_trim_ < (4u << 20)) return;
    freed_since_trim_ = 0;
    ::malloc_trim(0);
}

bool ServerLoop::check_password(SessionId id, Secret password, std::string hash) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return false;
    return checker_.check(id, it->second.address, std::move(password), std::move(hash));
}

void ServerLoop::admit(SessionId id) {
    auto it = connections_.find(id);
    if (it != connections_.end()) it->second.admitted = true;
}

void ServerLoop::accept_all(WorldServer& server) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, the connection would stay pending, the socket readable and
            // the loop spinning: it is taken with the descriptor held in reserve and closed.
            if ((errno == EMFILE || errno == ENFILE) && spare_fd_ >= 0) {
                ::close(spare_fd_);
                int turned_away = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (turned_away >= 0) ::close(turned_away);
                spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (turned_away >= 0) continue;
            }
            return; // EAGAIN, or a connection that died before it was taken
        }
        uint32_t address = ntohl(peer.sin_addr.s_addr);
        auto held = per_address_.find(address);
        size_t count = held == per_address_.end() ? 0 : held->second;
        if (count >= settings_.connections_per_address ||
            (connections_.size() >= settings_.max_connections && !make_room_for(address, server))) {
            ::close(fd);
            continue;
        }
        int on = 1;
        // Relayed moves are small lines that should leave at once.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SessionId id = next_id_;
        if (!watch(epoll_fd_, EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLRDHUP, id)) {
            ::close(fd);
            continue;
        }
        ++next_id_;
        Connection& c = connections_[id];
        c.fd = fd;
        c.address = address;
        ++per_address_[address];
        silent_deadlines_.emplace_back(monotonic_ms() + settings_.silent_ms, id);
        server.connected(id);
    }
}

bool ServerLoop::make_room_for(uint32_t address, WorldServer& server) {
    // A full server still takes a client from an address that holds fewer connections than
    // the busiest one: that address's oldest connection that has not logged in goes.
    uint32_t busiest = 0;
    size_t most = 0;
    for (auto [a, count] : per_address_)
        if (count > most) {
            busiest = a;
            most = count;
        }
    auto mine = per_address_.find(address);
    if (most == 0 || (mine != per_address_.end() && mine->second + 1 >= most)) return false;
    auto oldest = connections_.end(); // ids count up in order of acceptance
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->second.address == busiest && !it->second.admitted && !it->second.doomed &&
            (oldest == connections_.end() || it->first < oldest->first))
            oldest = it;
    if (oldest == connections_.end()) return false;
    // Closed at once, not at the end of the pass: the room is needed now.
    SessionId id = oldest->first;
    forget(oldest);
    server.disconnected(id, "it made room for a client from a quieter address");
    return true;
}

void ServerLoop::read_from(SessionId id, WorldServer& server, bool after_reset) {
    auto it = connections_.find(id);
    if (it == connections_.end() || (it->second.doomed && !after_reset)) return;
    Connection& c = it->second;
    // Bounded per pass, so that one busy client cannot starve the others; before its login
    // is checked, a connection is read only as far as it may hold.
    char buffer[16384];
    for (int round = 0; round < 4; ++round) {
        size_t room = sizeof buffer;
        if (!c.admitted) {
            if (c.received > settings_.bytes_before_login) {
                doom(c, "it sent too much before its login was checked");
                break;
            }
            // One byte beyond what it may hold tells a client that sent more from one that
            // sent just that much.
            room = std::min(room, settings_.bytes_before_login + 1 - c.received);
        }
        ssize_t n = ::recv(c.fd, buffer, room, 0);
        if (n == 0) {
            doom(c, "");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            // A reset is how a client that closes with lines unread ends: not a fault.
            if (errno == ECONNRESET)
                doom(c, "");
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                doom(c, "reading failed");
            break;
        }
        c.heard = true;
        if (!c.admitted) c.received += static_cast<size_t>(n);
        c.input.append(std::string_view(buffer, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) < room) break;
    }
    std::string line;
    for (;;) {
        it = connections_.find(id);
        if (it == connections_.end()) return; // the server closed it
        if (!it->second.input.next_line(line)) break;
        server.line(id, line);
    }
    if (it->second.input.overflowed()) doom(it->second, "it sent a line that is too long");
    server.lines_done(id);
}

void ServerLoop::close_silent(double now) {
    while (!silent_deadlines_.empty() && silent_deadlines_.front().first <= now) {
        auto it = connections_.find(silent_deadlines_.front().second);
        silent_deadlines_.pop_front();
        if (it != connections_.end() && !it->second.heard)
            doom(it->second, "it sent nothing in time");
    }
}

void ServerLoop::flush_due(double now) {
    // Entries go stale when their connection has gone or its lines were made due sooner;
    // they are taken off the top too, so that they do not wake the loop.
    while (!to_flush_.empty()) {
        auto [due, id] = to_flush_.top();
        auto it = connections_.find(id);
        bool stale = it == connections_.end() || it->second.due != due;
        if (!stale && due > now) break;
        to_flush_.pop();
        if (!stale) flush(id);
    }
}

void ServerLoop::write_out(Connection& c) {
    while (c.written < c.output.size()) {
        ssize_t n =
            ::send(c.fd, c.output.data() + c.written, c.output.size() - c.written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNRESET || errno == EPIPE) {
                doom(c, "");
                c.reset_on_write = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                doom(c, "writing failed");
            }
            return;
        }
        c.written += static_cast<size_t>(n);
    }
}

void ServerLoop::flush(SessionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.doomed) return;
    Connection& c = it->second;
    c.due = no_time;
    c.noted = false;
    write_out(c);
    bool pending = c.written < c.output.size();
    if (pending != c.writing) {
        // Told when the socket takes more only while something waits for it.
        c.writing = pending;
        watch(epoll_fd_, EPOLL_CTL_MOD, c.fd, EPOLLIN | EPOLLRDHUP | (pending ? EPOLLOUT : 0u), id);
    }
    if (pending) {
        if (c.written > (1u << 16)) {
            c.output.erase(0, c.written);
            c.written = 0;
        }
        return;
    }
    c.output.clear();
    c.written = 0;
}

void ServerLoop::bury_doomed(WorldServer& server) {
    // Telling the others that a client left may doom more of them; repeat until calm.
    while (any_doomed_) {
        any_doomed_ = false;
        // A client that quits with lines unread resets the connection, and a write can find
        // that before a read does: the lines it sent before, its goodbye among them, still count.
        std::vector<SessionId> reset;
        for (auto& [id, c] : connections_)
            if (std::exchange(c.reset_on_write, false)) reset.push_back(id);
        for (SessionId id : reset)
            read_from(id, server, true);
        std::vector<std::pair<SessionId, std::string>> doomed;
        for (auto& [id, c] : connections_)
            if (c.doomed) doomed.emplace_back(id, std::move(c.fault));
        std::sort(doomed.begin(), doomed.end()); // in order of acceptance, whatever the table's
        for (auto& [id, fault] : doomed) {
            close(id);
            server.disconnected(id, fault);
        }
    }
    trim_memory();
}

double ServerLoop::wait_ms(const WorldServer& server, double now) const {
    double deadline = server.next_deadline();
    if (!silent_deadlines_.empty() && (deadline < 0 || silent_deadlines_.front().first < deadline))
        deadline = silent_deadlines_.front().first;
    // Ticks keep to whole milliseconds, which lets nearby ones share a wake-up; lines wait
    // no longer than they may.
    double wait = deadline < 0 ? 1000 : std::clamp(std::ceil(deadline - now), 0.0, 1000.0);
    if (!to_flush_.empty()) wait = std::clamp(to_flush_.top().first - now, 0.0, wait);
    return wait;
}

namespace {
// epoll_pwait2 (Linux 5.11 and later) waits to the microsecond, as held lines need; an older
// kernel gets epoll_wait's whole milliseconds, rounded up so that nothing leaves early.
int wait_for_events(int epoll_fd, std::vector<epoll_event>& events, double wait) {
    static bool precise = true;
    const int room = static_cast<int>(events.size());
    if (precise) {
        timespec timeout{static_cast<time_t>(wait / 1000),
                         static_cast<long>(std::fmod(wait, 1000.0) * 1e6)};
        int ready = ::epoll_pwait2(epoll_fd, events.data(), room, &timeout, nullptr);
        if (ready >= 0 || errno != ENOSYS) return ready;
        precise = false;
    }
    return ::epoll_wait(epoll_fd, events.data(), room, static_cast<int>(std::ceil(wait)));
}
} // namespace

void ServerLoop::run(WorldServer& server) {
    std::vector<epoll_event> events(256);
    for (;;) {
        flush_due(monotonic_ms());
        bury_doomed(server); // also those a failed write just dropped
        int ready = wait_for_events(epoll_fd_, events, wait_ms(server, monotonic_ms()));
        if (ready < 0 && errno != EINTR) {
            std::string text = std::string("epoll_wait: ") + std::strerror(errno);
            if (log_)
                log_(text);
            else
                std::fprintf(stderr, "moxzel-server: %s\n", text.c_str());
            break;
        }
        pass_time_ = monotonic_ms();
        bool stopping = false;
        for (int i = 0; i < ready; ++i) {
            uint64_t tag = events[i].data.u64;
            uint32_t what = events[i].events;
            if (tag == wake_tag) {
                stopping = true;
            } else if (tag == checker_tag) {
                for (auto [id, ok] : checker_.take_answers())
                    server.login_checked(id, ok);
            } else if (tag == listen_tag) {
                accept_all(server);
            } else {
                // A connection closed earlier in this pass is no longer found.
                if (what & EPOLLOUT) flush(tag);
                if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) read_from(tag, server);
            }
            if (stopping) break;
        }
        if (stopping) break;
        close_silent(monotonic_ms());
        server.tick();
    }
    drain_fd(wake_fd_);
    for (auto& [id, c] : connections_) {
        // Lines still gathering leave as far as the socket takes them.
        if (!c.doomed) write_out(c);
        ::close(c.fd);
    }
    connections_.clear();
}
