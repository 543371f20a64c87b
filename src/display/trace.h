// trace: every diagnostic of the client goes through trace_printf into the trace window.
#pragma once

#include <cstdarg>
#include <functional>
#include <string_view>

struct TraceWindow;
struct TraceBuffer;

// Creates the trace window (called first at start-up) with a ring of 250 lines holding one
// empty line; a previous trace window is destroyed. Without a display the ring still
// exists, so traced text is kept and can be observed.
void create_trace_window();

// Destroys the trace window and its ring (also what closing it does); later text reaches
// only the observer and MOXZEL_TRACE=stderr.
void destroy_trace_window();

// printf-style append to the trace window: c d i u x X s and %% only; callers format
// floating-point values themselves. Returns the characters formatted, 0 when nothing was
// written (tracing off, or no window and nobody observing).
int trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The network library's trace callback: a format with "%p" in it is refused with the line
// "wintrace: can't handle format string %s" and 0 returned.
int libwww_trace(const char* format, va_list args);

// Appends to the given trace window, or to the one last written to when null; returns 0
// when there is no such window.
int trace_append(TraceWindow* window, const char* format, va_list args);

// The message-style append: the text is appended as "%s" when the event loop delivers it
// (at once when there is no event loop).
void post_trace_text(const char* text);

// The trace window, or null; and its ring, for tests and the window's painting.
TraceWindow* trace_window();
const TraceBuffer* trace_buffer();

// Paints the trace window if anything changed since it was last painted. Called once a
// frame, so that a burst of trace lines costs one repaint.
void refresh_trace_window();

// Tracing switch (F5 in the trace window toggles it).
bool tracing_enabled();
void set_tracing_enabled(bool on);

// Sees every piece of text appended while tracing is on, whether or not a window exists.
// Used by tests; an empty function removes the observer. MOXZEL_TRACE=stderr is separate.
void set_trace_observer(std::function<void(std::string_view)> observer);

// A key (virtual-key code) pressed in the trace window: scrolling and F5.
void trace_window_key(int key_code);
