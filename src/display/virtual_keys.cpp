/*
 * Maps letters and digits by their offset within a contiguous range and the other keys one by one,
 * with 0 for the rest.
 */
#include "display/virtual_keys.h"

#include "display/keys.h"

int virtual_key(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return vk::letter_a + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return vk::digit_0 + (key - SDLK_0);
    switch (key) {
    case SDLK_LSHIFT:
    // Left and right variants share one code, so callers cannot tell them apart.
    case SDLK_RSHIFT:
        return vk::shift;
    case SDLK_LALT:
    case SDLK_RALT:
        return vk::alt;
    case SDLK_PAGEUP:
        return vk::page_up;
    case SDLK_PAGEDOWN:
        return vk::page_down;
    case SDLK_LEFT:
        return vk::left;
    case SDLK_UP:
        return vk::up;
    case SDLK_RIGHT:
        return vk::right;
    case SDLK_DOWN:
        return vk::down;
    case SDLK_F5:
        return vk::f5;
    case SDLK_F12:
        return vk::f12;
    default:
        return 0;
    }
}
