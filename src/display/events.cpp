#include "display/events.h"

#include "display/display.h"
#include "display/display_sdl.h"
#include "display/presenter.h"
#include "display/sdl_video.h"
#include "display/trace.h"
#include "display/trace_window_sdl.h"
#include "display/virtual_keys.h"

#include <string>

namespace {

KeyHandlers key_handlers; // installed once at start-up, for the process

Uint32 event_window_id(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

// F11 and Alt+Enter belong to the window, not to the keyboard logic; auto-repeat would
// flip it back and forth.
bool fullscreen_key(const SDL_KeyboardEvent& key) {
    if (key.repeat) return false;
    return key.keysym.sym == SDLK_F11 ||
           (key.keysym.sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT));
}

// The keyboard logic has one Shift and one Alt, SDL a left and a right key of each: a release
// counts only when neither key of its pair is still down (the modifiers after the event).
bool other_of_pair_held(const SDL_KeyboardEvent& key) {
    switch (key.keysym.sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return key.keysym.mod & KMOD_SHIFT;
    case SDLK_LALT:
    case SDLK_RALT:
        return key.keysym.mod & KMOD_ALT;
    default:
        return false;
    }
}

// Events of the 3D window: keys go to the keyboard logic. Alt combinations need no default
// handling here: the window manager sees its own keys before SDL does.
void display_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        if (fullscreen_key(e.key))
            toggle_fullscreen();
        else if (int key = virtual_key(e.key.keysym.sym); key && key_handlers.down)
            key_handlers.down(key);
        break;
    case SDL_KEYUP:
        if (int key = virtual_key(e.key.keysym.sym);
            key && key_handlers.up && !other_of_pair_held(e.key))
            key_handlers.up(key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            close_window();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            repaint_display();
        break;
    default:
        break;
    }
}

} // namespace

void set_key_handlers(KeyHandlers handlers) {
    key_handlers = std::move(handlers);
}

WindowEvent dispatch_window_event() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return WindowEvent::none;
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WindowEvent::none;
    if (e.type == SDL_QUIT) return WindowEvent::quit;
    if (e.type == trace_text_event_type()) {
        auto* text = static_cast<std::string*>(e.user.data1);
        trace_printf("%s", text->c_str());
        delete text;
        return WindowEvent::dispatched;
    }
    Uint32 id = event_window_id(e);
    if (id == 0) return WindowEvent::dispatched;
    if (SDL_Window* w = display_window(); w && id == SDL_GetWindowID(w))
        display_event(e);
    else if (id == trace_window_id())
        trace_window_event(e);
    return WindowEvent::dispatched;
}
