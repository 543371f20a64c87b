// trace: the trace window, a scrolling text window that the client installs as the sink of
// base/trace.h, so that every diagnostic of every layer lands in it.
#pragma once

#include "base/trace.h"

#include <cstdarg>
#include <string_view>

struct TraceWindow;
struct TraceBuffer;

// Creates the trace window (called first at start-up) with a ring of 250 lines holding one
// empty line; a previous trace window is destroyed. Without a display the ring still
// exists, so traced text is kept and can be observed.
void create_trace_window();

// The sink that appends to the trace window; it takes nothing while no window exists.
bool trace_window_sink(std::string_view text);

// Destroys the trace window and its ring (also what closing it does); later text reaches
// only the observer and MOXZEL_TRACE=stderr.
void destroy_trace_window();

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

// A key (virtual-key code) pressed in the trace window: scrolling and F5.
void trace_window_key(int key_code);
