// http_peer: a plain-socket HTTP peer of the mirror for the tests, from any loopback address,
// so that a test can play a hostile peer at one address and a user at another.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class HttpPeer {
  public:
    // Connects from `source` (a 127.x.y.z address) to 127.0.0.1:port; fd() < 0 on failure.
    HttpPeer(const char* source, uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HttpPeer() { close(); }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Sends what the socket takes now; a peer the mirror has closed takes nothing.
    void send(std::string_view bytes) {
        if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Takes what has arrived within `wait`; false once the mirror has closed the connection.
    bool receive(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, int(wait.count())) <= 0) return fd_ >= 0;
        char bytes[65536];
        ssize_t n = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) return false;
        received.append(bytes, size_t(n));
        return true;
    }
    // Everything the mirror sends until it closes the connection, within `limit`.
    std::string receive_all(std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline &&
               receive(std::chrono::milliseconds(100))) {
        }
        return received;
    }

    std::string received;

  private:
    int fd_ = -1;
};

// A GET that asks the mirror to close the connection after its answer.
inline std::string http_get(std::string_view path, std::string_view more_headers = {}) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           std::string(more_headers) + "Connection: close\r\n\r\n";
}

// The body of a whole response, or "" without one.
inline std::string body_of(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}
