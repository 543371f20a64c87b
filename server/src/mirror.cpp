/*
 * Serves pictures over HTTP from one directory. Each request path is resolved to a real file
 * inside that directory, the file is read whole into memory, and the Range header decides which
 * bytes of it go out. The server runs on its own thread between start() and stop(), and its
 * handler keeps copies of the directory and world name, so requests touch no state of the Mirror
 * object. The mirror's command line options are parsed here too.
 */
#include "mirror.h"
#include "mirror_connections.h"

#include <httplib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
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
        // A leading, doubled or trailing slash gives an empty part, so "/WORLD/a//b" and
        // "/WORLD/a/" are refused before the file system is asked.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        relative /= std::string(part);
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    std::error_code ec;
    // Both paths are made canonical, or a root that is itself reached through a symbolic link
    // would never match its files. A missing file fails here as well.
    fs::path root = fs::canonical(pictures, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(root / relative, ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Inside the root when the real path starts with every component of the root's.
    auto r = root.begin(), f = file.begin();
    // Comparing components, not characters, keeps /srv/pics2/a.gif out of the root /srv/pics.
    for (; r != root.end(); ++r, ++f)
        if (f == file.end() || *r != *f) return std::nullopt;
    return file;
}

const char* const mirror_usage =
    "  --mirror-workers N         threads serving the mirror (64)\n"
    "  --mirror-per-address N     mirror connections served at once per peer address (16)\n"
    "  --mirror-header-timeout S  seconds a mirror request's headers may take (2)\n";

// No means the option belongs to someone else; Bad means it is ours but its value is missing or
// unusable, and the settings stay as they were.
OptionTaken take_mirror_option(std::string_view name, const char* value, MirrorSettings& settings) {
    unsigned* count = name == "--mirror-workers"       ? &settings.workers
                      : name == "--mirror-per-address" ? &settings.per_address
                                                       : nullptr;
    if (!count && name != "--mirror-header-timeout") return OptionTaken::No;
    if (!value || !*value) return OptionTaken::Bad;
    char* end = nullptr;
    if (count) {
        unsigned long v = std::strtoul(value, &end, 10);
        // Trailing text is refused, and "-1", which strtoul wraps to a huge number, fails the
        // upper bound.
        if (*end || v < 1 || v > 4096) return OptionTaken::Bad;
        *count = static_cast<unsigned>(v);
        return OptionTaken::Yes;
    }
    double seconds = std::strtod(value, &end);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // lower bound still rounds to 1 ms, never to 0.
    if (*end || !(seconds >= 0.001 && seconds <= 3600)) return OptionTaken::Bad;
    settings.header_timeout = std::chrono::milliseconds(std::lround(seconds * 1000));
    return OptionTaken::Yes;
}

RangeAnswer answer_range(std::string_view header, uintmax_t size) {
    RangeAnswer whole{200, 0, size};
    httplib::Ranges ranges;
    if (header.empty() || !httplib::detail::parse_range_header(std::string(header), ranges) ||
        ranges.size() != 1)
        return whole;
    // The library's reading: "A-B" is (A, B), "A-" is (A, -1), "-N" is (-1, N).
    auto [first, last] = ranges[0];
    if (first < 0 && last < 0) return whole;
    if (first < 0) {
        uintmax_t suffix = uintmax_t(last);
        if (suffix == 0 || size == 0) return {416, 0, 0};
        // The last 500 bytes of a 200-byte file are the whole file, sent as a 206 from 0.
        uintmax_t from = suffix < size ? size - suffix : 0;
        return {206, from, size - from};
    }
    // An empty file always ends here, so size - 1 below cannot wrap.
    if (uintmax_t(first) >= size) return {416, 0, 0};
    // Ends are inclusive and cut to the file: 900-2000 of 1000 bytes ends at 999, a length of 100.
    uintmax_t end = last < 0 || uintmax_t(last) >= size ? size - 1 : uintmax_t(last);
    if (end < uintmax_t(first)) return whole;
    return {206, uintmax_t(first), end - uintmax_t(first) + 1};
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
void serve_picture(const fs::path& pictures, const std::string& world,
                   const httplib::Request& request, httplib::Response& response) {
    std::optional<fs::path> file = resolve_mirror_path(pictures, world, request.path);
    std::string content;
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Tests the input, not `bytes`: inserting an empty file sets the failbit of `bytes`, yet
        // that file is a valid, empty answer.
        if (in)
            content = bytes.str();
        else
            file.reset();
    }
    // A refused path, a missing file and an unreadable one all get the same answer.
    if (!file) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    // Measured on the bytes read, so the range and the body agree even if the file changes on disk
    // meanwhile.
    RangeAnswer part = answer_range(request.get_header_value("Range"), content.size());
    response.status = part.status;
    std::string size = std::to_string(content.size());
    if (part.status == 416) {
        response.set_header("Content-Range", "bytes */" + size);
        return;
    }
    if (part.status == 206) {
        // The header names the last byte, not the length: first 900 and length 100 of 1000 give
        // "bytes 900-999/1000". A 206 part holds at least one byte.
        response.set_header("Content-Range", "bytes " + std::to_string(part.first) + "-" +
                                                 std::to_string(part.first + part.length - 1) +
                                                 "/" + size);
        content = content.substr(part.first, part.length);
    }
    response.set_content(std::move(content), content_type(*file));
}

} // namespace

// Defined here, like the destructor, because the header only declares MirrorServer and unique_ptr
// needs the full type to delete it.
Mirror::Mirror() = default;

Mirror::~Mirror() {
    stop();
}

bool Mirror::start(const std::string& bind, uint16_t port, fs::path pictures, std::string world,
                   const MirrorSettings& settings, std::string& error) {
    server_ = std::make_unique<MirrorServer>(settings);
    server_->Get(".*",
                 [pictures, world](const httplib::Request& request, httplib::Response& response) {
                     serve_picture(pictures, world, request, response);
                 });
    int bound = port == 0 ? server_->bind_to_any_port(bind)
                          : (server_->bind_to_port(bind, port) ? port : -1);
    if (bound <= 0) {
        error = "the mirror cannot listen on " + bind + ":" + std::to_string(port);
        server_.reset();
        return false;
    }
    port_ = static_cast<uint16_t>(bound);
    server_->widen_backlog();
    // Tells the wait below that listening has ended, so that a listen that fails at once cannot
    // keep start() waiting forever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // The library's stop() reaches only a server that has begun to listen.
    while (!server_->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The thread runs inside the server, so it is joined before the server is destroyed. A second
// call, or one without a start, finds nothing to do.
void Mirror::stop() {
    if (server_) server_->stop_all();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}
