// fetch_queue: how many mirror fetches run at once and how much they may bring into a cache.
#pragma once

#include <cstdint>
#include <functional>

struct UrlLoad;

// Each fetch holds a socket and a file while it runs, so a room that names hundreds of
// pictures must not run them all at once: the rest wait their turn, per mirror.
inline constexpr int MIRROR_FETCHES_AT_ONCE = 8;
// The most bytes one fetch may bring, whether or not the mirror says how many it sends.
inline constexpr uint64_t MIRROR_FETCH_MAX_BYTES = uint64_t{64} << 20;
// The most bytes the pictures in one world's cache may take.
inline constexpr uint64_t WORLD_CACHE_MAX_BYTES = uint64_t{512} << 20;
// A fetch that could not start (no file descriptor free, the fetcher refusing it) is tried
// again this much later, this many times in all, before it fails for good.
inline constexpr uint32_t MIRROR_RETRY_MS = 250;
inline constexpr int MIRROR_START_TRIES = 4;

// Starts me (its url, outputfile and tempfile set) now when its mirror has room, or queues
// it. 1 when it runs or waits; 0 when it cannot be fetched at all (its output file cannot be
// made, or its world's cache is full), with the reason traced.
int fetch_queue_submit(UrlLoad* me);
// Starts waiting fetches whose mirror has room again. A waiting fetch that cannot be fetched
// at all is handed to fail, with its reason in its error.
void fetch_queue_run(const std::function<void(UrlLoad* me)>& fail);
// me ends with status (before its record is released): its place frees, and a loaded file
// counts toward its world's cache.
void fetch_queue_forget(UrlLoad* me, int status);
// Fetches waiting for their turn.
int fetch_queue_waiting();
