#include "mirror_connections.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The most a request's head may hold; the library's own limits (8 KiB a line) stay in force
// after it.
constexpr size_t max_head_bytes = 64 * 1024;

int milliseconds(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

// Waits until sock is ready for `events`, or stop_fd is readable, or timeout_ms passes;
// true only for the first.
bool wait_ready(int sock, short events, int stop_fd, int timeout_ms) {
    pollfd fds[2] = {{sock, events, 0}, {stop_fd, POLLIN, 0}};
    int ready;
    do
        ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout_ms < 0 ? 0 : timeout_ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && fds[0].revents != 0 && (stop_fd < 0 || fds[1].revents == 0);
}

std::string numeric_host(const sockaddr_storage& address, socklen_t length, int* port) {
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    if (port) *port = std::atoi(service);
    return host;
}

std::string peer_host(int sock, int* port = nullptr) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return numeric_host(address, length, port);
}

// A connection as the library reads it, with the head of the next request read ahead.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(int sock, int read_timeout_ms, int write_timeout_ms, int stop_fd)
        : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms),
          stop_fd_(stop_fd) {}

    // Reads until the next request's head is complete: its first byte within idle_ms (a
    // kept-alive connection may rest that long), then the rest within head_ms of that byte.
    // False when the peer is too slow, sends too much, closes, or the server stops.
    bool read_head(int idle_ms, std::chrono::milliseconds head_ms) {
        buffer_.erase(0, taken_);
        taken_ = 0;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(idle_ms);
        if (!buffer_.empty()) deadline = Clock::now() + head_ms;
        size_t searched = 0;
        for (;;) {
            // The library's head ends with the first empty line, "\r\n" after a '\n'.
            if (buffer_.find("\n\r\n", searched) != std::string::npos) return true;
            if (buffer_.size() > max_head_bytes) return false;
            searched = buffer_.size() < 2 ? 0 : buffer_.size() - 2;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !wait_ready(sock_, POLLIN, stop_fd_, int(left.count())))
                return false;
            char bytes[4096];
            ssize_t n = ::recv(sock_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            if (buffer_.empty()) deadline = Clock::now() + head_ms;
            buffer_.append(bytes, size_t(n));
        }
    }

    bool is_readable() const override {
        return taken_ < buffer_.size() || wait_ready(sock_, POLLIN, -1, read_timeout_ms_);
    }
    bool is_writable() const override { return wait_ready(sock_, POLLOUT, -1, write_timeout_ms_); }
    ssize_t read(char* ptr, size_t size) override {
        if (taken_ < buffer_.size()) {
            size_t n = std::min(size, buffer_.size() - taken_);
            buffer_.copy(ptr, n, taken_);
            taken_ += n;
            return ssize_t(n);
        }
        if (!is_readable()) return -1;
        ssize_t n;
        do
            n = ::recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    using httplib::Stream::write;
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_host(sock_, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = numeric_host(address, length, &port);
    }
    socket_t socket() const override { return sock_; }

  private:
    int sock_;
    int read_timeout_ms_;
    int write_timeout_ms_;
    int stop_fd_;
    std::string buffer_; // bytes received and not yet read by the library, from taken_ on
    size_t taken_ = 0;
};

void close_connection(int sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// The mirror only hands out pictures. The library would read the body of any other request
// into memory whatever its size (a chunked one without any limit), so those are answered
// from their head and their connection ends there.
bool fetches(const httplib::Request& request) {
    return request.method == "GET" || request.method == "HEAD";
}

} // namespace

AddressTurns::Verdict AddressTurns::arrive(const std::string& address, int connection) {
    std::lock_guard lock(mutex_);
    Turns& turns = addresses_[address];
    if (turns.served < per_address_) {
        ++turns.served;
        return Verdict::Serve;
    }
    if (turns.waiting.size() < waiting_per_address_) {
        turns.waiting.push_back(connection);
        return Verdict::Wait;
    }
    return Verdict::Refuse;
}

int AddressTurns::leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end()) return -1;
    Turns& turns = it->second;
    if (!turns.waiting.empty()) {
        int next = turns.waiting.front();
        turns.waiting.pop_front();
        return next;
    }
    if (--turns.served == 0) addresses_.erase(it);
    return -1;
}

std::deque<int> AddressTurns::take_waiting() {
    std::lock_guard lock(mutex_);
    std::deque<int> all;
    for (auto& [address, turns] : addresses_) {
        all.insert(all.end(), turns.waiting.begin(), turns.waiting.end());
        turns.waiting.clear();
    }
    return all;
}

MirrorServer::MirrorServer(const MirrorSettings& settings)
    : settings_(settings), turns_(settings.per_address, settings.waiting_per_address),
      stop_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    unsigned workers = settings.workers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (fetches(request)) return HandlerResponse::Unhandled;
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_header("Connection", "close");
        return HandlerResponse::Handled;
    });
}

MirrorServer::~MirrorServer() {
    for (int sock : turns_.take_waiting())
        close_connection(sock);
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

void MirrorServer::widen_backlog() {
    // listen() again on a listening socket only changes its backlog.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void MirrorServer::stop_all() {
    if (stop_fd_ >= 0) {
        // A full counter (stopped before) reads as readable all the same.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    }
    stop();
}

bool MirrorServer::process_and_close_socket(socket_t sock) {
    std::string address = peer_host(sock);
    switch (turns_.arrive(address, sock)) {
    case AddressTurns::Verdict::Wait:
        return true; // served by the worker that ends one of the address's connections
    case AddressTurns::Verdict::Refuse:
        close_connection(sock);
        return false;
    case AddressTurns::Verdict::Serve:
        break;
    }
    for (int next = sock; next >= 0; next = turns_.leave(address)) {
        serve_connection(next);
        close_connection(next);
    }
    return true;
}

// The library's own keep-alive loop, with the head read ahead under the deadline.
void MirrorServer::serve_connection(socket_t sock) {
    RequestStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                         milliseconds(write_timeout_sec_, write_timeout_usec_), stop_fd_);
    // The mirror answers Range headers itself; the library must not cut the body again. A
    // request that is no fetch ends the connection after its answer.
    bool fetch = true;
    auto on_request = [&fetch](httplib::Request& request) {
        request.ranges.clear();
        fetch = fetches(request);
    };
    int idle_ms = milliseconds(keep_alive_timeout_sec_, 0);
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!stream.read_head(idle_ms, settings_.header_timeout)) return;
        bool closed = false;
        // What follows a refused request is its unread body, not a request.
        if (!process_request(stream, left == 1, closed, on_request) || closed || !fetch) return;
    }
}
