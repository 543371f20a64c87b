#include "server_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

LoginChecker::LoginChecker() = default;

LoginChecker::~LoginChecker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (ready_fd_ >= 0) ::close(ready_fd_);
}

bool LoginChecker::start(std::string& error) {
    ready_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ready_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { work(); });
    return true;
}

void LoginChecker::check(SessionId id, Secret password, std::string hash) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({id, std::move(password), std::move(hash)});
    }
    wake_.notify_one();
}

std::vector<std::pair<SessionId, bool>> LoginChecker::take_answers() {
    drain_fd(ready_fd_);
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

void LoginChecker::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        bool ok = verify_password(job.password, job.hash);
        lock.lock();
        answers_.emplace_back(job.id, ok);
        signal_fd(ready_fd_);
    }
}

ServerLoop::ServerLoop(LoopSettings settings) : settings_(std::move(settings)) {}

ServerLoop::~ServerLoop() {
    for (auto& [id, c] : connections_)
        ::close(c.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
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
        ::listen(listen_fd_, 128) != 0) {
        error = "cannot listen on " + settings_.bind + ":" + std::to_string(settings_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    return checker_.start(error);
}

void ServerLoop::stop() {
    if (wake_fd_ >= 0) signal_fd(wake_fd_);
}

void ServerLoop::doom(Connection& c, const char* why) {
    if (!c.doom.empty()) return;
    c.doom = why;
    any_doomed_ = true;
}

void ServerLoop::send(SessionId id, std::string_view line) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.doom.empty()) return;
    Connection& c = it->second;
    if (c.output.size() - c.written + line.size() + 1 > settings_.queue_limit) {
        doom(c, "its output queue is full");
        return;
    }
    if (c.written == c.output.size()) {
        c.output.clear();
        c.written = 0;
        to_flush_.push_back(id);
    }
    c.output.append(line);
    c.output.push_back('\n');
}

void ServerLoop::close(SessionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    ::close(it->second.fd);
    connections_.erase(it);
}

void ServerLoop::check_password(SessionId id, Secret password, std::string hash) {
    checker_.check(id, std::move(password), std::move(hash));
}

void ServerLoop::accept_all(WorldServer& server) {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return; // EAGAIN, or a connection that died before it was taken
        if (connections_.size() >= settings_.max_connections) {
            ::close(fd);
            continue;
        }
        int on = 1;
        // Relayed moves are small lines that should leave at once.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SessionId id = next_id_++;
        connections_[id].fd = fd;
        server.connected(id);
    }
}

void ServerLoop::read_from(SessionId id, WorldServer& server) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.doom.empty()) return;
    // Bounded per pass, so that one busy client cannot starve the others.
    char buffer[16384];
    for (int round = 0; round < 4; ++round) {
        ssize_t n = ::recv(it->second.fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            doom(it->second, "it closed the connection");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) doom(it->second, "reading failed");
            break;
        }
        it->second.input.append(std::string_view(buffer, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) < sizeof buffer) break;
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

void ServerLoop::flush(SessionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.doom.empty()) return;
    Connection& c = it->second;
    while (c.written < c.output.size()) {
        ssize_t n =
            ::send(c.fd, c.output.data() + c.written, c.output.size() - c.written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) doom(c, "writing failed");
            break;
        }
        c.written += static_cast<size_t>(n);
    }
    if (c.written < c.output.size()) {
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
        std::vector<std::pair<SessionId, std::string>> doomed;
        for (auto& [id, c] : connections_)
            if (!c.doom.empty()) doomed.emplace_back(id, c.doom);
        for (auto& [id, why] : doomed) {
            close(id);
            std::string text = "connection " + std::to_string(id) + " dropped: " + why;
            if (log_)
                log_(text);
            else
                std::fprintf(stderr, "moxzel-server: %s\n", text.c_str());
            server.disconnected(id);
        }
    }
}

void ServerLoop::run(WorldServer& server) {
    std::vector<pollfd> fds;
    std::vector<SessionId> ids;
    for (;;) {
        for (SessionId id : std::exchange(to_flush_, {}))
            flush(id);
        bury_doomed(server);
        for (SessionId id : std::exchange(to_flush_, {}))
            flush(id);

        fds.clear();
        ids.clear();
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({checker_.ready_fd(), POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (auto& [id, c] : connections_) {
            short events = POLLIN;
            if (c.written < c.output.size()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
            ids.push_back(id);
        }
        int timeout = 1000;
        double deadline = server.next_deadline();
        if (deadline >= 0)
            timeout =
                static_cast<int>(std::clamp(std::ceil(deadline - monotonic_ms()), 0.0, 1000.0));
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "moxzel-server: poll: %s\n", std::strerror(errno));
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
        if (ready > 0) {
            if (fds[1].revents & POLLIN)
                for (auto [id, ok] : checker_.take_answers())
                    server.login_checked(id, ok);
            if (fds[2].revents & POLLIN) accept_all(server);
            for (size_t i = 0; i < ids.size(); ++i) {
                short revents = fds[i + 3].revents;
                if (revents & POLLOUT) flush(ids[i]);
                if (revents & (POLLIN | POLLHUP | POLLERR)) read_from(ids[i], server);
            }
        }
        server.tick();
    }
    drain_fd(wake_fd_);
    for (auto& [id, c] : connections_)
        ::close(c.fd);
    connections_.clear();
}
