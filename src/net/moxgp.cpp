#include "net/moxgp.h"

#include "base/clock.h"
#include "base/percent.h"
#include "base/trace.h"
#include "net/netlib.h"
#include "net/transport.h"
#include "world/world.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// The request carrying one connection, from graphics_connect to the clean-up. It is the
// per-frame pass's client for the connection's socket.
struct GraphicsRequest final : NetClient {
    GraphicsConnection* connection = nullptr; // emptied by graphics_free
    Secret url;                               // carries the credentials to the module
    std::string host;
    std::string port;
    std::string log_url; // the URL without its password
    std::unique_ptr<StreamTransport> transport;
    std::unique_ptr<MoxgpState> state;
    bool output_connected = false;
    // Bytes the socket did not take yet; sent before anything written later.
    std::string outgoing;
    // Lines are being dropped because the queue is full; traced once until it drains.
    bool dropping_output = false;
    double connect_deadline = 0; // clock_seconds; 0 until the connect starts
    std::string failure;         // why the connection ended, for the owner

    int poll_fd() const override {
        // A close asked for, a connection whose socket is not there yet, or a connect whose
        // time limit must be watched is served by every pass.
        if (!state || state->state <= 1 || state->state == 5 || !connection) return -1;
        return transport->poll_fd();
    }
    bool wants_write() const override { return transport->connecting() || !outgoing.empty(); }
    int on_event(int ops) override { return HTLoadMOXGP(-1, this, ops); }
};

