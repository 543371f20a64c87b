// transport: the byte pipe under a MOXGP connection, a seam so the protocol runs without sockets.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Status codes shared by the connection module and the poll, with the values the rest of the
// client knows them by.
inline constexpr int NET_OK = 0;
inline constexpr int NET_LOADED = 200;
inline constexpr int NET_ERROR = -1;
inline constexpr int NET_WOULD_BLOCK = -901;
inline constexpr int NET_INTERRUPTED = -902;

enum class ConnectProgress { done, pending, failed };

// One outgoing stream connection. Every call returns at once.
class StreamTransport {
  public:
    virtual ~StreamTransport() = default;
    // Starts or continues connecting; called again while it answers pending.
    virtual ConnectProgress connect(const std::string& host, const std::string& port) = 0;
    // Bytes accepted (possibly fewer than offered), NET_WOULD_BLOCK or NET_ERROR.
    virtual long send(std::string_view bytes) = 0;
    // Bytes read, 0 when the peer has closed, NET_WOULD_BLOCK or NET_ERROR.
    virtual long receive(char* buffer, size_t size) = 0;
    // The socket to wait on, or -1 while there is none (resolving a name, or an in-memory
    // peer): such a connection is served by every pass.
    virtual int poll_fd() const = 0;
    // True while a connect is in progress, so the pass waits for writability.
    virtual bool connecting() const = 0;
    // Why the connect failed, in a few words for the user ("connection refused"); empty
    // when it has not failed or the transport cannot tell.
    virtual std::string failure_reason() const { return {}; }
};

// The words for a failed connect (an errno value) and a failed name lookup (a getaddrinfo
// code).
std::string connect_error_text(int error);
std::string lookup_error_text(int code);

// Makes the transport of every new connection: TCP unless a test installed another maker.
std::unique_ptr<StreamTransport> make_transport();
void set_transport_maker(std::function<std::unique_ptr<StreamTransport>()> maker);
std::unique_ptr<StreamTransport> make_tcp_transport();
