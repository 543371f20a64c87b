// netlib: the process-wide network state beneath the connection module and the mirror
// loader: the trace mask, the request log and the sockets that the per-frame pass serves.
#pragma once

#include <string>

// Trace-mask bit of the connection module's protocol trace lines.
inline constexpr unsigned NET_PROTOCOL_TRACE = 128;
void net_set_trace_mask(unsigned mask);
unsigned net_trace_mask();
// trace_printf when the protocol trace bit is on; silent otherwise.
void protocol_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Event kinds a served socket is called with.
inline constexpr int NET_EVENT_BEGIN = 0;
inline constexpr int NET_EVENT_READ = 1;
inline constexpr int NET_EVENT_WRITE = 2;
inline constexpr int NET_EVENT_EXCEPTION = 4;
inline constexpr int NET_EVENT_CLOSE = 32;

// A client of the per-frame pass. Lives from net_register until net_unregister.
class NetClient {
  public:
    virtual ~NetClient() = default;
    // Socket to wait on; -1 means there is none yet and the client is called every pass.
    virtual int poll_fd() const = 0;
    // Also wait for writability (a connect in progress, or queued outgoing bytes).
    virtual bool wants_write() const = 0;
    // Handles one event; may unregister (and release) itself.
    virtual int on_event(int ops) = 0;
};

void net_register(NetClient* client);
void net_unregister(NetClient* client);
// One non-blocking pass over the registered clients: -1 when the readiness query failed,
// otherwise the first non-zero handler result (the pass goes on regardless), or 0.
int net_serve_clients();
int net_client_count();

// Request log: one line per finished connection, appended, local time. Callers pass URLs
// that hold no password.
bool net_open_request_log(const std::string& path);
void net_close_request_log();
void net_log_request(const std::string& host, const std::string& url, int status);
