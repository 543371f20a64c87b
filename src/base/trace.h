// trace: every diagnostic of every layer goes through trace_printf. Where the text ends up is
// decided above: the client installs its trace window as the sink, tools and the server install
// standard error or nothing.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

// printf-style trace: c d i u x X s and %% only; callers format floating-point values
// themselves. Returns the characters formatted, 0 when nothing was written (tracing off, or
// no sink took the text and nobody observes it).
int trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with a va_list.
int trace_vprintf(const char* format, va_list args);

// The network library's trace callback: a format with "%p" in it is refused with the line
// "wintrace: can't handle format string %s" and 0 returned.
int libwww_trace(const char* format, va_list args);

// Where traced text goes. The sink answers whether it took the text (a trace window that has
// been closed takes nothing). An empty function removes it.
using TraceSink = std::function<bool(std::string_view text)>;
void set_trace_sink(TraceSink sink);

// Tracing switch (F5 in the trace window toggles it).
bool tracing_enabled();
void set_tracing_enabled(bool on);

// Sees every piece of text traced while tracing is on, whatever the sink. Used by tests and
// tools; an empty function removes the observer. MOXZEL_TRACE=stderr is separate from both.
void set_trace_observer(std::function<void(std::string_view)> observer);

// While set on a thread, what that thread traces is appended to target instead, for the
// thread that owns the trace to replay; nullptr ends it. Other threads are not affected.
void set_trace_capture(std::string* target);
