// fetcher: the transport of mirror fetches, a seam so the loader runs without an HTTP server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Called once per fetch when it ends: status 200 for a complete transfer answered with HTTP
// 200, otherwise the failure status (the negated HTTP status, or -1), with a reason for the
// trace.
using FetchDone = std::function<void(void* context, int status, const std::string& reason)>;

class MirrorFetcher {
  public:
    virtual ~MirrorFetcher() = default;
    // Starts fetching url, its bytes written unchanged to out; false when it cannot start. A
    // fetch that would bring more than max_bytes fails.
    virtual bool start(void* context, const std::string& url, std::FILE* out,
                       uint64_t max_bytes) = 0;
    // One pass that never waits; reports the fetches that ended.
    virtual void poll(const FetchDone& done) = 0;
    // Fetches started and not yet reported.
    virtual int active() const = 0;
};

// libcurl's multi interface; no redirects are followed. A fetch that receives nothing for
// stall_seconds fails.
inline constexpr long MIRROR_STALL_SECONDS = 60;
std::unique_ptr<MirrorFetcher> make_curl_fetcher(long stall_seconds = MIRROR_STALL_SECONDS);

// The fetcher of the mirror loader (curl until a test installs another).
MirrorFetcher& mirror_fetcher();
void set_mirror_fetcher(std::unique_ptr<MirrorFetcher> fetcher);
