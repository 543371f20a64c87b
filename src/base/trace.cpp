/*
 * Formats a piece of trace text once into a stack buffer, then gives it either to the calling
 * thread's capture string or to the observer, standard error and the sink, in that order. The
 * other printing functions funnel into trace_vprintf, and the setters store the state it reads;
 * only the capture pointer is per thread.
 */
#include "base/trace.h"

#include "base/trace_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Process-wide trace state, set at start-up by whoever owns the process's output.
TraceSink trace_sink;
std::function<void(std::string_view)> trace_observer;
bool tracing_on = true;
thread_local std::string* trace_capture = nullptr;

// The environment is read once, on the first call, so a later change to MOXZEL_TRACE has no
// effect.
bool trace_to_stderr() {
    static const bool on = [] {
        const char* v = std::getenv("MOXZEL_TRACE");
        return v && std::strcmp(v, "stderr") == 0;
    }();
    return on;
}

} // namespace

int trace_vprintf(const char* format, va_list args) {
    const bool to_stderr = trace_to_stderr();
    // A capture wins over the switch: its text is kept even with tracing off. Otherwise nothing is
    // formatted unless somebody could receive it.
    if (!trace_capture && (!tracing_on || (!trace_sink && !trace_observer && !to_stderr)))
        return 0;
    char text[TRACE_FORMAT_MAX + 1];
    const int n = trace_vformat(text, format, args);
    const std::string_view piece(text, static_cast<size_t>(n));
    if (trace_capture) {
        trace_capture->append(piece);
        return n;
    }
    bool taken = false;
    if (trace_observer) {
        trace_observer(piece);
        taken = true;
    }
    if (to_stderr) {
        std::fwrite(text, 1, piece.size(), stderr);
        std::fflush(stderr);
        taken = true;
    }
    // The sink is called even when the text was already taken, and its refusal doesn't undo that.
    if (trace_sink && trace_sink(piece)) taken = true;
    return taken ? n : 0;
}

int trace_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = trace_vprintf(format, args);
    va_end(args);
    return n;
}

int libwww_trace(const char* format, va_list args) {
    if (std::strstr(format, "%p")) {
        trace_printf("wintrace: can't handle format string %s", format);
        return 0;
    }
    return trace_vprintf(format, args);
}

void set_trace_sink(TraceSink sink) {
    trace_sink = std::move(sink);
}

bool tracing_enabled() {
    return tracing_on;
}

void set_tracing_enabled(bool on) {
    tracing_on = on;
}

void set_trace_capture(std::string* target) {
    trace_capture = target;
}

void set_trace_observer(std::function<void(std::string_view)> observer) {
    trace_observer = std::move(observer);
}
