// net/: mirror fetches, the MOXGP connection, protocol commands and object descriptions.
// Includes every layer below it but render/, display/ and shell/; sockets and curl live here.
// moxgp: the MOXGP connection module: connect, log in, cut the server's bytes into lines.
#pragma once

#include "net/secret.h"

#include <cstdint>
#include <cstring>
#include <string>

class Password;
struct GraphicsRequest;

using GraphicsLineCallback = int (*)(const char* line, void* context);
using GraphicsLoginCallback = void (*)(void* context);
using GraphicsLostCallback = void (*)(void* context);

// One per connected world, from opensock to graphics_free.
struct GraphicsConnection {
    std::string host;
    std::string port;
    void* context = nullptr;
    GraphicsLineCallback line_callback = nullptr;
    GraphicsLoginCallback login_callback = nullptr;
    // Called once when the connection ends without graphics_close (refused, failed, or closed
    // by the server). The request is gone by then; the callback may release this record.
    GraphicsLostCallback lost_callback = nullptr;
    // The request carrying the connection; empty once it has ended.
    GraphicsRequest* request = nullptr;
    // A line that is no command has been traced; later ones are dropped silently.
    bool unreadable_traced = false;
    // The TCP connection was made: an end after this came from the server, not the way there.
    bool reached = false;
    // Why the connection ended, set before lost_callback: "connection refused", "timed out",
    // "closed by the server" and the like.
    std::string failure;
};

inline constexpr const char* MOXGP_DEFAULT_PORT = "11111";
// A connect that has not completed after this many seconds fails as "timed out", long
// before the system's own limit of minutes.
inline constexpr double MOXGP_CONNECT_TIMEOUT = 15.0;
// Tests shorten it; 0 restores the default.
void moxgp_set_connect_timeout(double seconds);
inline constexpr int MOXGP_BUFFER_SIZE = 65536;

// The module's state for one connection: see HTLoadMOXGP for the states.
struct MoxgpState {
    int state = 0;
    int login_state = 0;
    std::string user;
    bool has_user = false;
    Secret password;
    bool has_password = false;
    char buffer[MOXGP_BUFFER_SIZE + 4] = {};
    int length = 0;
    bool dropping_line = false; // the rest of a line too long to keep is skipped
};

// Network set-up of start-up: the library (request log in home_path) and this module.
int network_init(const std::string& home_path);

GraphicsConnection* opensock(const char* host, const char* port, GraphicsLineCallback line_callback,
                             GraphicsLoginCallback login_callback, void* context,
                             GraphicsLostCallback lost_callback = nullptr);
int graphics_connect(GraphicsConnection* conn, const std::string& user, const Password& password);
int graphics_send(GraphicsConnection* conn, const char* line);
void graphics_close(GraphicsConnection* conn);
void graphics_free(GraphicsConnection* conn);

// The protocol module, called by the per-frame pass with an event kind (netlib.h).
int HTLoadMOXGP(int soc, GraphicsRequest* request, int ops);

// Receive side, kept apart for tests: store a block, then cut the buffer into lines.
int moxgp_put_block(MoxgpState& state, const char* bytes, long n);
template <typename Deliver> void moxgp_cut_lines(MoxgpState& state, Deliver&& deliver);

// The "moxgp://user:password@host:port" URL with the user information percent-encoded.
Secret moxgp_url(const std::string& user, const std::string& password, const std::string& host,
                 const std::string& port);
// The same URL for traces and logs: the password left out.
std::string moxgp_url_without_password(const std::string& user, const std::string& host,
                                       const std::string& port);
std::string percent_encode_userinfo(std::string_view text);
std::string percent_unescape(std::string_view text);

// Number of connections whose request exists.
int moxgp_open_connections();

template <typename Deliver> void moxgp_cut_lines(MoxgpState& state, Deliver&& deliver) {
    char* buffer = state.buffer;
    int start = 0;
    bool after_cr = false;
    for (int i = 0; i < state.length; ++i) {
        char c = buffer[i];
        if (!after_cr) {
            if (c == '\r') {
                buffer[i] = '\0';
                after_cr = true;
            } else if (c == '\n') {
                buffer[i] = '\0';
                if (!deliver(buffer + start)) return;
                start = i + 1;
            }
        } else if (c == '\n') {
            buffer[i] = '\0';
            if (!deliver(buffer + start)) return;
            start = i + 1;
            after_cr = false;
        }
    }
    int rest = state.length - start;
    if (rest > 0 && start > 0) std::memmove(buffer, buffer + start, static_cast<size_t>(rest));
    state.length = rest;
    buffer[rest] = '\0';
}
