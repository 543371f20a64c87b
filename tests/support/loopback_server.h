// loopback_server: scriptable peers on 127.0.0.1 for tests: a line server standing in for a
// world server, and an HTTP server standing in for a mirror.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A socket listening on 127.0.0.1 at a free port (written to `port`), or -1.
int listen_loopback(int& port);

// Waits for cond, calling step (the client's poll) between checks, for at most `limit`.
bool wait_until(const std::function<bool()>& cond, const std::function<void()>& step,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// A world server for one client at a time: records the lines the client sends and writes
// whatever the test asks it to. Its own thread serves the socket.
class LineServer {
  public:
    LineServer();
    ~LineServer();
    int port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }

    // Queues raw bytes for the connected client (or the next one to connect).
    void send(const std::string& bytes);
    // Closes the client's connection (the server keeps listening).
    void drop_client();
    bool client_connected() const { return connected_.load(); }
    int connections() const { return accepted_.load(); }
    bool client_closed() const { return peer_closed_.load(); }

    // Lines received so far, without their line feeds.
    std::vector<std::string> lines() const;
    // Bytes received so far, exactly.
    std::string received() const;

  private:
    void run();
    int listen_fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string outgoing_;
    std::string incoming_;
    bool drop_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> peer_closed_{false};
    std::atomic<int> accepted_{0};
};

// A mirror: answers GET requests from a table of paths. Each path has a behaviour: serve the
// body, answer 404 (anything not in the table), stall (send headers and part of the body,
// then nothing until released or the test ends), or cut (promise more than it sends and
// close), or endless (zeros until the client hangs up or ENDLESS_BYTES have gone, announced
// as the body's text in Content-Length, or with no length when the body is empty).
class HttpServer {
  public:
    enum class Mode { serve, stall, cut, redirect, endless };
    static constexpr size_t ENDLESS_BYTES = size_t{256} << 20;
    HttpServer();
    ~HttpServer();
    int port() const { return port_; }
    std::string base_url() const;
    void add(const std::string& path, std::string body, Mode mode = Mode::serve);
    // Lets stalled answers finish.
    void release_stalls();
    int requests(const std::string& path) const;
    // Bytes of endless answers sent so far.
    size_t endless_bytes_sent() const { return endless_sent_.load(); }

  private:
    void run();
    void serve_one(int fd);
    struct Entry {
        std::string body;
        Mode mode;
    };
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stalls_released_ = false;
    std::map<std::string, Entry> entries_;
    std::map<std::string, int> counts_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> endless_sent_{0};
};
