// virtual_keys: SDL key codes translated into the virtual-key codes of the keyboard logic.
#pragma once

#include <SDL2/SDL_keycode.h>

// The virtual-key code of an SDL key, or 0 for a key the client has no use for.
int virtual_key(SDL_Keycode key);
