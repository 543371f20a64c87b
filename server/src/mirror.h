// mirror: the world's pictures over HTTP, from its pictures directory and nowhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class MirrorServer;

struct MirrorSettings {
    unsigned workers = 64;     // threads that serve connections
    unsigned per_address = 16; // connections of one peer address served at once
    // Further connections of that address wait their turn without a worker; beyond this
    // many, they are closed at once.
    unsigned waiting_per_address = 256;
    // A request's headers must be complete this long after its first byte.
    std::chrono::milliseconds header_timeout{2000};
};

// The server's options for the mirror settings, and their lines of its usage text.
enum class OptionTaken { No, Yes, Bad };
OptionTaken take_mirror_option(std::string_view name, const char* value, MirrorSettings& settings);
extern const char* const mirror_usage;

// The file a request path names: "/WORLD/NAME" with NAME a relative path inside `pictures`.
// Empty for any other prefix, a ".." or "." component, an empty component, a NUL byte, or a
// file whose real path (symbolic links followed) lies outside `pictures` or is not a regular
// file.
std::optional<std::filesystem::path> resolve_mirror_path(const std::filesystem::path& pictures,
                                                         std::string_view world,
                                                         std::string_view request_path);

// What the mirror sends for a Range header (empty: none) on a file of `size` bytes. It
// serves one range; a request for several gets the whole file once, so that no request
// returns more than the file, and a header it cannot read counts as none.
struct RangeAnswer {
    int status;      // 200: the whole file; 206: the part; 416: the range lies past the end
    uintmax_t first; // the part
    uintmax_t length;
};
RangeAnswer answer_range(std::string_view header, uintmax_t size);

// The mirror runs cpp-httplib's server on threads of its own: it only reads files, so it
// shares nothing with the event loop.
class Mirror {
  public:
    Mirror();
    ~Mirror();
    // Listens on bind:port (0: any free port); false with `error` when that fails.
    bool start(const std::string& bind, uint16_t port, std::filesystem::path pictures,
               std::string world, const MirrorSettings& settings, std::string& error);
    uint16_t port() const { return port_; }
    void stop();

  private:
    std::unique_ptr<MirrorServer> server_;
    std::thread thread_;
    uint16_t port_ = 0;
};
