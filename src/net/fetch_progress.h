// fetch_progress: how many mirror fetches run and how many bytes they have brought, for the
// corner indicator of the 3D view. A batch starts with the first fetch while none runs and
// ends when the last one does; a fetch that failed counts once in its batch and is then gone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct MirrorProgress {
    int32_t running = 0;    // fetches not ended yet
    int32_t failed = 0;     // fetches of this batch that failed
    uint64_t bytes = 0;     // bytes arrived in this batch, the running fetches' included
    double shown_until = 0; // a batch that ended with failures is still shown until then
};

// Called by the loader: a fetch has started, or has ended (its bytes, failed or not).
void fetch_progress_started(double now);
void fetch_progress_ended(uint64_t bytes, bool failed, double now);
// The batch, with the bytes written so far by the running fetches added (running_bytes).
MirrorProgress fetch_progress(uint64_t running_bytes);
// The indicator's text ("fetching 3 pictures, 120 KB"), or empty when nothing is to show.
std::string fetch_progress_text(const MirrorProgress& p, double now);
// The size in words: "512 bytes", "120 KB", "3.4 MB".
std::string byte_count_text(uint64_t bytes);
// Bytes an open output file holds so far.
uint64_t output_bytes(std::FILE* out);
void reset_fetch_progress();
