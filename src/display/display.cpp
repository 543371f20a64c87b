#include "display/display.h"

#include "base/fatal.h"
#include "display/display_sdl.h"
#include "display/overlay.h"
#include "display/presenter.h"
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
    Display display;
    std::array<uint32_t, CUBE_SIZE> cube_table{};
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    // The surface's memory and the framebuffer, owned here so that rows are exactly the
    // surface's width apart: SDL pads 8-bit rows to four bytes, which would skew the
    // renderer's rows. Double size is the presenter's scaling, so it is always W x H.
    std::vector<uint8_t> surface_pixels;
    std::string title = "moxzel";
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
void draw_loading_text(const std::string& words) {
    std::memset(state.surface_pixels.data(), 0, state.surface_pixels.size());
    TTF_Font* font = open_mono_font(13);
    if (!font) return;
    SDL_Surface* text = TTF_RenderText_Solid(font, words.c_str(), SDL_Color{255, 0, 0, 255});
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

const Display& create_display(int width, int height, bool double_size,
                              const std::string& loading_text) {
    if (state.initialised) return state.display;
    set_fatal_hooks({release_display, show_fatal_box});

    // The title bar belongs to the window manager here, so the window is the frame's size
    // (twice that at double size); any other size shows the frame at a whole-number scale.
    const int ww = double_size ? 2 * width : width, wh = double_size ? 2 * height : height;
    if (sdl_video_ready())
        state.window = SDL_CreateWindow("moxzel", SDL_WINDOWPOS_UNDEFINED, 0, ww, wh,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!state.window) fatal_error("Can't create moxzel window");
    SDL_SetWindowMinimumSize(state.window, width, height);
    open_presenter(state.window, width, height);

    state.cube_table = identity_cube_table();
    state.surface_pixels.assign(static_cast<size_t>(width) * height, 0);
    state.surface = SDL_CreateRGBSurfaceWithFormatFrom(state.surface_pixels.data(), width, height,
                                                       8, width, SDL_PIXELFORMAT_INDEX8);
    if (state.surface) {
        set_surface_palette(state.surface);
        // A straight copy: no blending or colour key between the surface and the window.
        SDL_SetSurfaceBlendMode(state.surface, SDL_BLENDMODE_NONE);
    } else {
        trace_printf("Can't create the 8-bit surface: %s\n", SDL_GetError());
    }

    if (state.surface) draw_loading_text(loading_text);
    present_frame(state.surface_pixels.data());

    state.display = {width, height, CUBE_LEVELS, state.cube_table.data()};
    state.initialised = true;
    return state.display;
}

uint8_t* display_pixels() {
    return state.initialised ? state.surface_pixels.data() : nullptr;
}

SDL_Window* display_window() {
    return state.window;
}
SDL_Surface* display_surface() {
    return state.surface;
}

void repaint_display() {
    if (state.window) repaint_frame();
}

void present_framebuffer() {
    if (state.initialised && state.window) present_frame(state.surface_pixels.data());
}

bool set_display_vsync(bool on) {
    return state.window && set_presenter_vsync(on);
}

void close_window() {
    if (state.window) {
        close_presenter();
        SDL_DestroyWindow(state.window);
        state.window = nullptr;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void set_window_status(const std::string& words) {
    std::string title = words.empty() ? "moxzel" : "moxzel - " + words;
    if (title == state.title) return;
    state.title = title;
    if (state.window) SDL_SetWindowTitle(state.window, title.c_str());
}

std::string window_title() {
    return state.title;
}

void release_display() {
    release_overlay();
    state.initialised = false;
    close_presenter();
    if (state.surface) SDL_FreeSurface(state.surface);
    state.surface = nullptr;
    state.surface_pixels = std::vector<uint8_t>();
    if (state.window) SDL_DestroyWindow(state.window);
    state.window = nullptr;
    state.title = "moxzel";
}
