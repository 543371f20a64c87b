// fake_fetcher: an in-memory mirror for the loader, so fetch tests can run without HTTP.
#pragma once

#include "net/fetcher.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FakeFetch {
    void* context;
    std::string url;
    std::FILE* out;
    uint64_t max_bytes;
};

// Fetches start and then wait until the test finishes them; polls are counted.
class FakeFetcher final : public MirrorFetcher {
  public:
    struct State {
        std::vector<FakeFetch> running;
        std::vector<std::pair<size_t, int>> finishing; // index into running, status
        int polls = 0;
        bool refuse = false;
    };
    explicit FakeFetcher(State* state) : s_(state) {}
    bool start(void* context, const std::string& url, std::FILE* out, uint64_t max_bytes) override {
        if (s_->refuse) return false;
        s_->running.push_back({context, url, out, max_bytes});
        return true;
    }
    void poll(const FetchDone& done) override {
        s_->polls += 1;
        auto finishing = std::move(s_->finishing);
        s_->finishing.clear();
        for (auto [i, status] : finishing)
            done(s_->running[i].context, status, "");
    }
    int active() const override { return static_cast<int>(s_->running.size()); }

  private:
    State* s_;
};
