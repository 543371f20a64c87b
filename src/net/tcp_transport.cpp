// tcp_transport: non-blocking TCP client sockets with name resolution off the frame's path.
#include "net/transport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// While this is empty, make_transport falls back to TCP; a maker set later affects only the
// transports made after it.
std::function<std::unique_ptr<StreamTransport>()> transport_maker;

// Result of one name lookup, shared between the frame and the helper thread that runs the
// blocking getaddrinfo. The frame only reads it after `done` is set; if the connection goes
// away first, the thread's reference keeps the record alive until the lookup returns.
struct Lookup {
    std::string host;
    std::string port;
    addrinfo* result = nullptr;
    int error = 0;
    // Stored with release after result and error are written and loaded with acquire, so a frame
    // that sees true also sees both of those values.
    std::atomic<bool> done{false};
    // Runs in whichever thread drops the last reference, so the address list is freed once, even
    // when the transport is gone before the lookup ends.
    ~Lookup() {
        if (result) freeaddrinfo(result);
    }
};

// AF_UNSPEC asks for IPv4 and IPv6 addresses alike; fixing the socket type keeps getaddrinfo from
// listing an address once per type.
addrinfo stream_hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// A state machine that moves only inside connect(): idle, resolving, connecting, connected. A
// numeric address skips resolving, an immediate connect skips connecting, and connected and failed
// are final, so a new attempt needs a new object.
class TcpTransport final : public StreamTransport {
  public:
    // Only the list of a numeric address is freed here. A looked-up list belongs to the Lookup,
    // which goes when its last reference does.
    ~TcpTransport() override {
        if (fd_ >= 0) close(fd_);
        if (own_addresses_ && addresses_) freeaddrinfo(addresses_);
    }

    // host and port count only in the first call; later calls carry on with the stored lookup or
    // address list and ignore them.
    ConnectProgress connect(const std::string& host, const std::string& port) override {
        switch (phase_) {
        case Phase::idle:
            return start_lookup(host, port);
        case Phase::resolving:
            return finish_lookup();
        case Phase::connecting:
            return finish_connect();
        case Phase::connected:
            return ConnectProgress::done;
        case Phase::failed:
            break;
        }
        return ConnectProgress::failed;
    }

    long send(std::string_view bytes) override {
        if (phase_ != Phase::connected) return NET_ERROR;
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default ends the process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return NET_WOULD_BLOCK;
        return NET_ERROR;
    }

    long receive(char* buffer, size_t size) override {
        if (phase_ != Phase::connected) return NET_ERROR;
        ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return NET_WOULD_BLOCK;
        return NET_ERROR;
    }

    int poll_fd() const override { return phase_ == Phase::resolving ? -1 : fd_; }
    bool connecting() const override { return phase_ == Phase::connecting; }
    std::string failure_reason() const override { return reason_; }

  private:
    enum class Phase { idle, resolving, connecting, connected, failed };