namespace {

int open_connections = 0;
double connect_timeout = MOXGP_CONNECT_TIMEOUT;

// The socket buffer is large; this only bounds a peer that stops reading.
constexpr size_t MAX_QUEUED_BYTES = 1 << 20;
// Bytes read per read call, and the most one pass reads from one connection, so that a
// flooding server cannot hold a frame.
constexpr size_t READ_CHUNK = 32768;
constexpr int MAX_READS_PER_PASS = 32;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A peer that stops reading loses lines: said once each time the queue fills.
int queue_full(GraphicsRequest* request) {
    if (!request->dropping_output)
        trace_printf("The connection to %s:%s is not taking lines; dropping what is sent until "
                     "it does\n",
                     request->host.c_str(), request->port.c_str());
    request->dropping_output = true;
    return NET_WOULD_BLOCK;
}

// Writes what the socket takes and queues the rest. NET_OK, NET_WOULD_BLOCK when the queue
// is full (the bytes are dropped), NET_ERROR when the socket failed.
int request_write(GraphicsRequest* request, std::string_view bytes) {
    if (!request->outgoing.empty()) {
        if (request->outgoing.size() + bytes.size() > MAX_QUEUED_BYTES) return queue_full(request);
        request->outgoing.append(bytes);
        return NET_OK;
    }
    long n = request->transport->send(bytes);
    if (n == NET_ERROR) return NET_ERROR;
    size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
    if (sent < bytes.size()) {
        if (bytes.size() - sent > MAX_QUEUED_BYTES) return queue_full(request);
        request->outgoing.assign(bytes.substr(sent));
    }
    return NET_OK;
}

int flush_outgoing(GraphicsRequest* request) {
    while (!request->outgoing.empty()) {
        long n = request->transport->send(request->outgoing);
        if (n == NET_WOULD_BLOCK || n == 0) return NET_WOULD_BLOCK;
        if (n < 0) return NET_ERROR;
        request->outgoing.erase(0, static_cast<size_t>(n));
    }
    request->dropping_output = false;
    return NET_OK;
}

void moxgp_cleanup(GraphicsRequest* request, int status) {
    GraphicsConnection* conn = request->connection;
    net_log_request(request->host, request->log_url, status);
    net_unregister(request);
    if (conn) {
        conn->request = nullptr;
        conn->failure = request->failure;
    }
    open_connections -= 1;
    delete request;
    // A close the client asked for ends with status 200; anything else means the
    // connection was lost, and the owner must stop using it.
    if (status != NET_LOADED && conn && conn->lost_callback) conn->lost_callback(conn->context);
}

// User name and password from the URL's "user:password@host:port".
void take_credentials(GraphicsRequest* request, MoxgpState& s) {
    const std::string& url = request->url.reveal();
    size_t begin = url.find("://");
    begin = begin == std::string::npos ? 0 : begin + 3;
    size_t end = url.find('/', begin);
    std::string_view hostpart(url);
    hostpart = hostpart.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t at = hostpart.find('@');
    if (at != std::string_view::npos) {
        std::string_view info = hostpart.substr(0, at);
        size_t colon = info.find(':');
        if (colon != std::string_view::npos) {
            s.user = percent_unescape(info.substr(0, colon));
            s.password = Secret(percent_unescape(info.substr(colon + 1)));
            s.has_user = s.has_password = true;
        } else {
            s.user = percent_unescape(info);
            s.has_user = true;
        }
    }
    protocol_trace("MOXGP......... User `%s'\n", s.has_user ? s.user.c_str() : "<null>");
}

// The login step; NET_OK when done, NET_WOULD_BLOCK to be called again, NET_ERROR on failure.
int login_step(GraphicsRequest* request, MoxgpState& s) {
    for (;;) {
        switch (s.login_state) {
        case 0:
            if (s.has_user && s.has_password) {
                Secret line("connect " + s.user + " " + s.password.reveal() + "\n");
                int r = request_write(request, line.reveal());
                if (r == NET_WOULD_BLOCK) return NET_WOULD_BLOCK;
                s.login_state = r == NET_ERROR ? -2 : 1;
            } else {
                s.login_state = 2;
            }
            break;
        case 1:
            s.login_state = -1;
            break;
        case 2:
            s.login_state = -2;
            break;
        case -1:
            protocol_trace("MOXGP......... Logged in as `%s'\n", s.user.c_str());
            s.login_state = 0;
            return NET_OK;
        default:
            protocol_trace("MOXGP......... Login failed\n");
            s.login_state = 0;
            return NET_ERROR;
        }
    }
}

// Reads what has arrived and hands out the complete lines. Returns NET_WOULD_BLOCK when the
// socket is drained, NET_OK when the pass's share is used up or the connection is closing,
// NET_ERROR when the server closed the connection or the read failed.
int read_lines(GraphicsRequest* request, MoxgpState& s) {
    char chunk[READ_CHUNK];
    auto deliver = [request, &s](const char* line) {
        GraphicsConnection* conn = request->connection;
        if (!conn || s.state != 4) return false;
        if (conn->line_callback) conn->line_callback(line, conn->context);
        return request->connection != nullptr && s.state == 4;
    };
    for (int reads = 0; reads < MAX_READS_PER_PASS; ++reads) {
        long n = request->transport->receive(chunk, sizeof chunk);
        if (n == NET_WOULD_BLOCK) return NET_WOULD_BLOCK;
        if (n <= 0) {
            request->failure = n == 0 ? "closed by the server" : "read error";
            return NET_ERROR;
        }
        // The block goes in no faster than the buffer is cut into lines, so that only a
        // single line that fills the whole buffer is chopped, never the lines around it; the
        // rest of a chopped line is skipped up to its line feed, so that no piece of it is
        // read as a line of its own.
        long at = 0;
        while (at < n) {
            if (s.dropping_line) {
                const void* lf = std::memchr(chunk + at, '\n', static_cast<size_t>(n - at));
                if (!lf) break;
                at = static_cast<const char*>(lf) - chunk + 1;
                s.dropping_line = false;
                continue;
            }
            long room = MOXGP_BUFFER_SIZE - 1 - s.length;
            if (room == 0) {
                protocol_trace("MOXGP Status.. Line too long - chopped\n");
                trace_printf("Dropped a line of more than %d bytes from %s:%s\n",
                             MOXGP_BUFFER_SIZE - 2, request->host.c_str(), request->port.c_str());
                s.length = 0;
                s.buffer[0] = '\0';
                s.dropping_line = true;
                continue;
            }
            long piece = std::min(n - at, room);
            moxgp_put_block(s, chunk + at, piece);
            at += piece;
            moxgp_cut_lines(s, deliver);
            if (!request->connection || s.state != 4) return NET_OK;
        }
    }
    return NET_OK;
}

} // namespace

std::string percent_encode_userinfo(std::string_view text) {
    return percent_encode(text);
}

std::string percent_unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

Secret moxgp_url(const std::string& user, const std::string& password, const std::string& host,
                 const std::string& port) {
    return Secret("moxgp://" + percent_encode_userinfo(user) + ":" +
                  percent_encode_userinfo(password) + "@" + host + ":" + port);
}

std::string moxgp_url_without_password(const std::string& user, const std::string& host,
                                       const std::string& port) {
    return "moxgp://" + percent_encode_userinfo(user) + "@" + host + ":" + port;
}

int moxgp_open_connections() {
    return open_connections;
}

void moxgp_set_connect_timeout(double seconds) {
    connect_timeout = seconds > 0 ? seconds : MOXGP_CONNECT_TIMEOUT;
}

int moxgp_put_block(MoxgpState& s, const char* bytes, long n) {
    for (long i = 0; i < n; ++i) {
        s.buffer[s.length++] = bytes[i];
        if (s.length >= MOXGP_BUFFER_SIZE) {
            protocol_trace("MOXGP Status.. Line too long - chopped\n");
            s.length = 0;
            s.buffer[0] = '\0';
            return NET_LOADED;
        }
    }
    s.buffer[s.length] = '\0';
    return NET_LOADED;
}

