/*
 * Keeps one tally for the current batch of fetches: starts and ends change it, while readers get a
 * copy that fetch_progress_text puts into words.
 */
#include "net/fetch_progress.h"

namespace {

// How long the count of a batch's failures stays after its last fetch ended.
constexpr double FAILURE_SECONDS = 5.0;

// Lives for the process.
MirrorProgress batch;

} // namespace

void fetch_progress_started(double) {
    // Drops the finished batch's bytes and failures, even while its failure text is still due to
    // show.
    if (batch.running == 0) batch = MirrorProgress{};
    batch.running += 1;
}

void fetch_progress_ended(uint64_t bytes, bool failed, double now) {
    if (batch.running > 0) batch.running -= 1;
    batch.bytes += bytes;
    if (failed) batch.failed += 1;
    // Failures from anywhere in the batch count: with one at 10 s and the last fetch ending at 100
    // s, the text stays until 105 s.
    if (batch.running == 0) batch.shown_until = batch.failed > 0 ? now + FAILURE_SECONDS : 0;
}

MirrorProgress fetch_progress(uint64_t running_bytes) {
    // Added to a copy, so repeated calls do not pile up bytes that fetch_progress_ended adds for
    // good.
    MirrorProgress p = batch;
    p.bytes += running_bytes;
    return p;
}

std::string byte_count_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
    // Cut, not rounded: 2097151 bytes give 19 tenths, so "1.9 MB".
    uint64_t tenths = bytes * 10 / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string fetch_progress_text(const MirrorProgress& p, double now) {
    std::string failures;
    if (p.failed > 0)
        failures = std::to_string(p.failed) + (p.failed == 1 ? " picture" : " pictures") +
                   " could not be fetched";
    if (p.running > 0) {
        std::string text = "fetching " + std::to_string(p.running) +
                           (p.running == 1 ? " picture, " : " pictures, ") +
                           byte_count_text(p.bytes);
        return p.failed == 0 ? text : text + ", " + std::to_string(p.failed) + " failed";
    }
    if (p.failed > 0 && now < p.shown_until) return failures;
    return "";
}

uint64_t output_bytes(std::FILE* out) {
    if (!out) return 0;
    // ftell returns -1 on failure, which is reported as 0 bytes.
    long at = std::ftell(out);
    return at > 0 ? static_cast<uint64_t>(at) : 0;
}

void reset_fetch_progress() {
    batch = MirrorProgress{};
}
