#include "net/netlib.h"

#include "base/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

// Lives for the process: created by the first connection, never released.
struct NetLibrary {
    unsigned trace_mask = 0;
    std::vector<NetClient*> clients;
    std::FILE* request_log = nullptr;
};

NetLibrary& net() {
    static NetLibrary library;
    return library;
}

} // namespace

void net_set_trace_mask(unsigned mask) {
    net().trace_mask = mask;
}
unsigned net_trace_mask() {
    return net().trace_mask;
}

void protocol_trace(const char* format, ...) {
    if (!(net().trace_mask & NET_PROTOCOL_TRACE)) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trace_printf("%s", text);
}

void net_register(NetClient* client) {
    net().clients.push_back(client);
}

void net_unregister(NetClient* client) {
    // Slots are emptied, not erased, so that a pass in progress keeps its place.
    for (auto& c : net().clients)
        if (c == client) c = nullptr;
}

int net_client_count() {
    return static_cast<int>(std::count_if(net().clients.begin(), net().clients.end(),
                                          [](NetClient* c) { return c != nullptr; }));
}

int net_serve_clients() {
    auto& clients = net().clients;
    std::erase(clients, nullptr);
    if (clients.empty()) return 0;

    // Clients added during the pass wait for the next one.
    const size_t count = clients.size();
    std::vector<pollfd> fds;
    std::vector<size_t> slot_of_fd;
    std::vector<size_t> always;
    for (size_t i = 0; i < count; ++i) {
        int fd = clients[i]->poll_fd();
        if (fd < 0) {
            always.push_back(i);
            continue;
        }
        short events = POLLIN;
        if (clients[i]->wants_write()) events |= POLLOUT;
        fds.push_back(pollfd{fd, events, 0});
        slot_of_fd.push_back(i);
    }
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR) return -1;

    int result = 0;
    auto note = [&result](int r) {
        if (result == 0 && r != 0) result = r;
    };
    // Exceptions first, then reads, then writes, as each kind of readiness is reported.
    for (size_t k = 0; k < fds.size(); ++k)
        if ((fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) && clients[slot_of_fd[k]]) {
            note(clients[slot_of_fd[k]]->on_event(NET_EVENT_EXCEPTION));
            fds[k].revents = 0;
        }
    for (size_t k = 0; k < fds.size(); ++k)
        if ((fds[k].revents & POLLIN) && clients[slot_of_fd[k]])
            note(clients[slot_of_fd[k]]->on_event(NET_EVENT_READ));
    for (size_t k = 0; k < fds.size(); ++k)
        if ((fds[k].revents & POLLOUT) && clients[slot_of_fd[k]])
            note(clients[slot_of_fd[k]]->on_event(NET_EVENT_WRITE));
    for (size_t i : always)
        if (clients[i]) note(clients[i]->on_event(NET_EVENT_READ));
    return result;
}

bool net_open_request_log(const std::string& path) {
    net_close_request_log();
    net().request_log = std::fopen(path.c_str(), "a");
    return net().request_log != nullptr;
}

void net_close_request_log() {
    if (net().request_log) std::fclose(net().request_log);
    net().request_log = nullptr;
}

void net_log_request(const std::string& host, const std::string& url, int status) {
    std::FILE* log = net().request_log;
    if (!log) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S %z", &local);
    std::fprintf(log, "%s - - [%s] GET %s %d\n", host.c_str(), when, url.c_str(), status);
    std::fflush(log);
}
