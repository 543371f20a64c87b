#include "display/presenter.h"

#include "base/trace.h"
#include "display/double_size.h"
#include "display/scale.h"
#include "image/colour_cube.h"

#include <array>
#include <cstring>

namespace {

// Lives from open_presenter to close_presenter.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_factor = 0;          // the texture holds the frame at 1 or 2 times its size
    const uint8_t* pixels = nullptr; // the frame last presented: the display's framebuffer
    int width = 0, height = 0;
    int scale = 0; // the last scale traced
    bool vsync = false;
    std::array<uint32_t, 256> colours{}; // the colour table as the texture's XRGB8888 pixels
};

Presenter presenter;

void fill_colours() {
    auto table = surface_colour_table();
    for (size_t i = 0; i < presenter.colours.size(); ++i)
        presenter.colours[i] = static_cast<uint32_t>(table[i].r) << 16 |
                               static_cast<uint32_t>(table[i].g) << 8 | table[i].b;
}

struct Output {
    int w = 0, h = 0, scale = 1;
};

Output output() {
    Output o;
    if (SDL_GetRendererOutputSize(presenter.renderer, &o.w, &o.h) == 0)
        o.scale = frame_scale(o.w, o.h, presenter.width, presenter.height);
    return o;
}

// Bars of black beside or around the frame, when the window is not a whole multiple of it.
bool has_bars(const Output& o) {
    return o.w != o.scale * presenter.width || o.h != o.scale * presenter.height;
}

// At twice the size (-b) the texture holds the frame's 2 x 2 copy, which the conversion makes
// in the same pass: a renderer that scales on the CPU then copies it unstretched, at a third
// of the cost of stretching. Other scales stretch the frame itself.
int texture_factor(const Output& o) {
    return o.scale == 2 ? 2 : 1;
}

bool make_texture(int factor) {
    if (presenter.texture) SDL_DestroyTexture(presenter.texture);
    presenter.texture =
        SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                          factor * presenter.width, factor * presenter.height);
    presenter.texture_factor = presenter.texture ? factor : 0;
    if (!presenter.texture) return false;
    // The frame is opaque: a straight copy, never a blend.
    SDL_SetTextureBlendMode(presenter.texture, SDL_BLENDMODE_NONE);
    return true;
}

// The whole window: black, and the texture over the logical area SDL chose. Without bars the
// frame covers every pixel, and the clear would only double the work of a present.
void show(const Output& o) {
    if (has_bars(o)) {
        SDL_SetRenderDrawColor(presenter.renderer, 0, 0, 0, 255);
        SDL_RenderClear(presenter.renderer);
    }
    SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
    SDL_RenderPresent(presenter.renderer);
}

// A size change is worth one line: it tells the user why the picture did or did not grow.
void trace_scale(const Output& o) {
    if (o.scale == presenter.scale) return;
    if (presenter.scale != 0)
        trace_printf("window %d x %d: the view is shown %d times its size\n", o.w, o.h, o.scale);
    presenter.scale = o.scale;
}

// A GL that runs on the CPU (Mesa's llvmpipe and softpipe, as under Xvfb or without a GPU
// driver) draws the scaled frame at about three times the cost of SDL's own software renderer.
bool gl_runs_on_cpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strstr(info.name, "opengl") == nullptr)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name =
        get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                    std::strstr(name, "Software Rasterizer"));
}

SDL_Renderer* create_renderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer && gl_runs_on_cpu(renderer)) {
        SDL_DestroyRenderer(renderer);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    return renderer;
}

} // namespace

bool open_presenter(SDL_Window* window, int width, int height) {
    close_presenter();
    presenter.window = window;
    presenter.width = width;
    presenter.height = height;
    // Whole pixels only: a frame stretched by 1.5 would show rows and columns of two sizes.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    presenter.renderer = create_renderer(window);
    if (!presenter.renderer || !make_texture(1)) {
        trace_printf("Can't draw in the moxzel window: %s\n", SDL_GetError());
        close_presenter();
        return false;
    }
    SDL_RenderSetLogicalSize(presenter.renderer, width, height);
    SDL_RenderSetIntegerScale(presenter.renderer, SDL_TRUE);
    fill_colours();
    return true;
}

void close_presenter() {
    if (presenter.texture) SDL_DestroyTexture(presenter.texture);
    if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
    presenter = Presenter{};
}

void present_frame(const uint8_t* pixels) {
    if (!presenter.texture) return;
    presenter.pixels = pixels;
    const Output o = output();
    const int factor = texture_factor(o);
    if (factor != presenter.texture_factor && !make_texture(factor)) return;
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(presenter.texture, nullptr, &out, &pitch) != 0) return;
    convert_framebuffer(pixels, presenter.width, presenter.height, factor == 2,
                        presenter.colours.data(), static_cast<uint32_t*>(out),
                        static_cast<size_t>(pitch) / 4);
    SDL_UnlockTexture(presenter.texture);
    show(o);
}

void repaint_frame() {
    if (!presenter.texture) return;
    const Output o = output();
    trace_scale(o);
    if (presenter.pixels && texture_factor(o) != presenter.texture_factor)
        present_frame(presenter.pixels);
    else
        show(o);
}

bool set_presenter_vsync(bool on) {
    if (!presenter.renderer) return false;
    presenter.vsync = SDL_RenderSetVSync(presenter.renderer, on ? 1 : 0) == 0 && on;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(presenter.renderer, &info) == 0)
        trace_printf("3D window: %s renderer, vsync %s\n", info.name,
                     presenter.vsync ? "on" : "off");
    return presenter.vsync;
}

void toggle_fullscreen() {
    if (!presenter.window) return;
    const bool full = SDL_GetWindowFlags(presenter.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(presenter.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        trace_printf("Can't switch fullscreen: %s\n", SDL_GetError());
    else
        trace_printf("3D window: %s\n", full ? "in a window" : "fullscreen");
}

SDL_Renderer* presenter_renderer() {
    return presenter.renderer;
}
