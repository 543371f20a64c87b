#include "net/fetch_queue.h"

#include "base/clock.h"
#include "base/trace.h"
#include "net/fetcher.h"
#include "net/loadurl.h"
#include "net/transport.h"
#include "world/world.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

struct Waiting {
    UrlLoad* me = nullptr;
    int tries = 0;           // starts that failed so far
    uint32_t not_before = 0; // tick of the next try, once a try has failed
};

// One mirror, by the scheme, host and port of its URLs; lives for the process.
struct Mirror {
    int running = 0;
    std::deque<Waiting> waiting;
};

// The bytes of a world's picture cache: what its files take, and what running fetches may
// still add to it.
struct Cache {
    uint64_t used = 0;
    uint64_t reserved = 0;
};

struct Running {
    Mirror* mirror = nullptr;
    uint64_t reserved = 0;
};

// Process-wide, as the loader's own tables are.
std::map<std::string, Mirror> mirrors;
std::unordered_map<UrlLoad*, Running> running;
std::unordered_map<World*, Cache> caches;

std::string origin_of(const std::string& url) {
    size_t scheme = url.find("://");
    size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    return url.substr(0, url.find('/', host));
}

uint64_t directory_bytes(const std::string& dir) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        std::error_code size_ec;
        if (!entry.is_regular_file(size_ec)) continue;
        uintmax_t size = entry.file_size(size_ec);
        if (!size_ec) bytes += size;
    }
    return bytes;
}

// The world's cache, measured from its directory the first time a fetch asks.
Cache& cache_of(World* w) {
    auto [it, fresh] = caches.try_emplace(w);
    if (fresh) it->second.used = directory_bytes(w->di_dir);
    return it->second;
}

// Fetches for a world count against its picture cache.
bool counts_in_cache(const UrlLoad* me) {
    return me->w && !me->w->di_dir.empty();
}

enum class Start { started, wait, retry, refused };

constexpr const char* CACHE_FULL = "the world's picture cache is full";

// The bytes this fetch may bring: the per-fetch limit, or less when the world's cache is
// nearly full. 0 when it must wait for running fetches to end first.
Start fetch_allowance(UrlLoad* me, uint64_t& allowance) {
    allowance = MIRROR_FETCH_MAX_BYTES;
    if (!counts_in_cache(me)) return Start::started;
    Cache& cache = cache_of(me->w);
    if (cache.used >= WORLD_CACHE_MAX_BYTES) {
        me->error = CACHE_FULL;
        return Start::refused;
    }
    // Only the room the cache's files leave may cut the allowance: room held for running
    // fetches comes back when they end, so a fetch that would get less waits for them rather
    // than failing for good on a picture that fits.
    uint64_t free = WORLD_CACHE_MAX_BYTES - cache.used;
    allowance = std::min(allowance, free);
    if (free - allowance < cache.reserved) return Start::wait;
    return Start::started;
}

Start try_start(UrlLoad* me, Mirror& mirror) {
    uint64_t allowance = 0;
    Start allowed = fetch_allowance(me, allowance);
    if (allowed != Start::started) return allowed;
    errno = 0;
    me->output = std::fopen(me->tempfile.c_str(), "wb");
    if (!me->output) {
        // Out of file descriptors is a moment's shortage, not a fault of this file.
        if (errno == EMFILE || errno == ENFILE) {
            me->error = std::strerror(errno);
            return Start::retry;
        }
        trace_printf("Can't open `%s'\n", me->outputfile.c_str());
        me->error = "the file cannot be made";
        return Start::refused;
    }
    if (!mirror_fetcher().start(me, me->url, me->output, allowance)) {
        std::fclose(me->output);
        me->output = nullptr;
        std::remove(me->tempfile.c_str());
        me->error = "the fetch could not start";
        return Start::retry;
    }
    running[me] = Running{&mirror, counts_in_cache(me) ? allowance : 0};
    if (counts_in_cache(me)) cache_of(me->w).reserved += allowance;
    mirror.running += 1;
    return Start::started;
}

bool due(const Waiting& waiting, uint32_t now) {
    return waiting.tries == 0 || static_cast<int32_t>(now - waiting.not_before) >= 0;
}

} // namespace

int fetch_queue_submit(UrlLoad* me) {
    Mirror& mirror = mirrors[origin_of(me->url)];
    if (!mirror.waiting.empty() || mirror.running >= MIRROR_FETCHES_AT_ONCE) {
        mirror.waiting.push_back({me, 0, 0});
        return 1;
    }
    switch (try_start(me, mirror)) {
    case Start::started:
        return 1;
    case Start::wait:
        mirror.waiting.push_back({me, 0, 0});
        return 1;
    case Start::retry:
        mirror.waiting.push_back({me, 1, tick_count_ms() + MIRROR_RETRY_MS});
        return 1;
    case Start::refused:
        break;
    }
    if (me->error == CACHE_FULL)
        trace_printf("Couldn't load %s: %s\n", me->url.c_str(), CACHE_FULL);
    return 0;
}

void fetch_queue_run(const std::function<void(UrlLoad* me)>& fail) {
    const uint32_t now = tick_count_ms();
    for (auto& [origin, mirror] : mirrors) {
        while (mirror.running < MIRROR_FETCHES_AT_ONCE && !mirror.waiting.empty()) {
            Waiting& front = mirror.waiting.front();
            if (!due(front, now)) break;
            UrlLoad* me = front.me;
            Start started = try_start(me, mirror);
            if (started == Start::started) {
                mirror.waiting.pop_front();
                continue;
            }
            if (started == Start::wait) break;
            if (started == Start::retry && ++front.tries < MIRROR_START_TRIES) {
                front.not_before = now + MIRROR_RETRY_MS;
                break;
            }
            mirror.waiting.pop_front();
            fail(me);
        }
    }
}

void fetch_queue_forget(UrlLoad* me, int status) {
    auto it = running.find(me);
    if (it == running.end()) {
        for (auto& [origin, mirror] : mirrors)
            std::erase_if(mirror.waiting, [me](const Waiting& w) { return w.me == me; });
        return;
    }
    it->second.mirror->running -= 1;
    if (counts_in_cache(me)) {
        Cache& cache = cache_of(me->w);
        cache.reserved -= it->second.reserved;
        std::error_code ec;
        uintmax_t size = status == NET_LOADED ? fs::file_size(me->outputfile, ec) : 0;
        if (!ec) cache.used += size;
    }
    running.erase(it);
}

int fetch_queue_waiting() {
    int waiting = 0;
    for (const auto& [origin, mirror] : mirrors)
        waiting += static_cast<int>(mirror.waiting.size());
    return waiting;
}
