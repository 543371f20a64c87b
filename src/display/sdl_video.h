// sdl_video: the one SDL video and font set-up shared by the 3D window and the trace window.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

// The fixed font of both windows.
inline constexpr const char* MONO_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Initialises SDL's video and SDL_ttf on first use; false when there is no display.
bool sdl_video_ready();

// Opens the fixed font at a point size; null (with a trace line) when it cannot be opened.
TTF_Font* open_mono_font(int point_size);

// The event type that carries text to append to the trace window.
Uint32 trace_text_event_type();