GraphicsConnection* opensock(const char* host, const char* port, GraphicsLineCallback line_callback,
                             GraphicsLoginCallback login_callback, void* context,
                             GraphicsLostCallback lost_callback) {
    auto* conn = new (std::nothrow) GraphicsConnection;
    if (!conn) {
        trace_printf("opensock: not enough memory\n");
        return nullptr;
    }
    conn->host = host ? host : "";
    conn->port = port ? port : "";
    conn->line_callback = line_callback;
    conn->login_callback = login_callback;
    conn->lost_callback = lost_callback;
    conn->context = context;
    return conn;
}

int graphics_connect(GraphicsConnection* conn, const std::string& user, const Password& password) {
    if (!conn || conn->request) return 0;
    auto request = std::make_unique<GraphicsRequest>();
    request->connection = conn;
    request->host = conn->host;
    request->port = conn->port.empty() ? MOXGP_DEFAULT_PORT : conn->port;
    request->url = moxgp_url(user, password.reveal(), conn->host, conn->port);
    request->log_url = moxgp_url_without_password(user, conn->host, conn->port);
    request->transport = make_transport();
    if (!request->transport) {
        trace_printf("Can't open graphics connection\n");
        return 0;
    }
    GraphicsRequest* r = request.release();
    conn->request = r;
    open_connections += 1;
    net_register(r);
    // The connect itself starts in the next pass, so that a refusal reaches the owner
    // through the lost callback and never inside its own connect call.
    HTLoadMOXGP(-1, r, NET_EVENT_BEGIN);
    return 1;
}

int graphics_send(GraphicsConnection* conn, const char* line) {
    if (!conn || !conn->request || !line) return NET_ERROR;
    GraphicsRequest* request = conn->request;
    if (!request->output_connected || !request->state ||
        (request->state->state != 2 && request->state->state != 4))
        return NET_ERROR;
    return request_write(request, line);
}

void graphics_close(GraphicsConnection* conn) {
    if (conn && conn->request && conn->request->state) conn->request->state->state = 5;
}

void graphics_free(GraphicsConnection* conn) {
    if (!conn) return;
    // A request still running closes itself in the next pass; it must not reach this record.
    if (conn->request) conn->request->connection = nullptr;
    delete conn;
}

int HTLoadMOXGP(int /*soc*/, GraphicsRequest* request, int ops) {
    if (ops == NET_EVENT_BEGIN) {
        protocol_trace("MOXGP........ Looking for `%s'\n", request->log_url.c_str());
        request->state = std::make_unique<MoxgpState>();
        return NET_OK;
    }
    if (ops == NET_EVENT_CLOSE) {
        moxgp_cleanup(request, NET_INTERRUPTED);
        return NET_OK;
    }
    MoxgpState& s = *request->state;
    if (!request->connection && s.state != -1) s.state = 5;
    if (request->output_connected && !request->outgoing.empty() && s.state != 5 &&
        flush_outgoing(request) == NET_ERROR) {
        request->failure = "write error";
        s.state = -1;
    }

    for (;;) {
        switch (s.state) {
        case 0:
            take_credentials(request, s);
            s.state = 1;
            break;
        case 1:
            if (request->connect_deadline == 0)
                request->connect_deadline = clock_seconds() + connect_timeout;
            switch (request->transport->connect(request->host, request->port)) {
            case ConnectProgress::pending:
                if (clock_seconds() < request->connect_deadline) return NET_OK;
                request->failure = "timed out";
                s.state = -1;
                break;
            case ConnectProgress::failed:
                request->failure = request->transport->failure_reason();
                if (request->failure.empty()) request->failure = "could not connect";
                s.state = -1;
                break;
            case ConnectProgress::done:
                request->output_connected = true;
                if (request->connection) request->connection->reached = true;
                s.state = 2;
                break;
            }
            break;
        case 2: {
            int r = login_step(request, s);
            if (r == NET_WOULD_BLOCK) return NET_OK;
            if (r != NET_OK) {
                request->failure = "the login line could not be sent";
                s.state = -1;
                break;
            }
            s.state = 4;
            GraphicsConnection* conn = request->connection;
            if (conn && conn->login_callback) conn->login_callback(conn->context);
            break;
        }
        case 4: {
            if (!request->connection) {
                s.state = 5;
                break;
            }
            int r = read_lines(request, s);
            if (r == NET_WOULD_BLOCK) return NET_WOULD_BLOCK;
            if (r == NET_ERROR) {
                s.state = -1;
                break;
            }
            if (s.state == 4) return NET_OK;
            break;
        }
        case 5:
            // The goodbye lines ("oku", "st") may still wait in the queue: give them the
            // socket's room before it closes.
            if (request->output_connected) flush_outgoing(request);
            moxgp_cleanup(request, NET_LOADED);
            return NET_OK;
        default:
            moxgp_cleanup(request, NET_ERROR);
            return NET_OK;
        }
    }
}
