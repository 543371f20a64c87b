// presenter: puts the 8-bit frame on the 3D window at the largest whole-number scale that fits,
// centred, the rest black. On a GPU through an SDL renderer (converted through the colour table
// into a streaming texture); where the renderer would draw on the CPU, converted and scaled
// straight into the window surface.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// Creates the renderer and the width x height texture for the window, or finds its surface;
// false (with a trace line) when the window cannot be drawn in, after which presenting does
// nothing.
bool open_presenter(SDL_Window* window, int width, int height);

// Releases the texture and the renderer; the window itself is the display's.
void close_presenter();

// Converts the width x height frame (rows width bytes apart) and shows it.
void present_frame(const uint8_t* pixels);

// Shows the last converted frame again, for example after the window was uncovered or resized.
void repaint_frame();

// Asks for presents in step with the display's refresh; true when the renderer does so (the
// window surface never does).
bool set_presenter_vsync(bool on);

// Switches the window between a window and fullscreen on the desktop's resolution.
void toggle_fullscreen();

// The renderer, null when none is open or frames go to the window surface (for the tests).
SDL_Renderer* presenter_renderer();
