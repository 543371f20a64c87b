#include "display/presenter.h"

#include "base/trace.h"
#include "display/double_size.h"
#include "display/draw_frame.h"
#include "display/scale.h"
#include "image/colour_cube.h"

#include <array>
#include <cstring>

namespace {

// Lives from open_presenter to close_presenter.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr; // null when frames go straight into the window surface
    SDL_Texture* texture = nullptr;
    int texture_factor = 0;         // the texture holds the frame at 1 or 2 times its size
    bool direct = false;            // drawing straight into the window surface
    SDL_Surface* surface = nullptr; // the window surface last drawn into, bars and all
    int surface_w = 0, surface_h = 0;
    const uint8_t* pixels = nullptr; // the frame last presented: the display's framebuffer
    int width = 0, height = 0;
    int scale = 0; // the last scale traced
    bool vsync = false;
    std::array<uint32_t, 256> colours{}; // the colour table as the texture's XRGB8888 pixels
    std::array<uint32_t, 256> surface_colours{};       // and as the window surface's pixels
    uint32_t surface_format = SDL_PIXELFORMAT_UNKNOWN; // the format surface_colours are in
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
    if (presenter.direct)
        SDL_GetWindowSizeInPixels(presenter.window, &o.w, &o.h);
    else if (SDL_GetRendererOutputSize(presenter.renderer, &o.w, &o.h) != 0)
        return o;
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

// A GL that runs on the CPU: Mesa's llvmpipe and softpipe, as under Xvfb or without a GPU
// driver.
bool gl_runs_on_cpu(const SDL_RendererInfo& info) {
    if (std::strstr(info.name, "opengl") == nullptr) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name =
        get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                    std::strstr(name, "Software Rasterizer"));
}

// The renderer SDL picks, when it draws on a GPU. A renderer on the CPU would only copy the
// converted frame once more on its way to the window surface: frames go straight there.
SDL_Renderer* gpu_renderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_RendererInfo info{};
    if (renderer && (SDL_GetRendererInfo(renderer, &info) != 0 ||
                     (info.flags & SDL_RENDERER_SOFTWARE) || gl_runs_on_cpu(info))) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    return renderer;
}

// The window surface when its pixels are 32 bits, as the conversion writes them.
SDL_Surface* window_surface() {
    SDL_Surface* s = SDL_GetWindowSurface(presenter.window);
    if (!s || s->format->BytesPerPixel != 4 || s->pitch % 4 != 0 || SDL_MUSTLOCK(s)) return nullptr;
    if (s->format->format != presenter.surface_format) {
        auto table = surface_colour_table();
        for (size_t i = 0; i < presenter.surface_colours.size(); ++i)
            presenter.surface_colours[i] =
                SDL_MapRGB(s->format, table[i].r, table[i].g, table[i].b);
        presenter.surface_format = s->format->format;
    }
    return s;
}

// Draws the last frame into the window surface and shows it. A new or resized surface, or a
// repaint, gets its bars and is shown whole; otherwise only the frame changed.
void show_in_surface(bool whole) {
    SDL_Surface* s = window_surface();
    if (!s || !presenter.pixels) return;
    whole = whole || s != presenter.surface || s->w != presenter.surface_w ||
            s->h != presenter.surface_h;
    const FramePlace p = frame_place(s->w, s->h, presenter.width, presenter.height);
    const WindowPixels window{static_cast<uint32_t*>(s->pixels), static_cast<size_t>(s->pitch) / 4,
                              s->w, s->h};
    draw_frame(presenter.pixels, presenter.width, p, presenter.surface_colours.data(), window,
               whole ? std::optional(SDL_MapRGB(s->format, 0, 0, 0)) : std::nullopt);
    const SDL_Rect frame{p.x, p.y, p.scale * p.width, p.scale * p.height};
    const SDL_Rect all{0, 0, s->w, s->h};
    SDL_UpdateWindowSurfaceRects(presenter.window, whole ? &all : &frame, 1);
    presenter.surface = s;
    presenter.surface_w = s->w;
    presenter.surface_h = s->h;
}

} // namespace

bool open_presenter(SDL_Window* window, int width, int height) {
    close_presenter();
    presenter.window = window;
    presenter.width = width;
    presenter.height = height;
    // Whole pixels only: a frame stretched by 1.5 would show rows and columns of two sizes.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    presenter.renderer = gpu_renderer(window);
    presenter.direct = !presenter.renderer && window_surface();
    // A window surface of another depth: SDL's own renderer converts for it.
    if (!presenter.renderer && !presenter.direct)
        presenter.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!presenter.direct && (!presenter.renderer || !make_texture(1))) {
        trace_printf("Can't draw in the moxzel window: %s\n", SDL_GetError());
        close_presenter();
        return false;
    }
    if (presenter.renderer) {
        SDL_RenderSetLogicalSize(presenter.renderer, width, height);
        SDL_RenderSetIntegerScale(presenter.renderer, SDL_TRUE);
    }
    fill_colours();
    return true;
}

void close_presenter() {
    if (presenter.texture) SDL_DestroyTexture(presenter.texture);
    if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
    presenter = Presenter{};
}

void present_frame(const uint8_t* pixels) {
    presenter.pixels = pixels;
    if (presenter.direct) {
        show_in_surface(false);
        return;
    }
    if (!presenter.texture) return;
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
    if (!presenter.direct && !presenter.texture) return;
    const Output o = output();
    trace_scale(o);
    if (presenter.direct) {
        show_in_surface(true);
        return;
    }
    if (presenter.pixels && texture_factor(o) != presenter.texture_factor)
        present_frame(presenter.pixels);
    else
        show(o);
}

bool set_presenter_vsync(bool on) {
    if (presenter.direct) {
        // Nothing there waits for the refresh: the frame cap alone paces the frames.
        trace_printf("3D window: drawn straight into the window surface, vsync off\n");
        return false;
    }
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
