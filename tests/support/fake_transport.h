// fake_transport: an in-memory peer for the MOXGP module, so protocol tests need no sockets.
#pragma once

#include "net/transport.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>

// What the test sees of its peer; shared with the transport, which the connection owns.
struct FakePeer {
    std::deque<std::string> incoming; // one entry per read the client makes
    bool closed = false;              // after the queued reads, the peer closes
    bool refuse = false;              // the connect fails
    int pending_connects = 0;         // connect answers pending this many times first
    std::string sent;                 // every byte the client wrote
    std::string host, port;           // where the client connected
    bool alive = false;               // the transport exists
    long accept_limit = -1;           // at most this many bytes per send (-1: all)
};

class FakeTransport final : public StreamTransport {
  public:
    explicit FakeTransport(std::shared_ptr<FakePeer> peer) : peer_(std::move(peer)) {
        peer_->alive = true;
    }
    ~FakeTransport() override { peer_->alive = false; }

    ConnectProgress connect(const std::string& host, const std::string& port) override {
        peer_->host = host;
        peer_->port = port;
        if (peer_->refuse) return ConnectProgress::failed;
        if (peer_->pending_connects > 0) {
            peer_->pending_connects -= 1;
            return ConnectProgress::pending;
        }
        return ConnectProgress::done;
    }
    long send(std::string_view bytes) override {
        size_t n = bytes.size();
        if (peer_->accept_limit >= 0 && n > static_cast<size_t>(peer_->accept_limit))
            n = static_cast<size_t>(peer_->accept_limit);
        if (n == 0 && !bytes.empty()) return NET_WOULD_BLOCK;
        peer_->sent.append(bytes.substr(0, n));
        return static_cast<long>(n);
    }
    long receive(char* buffer, size_t size) override {
        if (peer_->incoming.empty()) return peer_->closed ? 0 : NET_WOULD_BLOCK;
        std::string& chunk = peer_->incoming.front();
        size_t n = chunk.size() < size ? chunk.size() : size;
        std::memcpy(buffer, chunk.data(), n);
        chunk.erase(0, n);
        if (chunk.empty()) peer_->incoming.pop_front();
        return static_cast<long>(n);
    }
    int poll_fd() const override { return -1; }
    bool connecting() const override { return false; }

  private:
    std::shared_ptr<FakePeer> peer_;
};

// Makes every new connection talk to one fresh FakePeer until the guard goes away.
class FakeTransportGuard {
  public:
    FakeTransportGuard() : peer(std::make_shared<FakePeer>()) {
        auto p = peer;
        set_transport_maker([p] { return std::make_unique<FakeTransport>(p); });
    }
    ~FakeTransportGuard() { set_transport_maker(nullptr); }
    std::shared_ptr<FakePeer> peer;
};
