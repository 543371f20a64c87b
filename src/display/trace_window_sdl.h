// trace_window_sdl: the trace window's side of the one SDL event loop.
#pragma once

#include <SDL2/SDL.h>

// The SDL id of the trace window, 0 when there is none.
Uint32 trace_window_id();
// Handles an event addressed to the trace window (keys, mouse, size, closing).
void trace_window_event(const SDL_Event& event);
