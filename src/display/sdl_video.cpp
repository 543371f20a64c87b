#include "display/sdl_video.h"

#include "display/display_lost.h"
#include "display/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool sdl_video_ready() {
    static int state = 0; // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        // Window surfaces go straight to the window system. Left to itself SDL backs them
        // with an OpenGL texture, which on a software GL costs ten times as much per frame.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // SIGINT and SIGTERM are the shell's: they end the client as its q command does, which
        // SDL's own handlers (a quit event) would not.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        state = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : -1;
        // Without a display SDL falls back to drivers that draw nowhere; a client running
        // invisibly would look like a hang, so those count only when asked for by name.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        const char* driver = state == 1 ? SDL_GetCurrentVideoDriver() : nullptr;
        if (driver && (!asked || !*asked) &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            state = -1;
        }
        if (state == -1)
            std::fprintf(stderr, "moxzel: no display to open a window on (is DISPLAY set?)\n");
        if (state == 1) watch_display_connection();
        if (state == 1 && !TTF_WasInit() && TTF_Init() != 0)
            trace_printf("SDL_ttf: %s\n", TTF_GetError());
    }
    return state == 1;
}

TTF_Font* open_mono_font(int point_size) {
    if (!TTF_WasInit()) return nullptr;
    TTF_Font* font = TTF_OpenFont(MONO_FONT_PATH, point_size);
    if (!font) trace_printf("Can't open font %s: %s\n", MONO_FONT_PATH, TTF_GetError());
    return font;
}

Uint32 trace_text_event_type() {
    static Uint32 type = SDL_RegisterEvents(1);
    return type;
}
