#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int listen_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests can run side by side; getsockname below
    // reads back which one it was.
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error here instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool wait_until(const std::function<bool()>& cond, const std::function<void()>& step,
                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit, and step is then not called.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (step) step();
        // Yield to the server threads between polls; the wait itself is bounded by cond.
        std::this_thread::yield();
    }
    return true;
}

LineServer::LineServer() {
    listen_fd_ = listen_loopback(port_);
    // The pipe must not block: run() drains it by reading until a read fails. If there is no pipe,
    // poll skips the negative descriptor and its timeout still lets run() see the stop flag.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // Started last, since run() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

LineServer::~LineServer() {
    stop_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void LineServer::send(const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        outgoing_ += bytes;
    }
    (void)!write(wake_[1], "x", 1);
}

void LineServer::drop_client() {
    {
        std::lock_guard lock(mutex_);
        drop_ = true;
    }
    (void)!write(wake_[1], "x", 1);
}

// An unfinished last line is left out until its line feed comes: "a\nb" gives only "a". A carriage
// return stays in the line.
std::vector<std::string> LineServer::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < incoming_.size(); ++i)
        if (incoming_[i] == '\n') {
            out.push_back(incoming_.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

std::string LineServer::received() const {
    std::lock_guard lock(mutex_);
    return incoming_;
}

void LineServer::run() {
    int client = -1;
    while (!stop_) {
        pollfd fds[3];
        int n = 0;
        fds[n++] = pollfd{wake_[0], POLLIN, 0};
        int listen_slot = -1, client_slot = -1;
        // The listener is polled only while nobody is connected, so a second client waits in the
        // backlog until the first has gone.
        if (client < 0) {
            listen_slot = n;
            fds[n++] = pollfd{listen_fd_, POLLIN, 0};
        } else {
            client_slot = n;
            short events = POLLIN;
            {
                std::lock_guard lock(mutex_);
                // Asks for POLLOUT only with bytes waiting; an idle socket is nearly always
                // writable, and poll would return at once in a busy loop.
                if (!outgoing_.empty()) events |= POLLOUT;
            }
            fds[n++] = pollfd{client, events, 0};
        }
        if (poll(fds, static_cast<nfds_t>(n), 1000) < 0) continue;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (listen_slot >= 0 && (fds[listen_slot].revents & POLLIN)) {
            client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                accepted_ += 1;
                connected_ = true;
                peer_closed_ = false;
            }
            // The descriptors polled this round do not include the new client, so its queued bytes
            // and its input wait for the next round.
            continue;
        }
        if (client < 0) continue;
        bool drop;
        std::string out;
        {
            std::lock_guard lock(mutex_);
            drop = drop_;
            drop_ = false;
            // Takes the bytes and the drop request together, then writes without holding the lock.
            // The bytes go out before the close below, so a send followed by a drop still writes
            // its data first.
            out.swap(outgoing_);
        }
        if (!out.empty() && !send_all(client, out)) drop = true;
        if (client_slot >= 0 && (fds[client_slot].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[65536];
            ssize_t r = recv(client, buf, sizeof buf, 0);
            if (r > 0) {
                std::lock_guard lock(mutex_);
                incoming_.append(buf, static_cast<size_t>(r));
            } else {
                // Set only when reading finds the connection ended or failed; a drop the test
                // asked for does not count as the client closing.
                peer_closed_ = true;
                drop = true;
            }
        }
        if (drop) {
            close(client);
            client = -1;
            connected_ = false;
        }
    }
    if (client >= 0) close(client);
}

HttpServer::HttpServer() {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    release_stalls();
    // Wakes the accept loop out of its poll instead of leaving it to the timeout.
    shutdown(listen_fd_, SHUT_RDWR);
    // The accept loop must end before the workers are joined, because it appends to workers_
    // without a lock.
    thread_.join();
    for (auto& w : workers_)
        w.join();
    close(listen_fd_);
}

std::string HttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::add(const std::string& path, std::string body, Mode mode) {
    std::lock_guard lock(mutex_);
    entries_[path] = Entry{std::move(body), mode};
}

// The release is lasting: stalled answers that begin later do not wait either.
void HttpServer::release_stalls() {
    {
        std::lock_guard lock(mutex_);
        stalls_released_ = true;
    }
    released_.notify_all();
}

int HttpServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

void HttpServer::run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        workers_.emplace_back([this, fd] { serve_one(fd); });
    }
}

void HttpServer::serve_one(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, which
    // gives the two characters "/a".
    size_t sp1 = request.find(' ');
    size_t sp2 = request.find(' ', sp1 + 1);
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    Entry entry{"", Mode::serve};
    bool found;
    {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so requests for paths that get a 404 count too.
        counts_[path] += 1;
        auto it = entries_.find(path);
        found = it != entries_.end();
        // A copy, so that add() may replace the entry while this answer is still being sent.
        if (found) entry = it->second;
    }
    auto header = [](const char* status, size_t length) {
        return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(length) +
               "\r\nConnection: close\r\n\r\n";
    };
    if (!found) {
        send_all(fd, header("404 Not Found", 9) + "not found");
    } else if (entry.mode == Mode::serve) {
        send_all(fd, header("200 OK", entry.body.size()) + entry.body);
    } else if (entry.mode == Mode::endless) {
        std::string length = entry.body.empty() ? "" : "Content-Length: " + entry.body + "\r\n";
        send_all(fd, "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n");
        const std::string zeros(size_t{64} << 10, '\0');
        // Goes out in 64 KiB blocks, 4096 of them at most; the stop flag is checked before each
        // one.
        for (size_t sent = 0; sent < ENDLESS_BYTES && !stop_; sent += zeros.size()) {
            if (!send_all(fd, zeros)) break;
            endless_sent_ += zeros.size();
        }
    } else if (entry.mode == Mode::redirect) {
        send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + entry.body +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        // Stall and cut both announce the full length but send half: of a 5-byte body, 2 bytes. A
        // cut ends there, while a stall sends the other 3 once released, unless the server is
        // stopping.
        size_t half = entry.body.size() / 2;
        send_all(fd, header("200 OK", entry.body.size()) + entry.body.substr(0, half));
        if (entry.mode == Mode::stall) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return stalls_released_ || stop_.load(); });
            lock.unlock();
            if (!stop_) send_all(fd, entry.body.substr(half));
        }
    }
    // Ends the answer but keeps the receiving side open; closing with unread input could reset the
    // connection and lose data the client has not read yet.
    shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
}