    // Leaves reason_ alone, so callers set the text first. Resetting fd_ keeps the destructor from
    // closing a descriptor number that may since have been reused.
    ConnectProgress fail() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        phase_ = Phase::failed;
        return ConnectProgress::failed;
    }

    ConnectProgress start_lookup(const std::string& host, const std::string& port) {
        // A numeric address needs no lookup and never blocks.
        addrinfo hints = stream_hints(AI_NUMERICHOST | AI_NUMERICSERV);
        addrinfo* result = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &result) == 0) {
            addresses_ = result;
            own_addresses_ = true;
            next_ = addresses_;
            return try_next_address();
        }
        // The thread gets its own copies of the names and holds the record, not this, so the
        // transport can be destroyed while getaddrinfo still blocks.
        lookup_ = std::make_shared<Lookup>();
        lookup_->host = host;
        lookup_->port = port;
        try {
            std::thread([lookup = lookup_] {
                addrinfo h = stream_hints(0);
                lookup->error =
                    getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &h, &lookup->result);
                lookup->done.store(true, std::memory_order_release);
            }).detach();
        } catch (const std::system_error&) {
            return fail();
        }
        phase_ = Phase::resolving;
        return ConnectProgress::pending;
    }

    ConnectProgress finish_lookup() {
        if (!lookup_->done.load(std::memory_order_acquire)) return ConnectProgress::pending;
        // A lookup that succeeds with an empty list is reported like an unknown name.
        if (lookup_->error != 0 || !lookup_->result) {
            reason_ = lookup_error_text(lookup_->error == 0 ? EAI_NONAME : lookup_->error);
            return fail();
        }
        addresses_ = lookup_->result;
        own_addresses_ = false; // the Lookup frees them
        next_ = addresses_;
        return try_next_address();
    }

    // Starts a non-blocking connect to the next address of the lookup's list.
    ConnectProgress try_next_address() {
        while (next_) {
            const addrinfo* a = next_;
            // Advanced before the attempt, so a failure here or later in finish_connect moves on
            // to the following address and none is tried twice.
            next_ = next_->ai_next;
            if (fd_ >= 0) close(fd_);
            fd_ =
                socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd_ < 0) {
                reason_ = connect_error_text(errno);
                continue;
            }
            int one = 1;
            // Turns off Nagle's algorithm so small messages are not held back; the connection
            // works without it, so the result is ignored.
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
                phase_ = Phase::connected;
                return ConnectProgress::done;
            }
            // An interrupted connect continues in the background just like EINPROGRESS, so it is
            // waited for and not issued again.
            if (errno == EINPROGRESS || errno == EINTR) {
                phase_ = Phase::connecting;
                return ConnectProgress::pending;
            }
            reason_ = connect_error_text(errno);
        }
        return fail();
    }

    // Polls with a zero timeout. Writability only says that the attempt has ended; SO_ERROR tells
    // whether it succeeded.
    ConnectProgress finish_connect() {
        pollfd p{fd_, POLLOUT, 0};
        int n = poll(&p, 1, 0);
        if (n == 0) return ConnectProgress::pending;
        if (n < 0) return errno == EINTR ? ConnectProgress::pending : fail();
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) {
            phase_ = Phase::connected;
            return ConnectProgress::done;
        }
        reason_ = connect_error_text(error);
        // With two addresses, a refusal by the first lands here and starts the second, so the
        // answer may be pending again. The socket is then a new one, and poll_fd() must be asked
        // afresh.
        return try_next_address();
    }

    Phase phase_ = Phase::idle;
    int fd_ = -1;
    // Must be kept while addresses_ and next_ point into its result.
    std::shared_ptr<Lookup> lookup_;
    addrinfo* addresses_ = nullptr;
    bool own_addresses_ = false;
    const addrinfo* next_ = nullptr;
    std::string reason_; // why the last address failed
};

} // namespace

std::string connect_error_text(int error) {
    switch (error) {
    case ECONNREFUSED:
        return "connection refused";
    case ETIMEDOUT:
        return "timed out";
    case ENETUNREACH:
        return "network unreachable";
    case EHOSTUNREACH:
        return "host unreachable";
    default:
        return std::strerror(error);
    }
}

// EAI_NODATA is not defined on every platform, hence the guard; where it exists it shares the text
// of EAI_NONAME and EAI_FAIL.
std::string lookup_error_text(int code) {
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_FAIL:
        return "no such host";
    case EAI_AGAIN:
        return "the name server did not answer";
    default:
        return gai_strerror(code);
    }
}

std::unique_ptr<StreamTransport> make_tcp_transport() {
    return std::make_unique<TcpTransport>();
}

std::unique_ptr<StreamTransport> make_transport() {
    if (transport_maker) return transport_maker();
    return make_tcp_transport();
}

// Passing an empty function brings back TCP.
void set_transport_maker(std::function<std::unique_ptr<StreamTransport>()> maker) {
    transport_maker = std::move(maker);
}
