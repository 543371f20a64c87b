// curl_fetcher: mirror fetches over libcurl's multi interface, one perform per pass.
#include "net/fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace {

// Where one fetch's bytes go, and how many it may still bring.
struct Sink {
    std::FILE* out = nullptr;
    uint64_t left = 0;
    bool over = false; // the fetch brought more than it may
};

size_t write_to_file(char* data, size_t size, size_t count, void* sink_pointer) {
    auto* sink = static_cast<Sink*>(sink_pointer);
    const uint64_t bytes = uint64_t{size} * count;
    // A mirror that sends no length, or less than it sends, is held to the limit here; a
    // short count makes curl end the transfer with a write error, as a full disk does.
    if (bytes > sink->left) {
        sink->over = true;
        return 0;
    }
    sink->left -= bytes;
    return std::fwrite(data, size, count, sink->out) * size;
}

class CurlFetcher final : public MirrorFetcher {
  public:
    explicit CurlFetcher(long stall_seconds) : stall_seconds_(stall_seconds) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }
    ~CurlFetcher() override {
        // Fetches still running are dropped; their records belong to the loader.
        for (auto& [easy, sink] : running_) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
        }
        if (multi_) curl_multi_cleanup(multi_);
    }

    bool start(void* context, const std::string& url, std::FILE* out, uint64_t max_bytes) override {
        if (!multi_ || !out) return false;
        CURL* easy = curl_easy_init();
        if (!easy) return false;
        auto sink = std::make_unique<Sink>(Sink{out, max_bytes, false});
        bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, context);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_to_file);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink.get());
        // A mirror that announces more than the limit is refused before its body comes.
        const auto most = static_cast<curl_off_t>(std::min<uint64_t>(max_bytes, INT64_MAX));
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, most);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "moxzel/1.0");
        // A mirror that stops sending would hold the fetch, and the placeholder, for the rest
        // of the run; this long without a byte (or a connection) counts as a failed fetch.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall_seconds_);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall_seconds_);
        if (!ok || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            return false;
        }
        running_.emplace(easy, std::move(sink));
        return true;
    }

    void poll(const FetchDone& done) override {
        if (running_.empty()) return;
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            void* context = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &context);
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            const bool over = running_[easy]->over;
            running_.erase(easy);
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);

            int status = -1;
            std::string reason;
            if (over) {
                reason = curl_easy_strerror(CURLE_FILESIZE_EXCEEDED);
            } else if (result != CURLE_OK) {
                reason = curl_easy_strerror(result);
            } else if (code == 200) {
                status = 200;
            } else {
                status = code > 0 ? -static_cast<int>(code) : -1;
                reason = "HTTP status " + std::to_string(code);
            }
            done(context, status, reason);
        }
    }

    int active() const override { return static_cast<int>(running_.size()); }

  private:
    CURLM* multi_ = nullptr;
    std::map<CURL*, std::unique_ptr<Sink>> running_; // the fetches started and not yet done
    long stall_seconds_;
};

std::unique_ptr<MirrorFetcher>& fetcher_slot() {
    static std::unique_ptr<MirrorFetcher> fetcher;
    return fetcher;
}

} // namespace

std::unique_ptr<MirrorFetcher> make_curl_fetcher(long stall_seconds) {
    return std::make_unique<CurlFetcher>(stall_seconds);
}

MirrorFetcher& mirror_fetcher() {
    auto& slot = fetcher_slot();
    if (!slot) slot = make_curl_fetcher();
    return *slot;
}

void set_mirror_fetcher(std::unique_ptr<MirrorFetcher> fetcher) {
    fetcher_slot() = std::move(fetcher);
}
