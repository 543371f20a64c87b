// mirror: the world's pictures over HTTP, from its pictures directory and nowhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

// The file a request path names: "/WORLD/NAME" with NAME a relative path inside `pictures`.
// Empty for any other prefix, a ".." or "." component, an empty component, a NUL byte, or a
// file whose real path (symbolic links followed) lies outside `pictures` or is not a regular
// file.
std::optional<std::filesystem::path> resolve_mirror_path(const std::filesystem::path& pictures,
                                                         std::string_view world,
                                                         std::string_view request_path);

// The mirror runs cpp-httplib's server on threads of its own: it only reads files, so it
// shares nothing with the event loop.
class Mirror {
  public:
    Mirror();
    ~Mirror();
    // Listens on bind:port (0: any free port); false with `error` when that fails.
    bool start(const std::string& bind, uint16_t port, std::filesystem::path pictures,
               std::string world, std::string& error);
    uint16_t port() const { return port_; }
    void stop();

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    uint16_t port_ = 0;
};
