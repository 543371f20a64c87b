#include "mirror.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::optional<fs::path> resolve_mirror_path(const fs::path& pictures, std::string_view world,
                                            std::string_view request_path) {
    std::string prefix = "/" + std::string(world) + "/";
    if (request_path.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view name = request_path.substr(prefix.size());
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path relative;
    size_t pos = 0;
    for (;;) {
        size_t slash = name.find('/', pos);
        std::string_view part =
            name.substr(pos, slash == std::string_view::npos ? name.npos : slash - pos);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        relative /= std::string(part);
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    std::error_code ec;
    fs::path root = fs::canonical(pictures, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(root / relative, ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Inside the root when the real path starts with every component of the root's.
    auto r = root.begin(), f = file.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == file.end() || *r != *f) return std::nullopt;
    return file;
}

namespace {
const char* content_type(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".gif") return "image/gif";
    if (ext == ".ppm") return "image/x-portable-pixmap";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}
} // namespace

Mirror::Mirror() = default;

Mirror::~Mirror() {
    stop();
}

bool Mirror::start(const std::string& bind, uint16_t port, fs::path pictures, std::string world,
                   std::string& error) {
    server_ = std::make_unique<httplib::Server>();
    auto serve = [pictures, world](const httplib::Request& request, httplib::Response& response) {
        std::optional<fs::path> file = resolve_mirror_path(pictures, world, request.path);
        std::string content;
        if (file) {
            std::ifstream in(*file, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            if (in)
                content = bytes.str();
            else
                file.reset();
        }
        if (!file) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
            return;
        }
        response.status = 200;
        response.set_content(std::move(content), content_type(*file));
    };
    server_->Get(".*", serve);
    int bound = port == 0 ? server_->bind_to_any_port(bind)
                          : (server_->bind_to_port(bind, port) ? port : -1);
    if (bound <= 0) {
        error = "the mirror cannot listen on " + bind + ":" + std::to_string(port);
        server_.reset();
        return false;
    }
    port_ = static_cast<uint16_t>(bound);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void Mirror::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}
