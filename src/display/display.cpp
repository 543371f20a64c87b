#include "display/display.h"

#include "base/fatal.h"
#include "base/memory.h"
#include "display/display_sdl.h"
#include "display/double_size.h"
#include "display/sdl_video.h"
#include "display/trace.h"
#include "image/colour_cube.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Lives from create_display to release_display.
struct DisplayState {
    bool initialised = false;
    bool double_size = false;
    bool direct = true; // the framebuffer is the surface's own memory
    Display display;
    std::array<uint32_t, CUBE_SIZE> cube_table{};
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    // The surface's memory, owned here so that rows are exactly the surface's width apart:
    // SDL pads 8-bit rows to four bytes, which would skew the renderer's rows.
    std::vector<uint8_t> surface_pixels;
    uint8_t* framebuffer = nullptr;
    // The colour table in the window's 32-bit pixel format, when the window has one.
    std::array<uint32_t, 256> window_colours{};
    Uint32 window_format = 0;
    bool presented = false; // the surface's first contents (the loading text) were replaced
};

DisplayState state;

void show_fatal_box(const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Fatal Error", text.c_str(), nullptr);
}

void set_surface_palette(SDL_Surface* surface) {
    std::array<SDL_Color, 256> colours{};
    auto table = surface_colour_table();
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = {table[i].r, table[i].g, table[i].b, 255};
    SDL_SetPaletteColors(surface->format->palette, colours.data(), 0, 256);
}

// Draws the loading text at (0, 0) in red over a black surface; the font's background
// stays transparent.
void draw_loading_text() {
    std::memset(state.surface_pixels.data(), 0, state.surface_pixels.size());
    TTF_Font* font = open_mono_font(13);
    if (!font) return;
    SDL_Surface* text = TTF_RenderText_Solid(font, LOADING_TEXT, SDL_Color{255, 0, 0, 255});
    if (text) {
        const uint8_t red = static_cast<uint8_t>(state.cube_table[(5 * 6 + 0) * 6 + 0]);
        int w = std::min(text->w, state.surface->w), h = std::min(text->h, state.surface->h);
        SDL_LockSurface(text);
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = static_cast<const uint8_t*>(text->pixels) + y * text->pitch;
            uint8_t* dst = state.surface_pixels.data() + static_cast<size_t>(y) * state.surface->w;
            for (int x = 0; x < w; ++x)
                if (src[x]) dst[x] = red;
        }
        SDL_UnlockSurface(text);
        SDL_FreeSurface(text);
    }
    TTF_CloseFont(font);
}

} // namespace

const Display& create_display(int width, int height, bool double_size) {
    if (state.initialised) return state.display;
    set_fatal_hooks({release_display, show_fatal_box});

    state.double_size = double_size;
    state.direct = !double_size;
    const int sw = double_size ? 2 * width : width, sh = double_size ? 2 * height : height;

    // The title bar belongs to the window manager here, so the window is the surface's size.
    if (sdl_video_ready())
        state.window =
            SDL_CreateWindow("moxzel", SDL_WINDOWPOS_UNDEFINED, 0, sw, sh, SDL_WINDOW_SHOWN);
    if (!state.window) fatal_error("Can't create moxzel window");

    state.cube_table = identity_cube_table();
    state.surface_pixels.assign(static_cast<size_t>(sw) * sh, 0);
    state.surface = SDL_CreateRGBSurfaceWithFormatFrom(state.surface_pixels.data(), sw, sh, 8, sw,
                                                       SDL_PIXELFORMAT_INDEX8);
    if (state.surface) {
        set_surface_palette(state.surface);
        // A straight copy: no blending or colour key between the surface and the window.
        SDL_SetSurfaceBlendMode(state.surface, SDL_BLENDMODE_NONE);
    } else {
        trace_printf("Can't create the 8-bit surface: %s\n", SDL_GetError());
    }

    if (state.surface) draw_loading_text();
    repaint_display();

    if (state.direct) {
        state.framebuffer = state.surface_pixels.data();
    } else {
        state.framebuffer = static_cast<uint8_t*>(zelmalloc(static_cast<size_t>(width) * height));
        // Black until the first frame is rendered, rather than whatever the memory held.
        std::memset(state.framebuffer, 0, static_cast<size_t>(width) * height);
    }

    state.display = {width, height, CUBE_LEVELS, state.cube_table.data()};
    state.initialised = true;
    return state.display;
}

uint8_t* display_pixels() {
    return state.framebuffer;
}

SDL_Window* display_window() {
    return state.window;
}
SDL_Surface* display_surface() {
    return state.surface;
}

namespace {

// The fast way for a true-colour window: the framebuffer goes through the colour table
// straight into the window, the 2 x 2 copy included, without a second pass over the
// 8-bit surface. False when the window's pixels are not 32-bit.
bool convert_into_window(SDL_Surface* target) {
    if (target->format->BytesPerPixel != 4 || SDL_MUSTLOCK(target)) return false;
    if (state.window_format != target->format->format) {
        auto table = surface_colour_table();
        for (size_t i = 0; i < 256; ++i)
            state.window_colours[i] =
                SDL_MapRGB(target->format, table[i].r, table[i].g, table[i].b);
        state.window_format = target->format->format;
    }
    int need_w = state.surface->w, need_h = state.surface->h;
    if (target->w < need_w || target->h < need_h) return false;
    convert_framebuffer(state.framebuffer, state.display.width, state.display.height,
                        state.double_size, state.window_colours.data(),
                        static_cast<uint32_t*>(target->pixels),
                        static_cast<size_t>(target->pitch) / 4);
    return true;
}

void show_surface(bool from_framebuffer) {
    if (!state.window || !state.surface) return;
    SDL_Surface* target = SDL_GetWindowSurface(state.window);
    if (!target) return;
    if (!(from_framebuffer && convert_into_window(target))) {
        if (from_framebuffer && state.double_size)
            double_size_copy(state.framebuffer, state.display.width, state.display.height,
                             state.surface_pixels.data());
        SDL_BlitSurface(state.surface, nullptr, target, nullptr);
    }
    SDL_UpdateWindowSurface(state.window);
}

} // namespace

void repaint_display() {
    // Once a frame has been shown, the surface's picture is the framebuffer's (2 x 2 at
    // double size), so a repaint converts the framebuffer again.
    show_surface(state.presented);
}

void present_framebuffer() {
    if (!state.initialised) return;
    state.presented = true;
    show_surface(true);
}

void close_window() {
    if (state.window) {
        SDL_DestroyWindow(state.window);
        state.window = nullptr;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void release_display() {
    state.initialised = false;
    if (!state.direct && state.framebuffer) zelfree(state.framebuffer);
    state.framebuffer = nullptr;
    if (state.surface) SDL_FreeSurface(state.surface);
    state.surface = nullptr;
    state.surface_pixels = std::vector<uint8_t>();
    if (state.window) SDL_DestroyWindow(state.window);
    state.window = nullptr;
    state.window_format = 0;
    state.presented = false;
}
