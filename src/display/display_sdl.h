// display_sdl: what the event loop and the tests need to see of the 3D window.
#pragma once

#include <SDL2/SDL.h>

// The 3D window, null before create_display and after it is closed.
SDL_Window* display_window();
// The 8-bit surface the window shows (2W x 2H when double size).
SDL_Surface* display_surface();
// Copies the surface to the window (the repaint).
void repaint_display();
