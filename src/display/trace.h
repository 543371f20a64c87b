// trace: every diagnostic of the client goes through trace_printf into the trace window.
#pragma once

#include <cstdarg>
#include <functional>
#include <string_view>

// Creates the trace window (called first at start-up). Without a display the ring still
// exists, so traced text is kept and can be observed.
void create_trace_window();

// printf-style append to the trace window: c d i u x X s and %% only; callers format
// floating-point values themselves. Returns the characters formatted, 0 when nothing was written.
int trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The network library's trace callback: refuses formats with a %p conversion.
int libwww_trace(const char* format, va_list args);

// Tracing switch (F5 in the trace window toggles it).
bool tracing_enabled();
void set_tracing_enabled(bool on);

// Sees every piece of text appended while tracing is on, whether or not a window exists.
// Used for MOXZEL_TRACE=stderr and by tests; an empty function removes the observer.
void set_trace_observer(std::function<void(std::string_view)> observer);
