#include "display/trace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
bool tracing_on = true;
std::function<void(std::string_view)> trace_observer;
} // namespace

void create_trace_window() {}

bool tracing_enabled() { return tracing_on; }
void set_tracing_enabled(bool on) { tracing_on = on; }
void set_trace_observer(std::function<void(std::string_view)> observer) {
    trace_observer = std::move(observer);
}

static int trace_vappend(const char* format, va_list args) {
    if (!tracing_on) return 0;
    char text[1025];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n < 0) return 0;
    if (n > 1024) n = 1024;
    if (trace_observer) trace_observer(std::string_view(text, static_cast<size_t>(n)));
    return n;
}

int trace_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = trace_vappend(format, args);
    va_end(args);
    return n;
}

int libwww_trace(const char* format, va_list args) {
    if (std::strstr(format, "%p")) return trace_printf("wintrace: can't handle format string %s", format);
    return trace_vappend(format, args);
}
