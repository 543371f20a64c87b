/*
 * Keeps trace text in a buffer and shows it in a window with two scroll bars painted by hand.
 * Written text, keys and mouse events change only the buffer and its scroll position and set the
 * dirty flag; refresh_trace_window later paints everything at once if the flag is set. One global
 * pointer owns the window, and the entry points cope with its absence, since the user may close it
 * at any time.
 */
#include "display/trace.h"

#include "base/trace_format.h"
#include "display/keys.h"
#include "display/scroll_bar.h"
#include "display/sdl_video.h"
#include "display/trace_buffer.h"
#include "display/trace_window_sdl.h"
#include "display/virtual_keys.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// Lives from create_trace_window until the window is closed or destroyed.
struct TraceWindow {
    // Besides the text it holds the scroll position, the character size and the client area, which
    // painting and mouse handling share.
    TraceBuffer buffer;
    SDL_Window* window = nullptr;
    TTF_Font* font = nullptr;
    std::array<SDL_Surface*, 256> glyphs{}; // each character drawn once, in the window's format
    // The pixel format of the cached glyphs; when the target's differs, glyph() drops them all.
    Uint32 glyph_format = 0;
    // Starts true so that the first refresh paints.
    bool dirty = true;
    enum class Drag { none, vertical, horizontal } drag = Drag::none;
    int drag_offset = 0; // pointer offset into the thumb when the drag began

    // The surface paint() draws on belongs to SDL's window and is not freed here.
    ~TraceWindow() {
        for (SDL_Surface* g : glyphs)
            if (g) SDL_FreeSurface(g);
        if (font) TTF_CloseFont(font);
        if (window) SDL_DestroyWindow(window);
    }
};

namespace {

constexpr int BAR = 16;     // breadth of the scroll bars
constexpr int TAB_STOP = 8; // default tab stops, in characters
constexpr int TRACE_FONT_SIZE = 11;
const SDL_Color TEXT_COLOUR{0, 0, 0, 255};
const SDL_Color BACKGROUND{255, 255, 255, 255};

std::unique_ptr<TraceWindow> the_trace_window;
// Borrowed, never owned: destroy_trace_window clears it before the object goes.
TraceWindow* last_written = nullptr;
void update_client_size(TraceWindow& tw) {
    int w = 0, h = 0;
    if (tw.window) SDL_GetWindowSize(tw.window, &w, &h);
    // The strips right and below are left to the bars; a window narrower than a bar gives 0, not a
    // negative size.
    tw.buffer.client_width = std::max(0, w - BAR);
    tw.buffer.client_height = std::max(0, h - BAR);
}

// Built afresh from the buffer at each use, so painting, hit tests and drags agree on the current
// position.
ScrollBar vertical_bar(const TraceWindow& tw) {
    const TraceBuffer& b = tw.buffer;
    return {b.client_height, BAR, b.vertical_max(), b.page(), b.top};
}

ScrollBar horizontal_bar(const TraceWindow& tw) {
    const TraceBuffer& b = tw.buffer;
    return {b.client_width, BAR, b.horizontal_max(), b.columns(), b.left};
}

// Painting --------------------------------------------------------------------------------

SDL_Surface* glyph(TraceWindow& tw, unsigned char c, const SDL_PixelFormat* format) {
    // The returned surface stays the cache's, and is null when there is no font or the character
    // could not be rendered.
    if (tw.glyph_format != format->format) {
        for (SDL_Surface*& g : tw.glyphs)
            if (g) SDL_FreeSurface(g), g = nullptr;
        tw.glyph_format = format->format;
    }
    if (!tw.glyphs[c] && tw.font) {
        // Trace text is bytes; each byte is taken as the Latin-1 character of that value.
        SDL_Surface* g = TTF_RenderGlyph_Shaded(tw.font, c, TEXT_COLOUR, BACKGROUND);
        if (g) {
            // Converted once to the target's format, so that later blits need no conversion.
            tw.glyphs[c] = SDL_ConvertSurface(g, format, 0);
            SDL_FreeSurface(g);
        }
    }
    return tw.glyphs[c];
}

void paint_text(TraceWindow& tw, SDL_Surface* target) {
    const TraceBuffer& b = tw.buffer;
    SDL_Rect client{0, 0, b.client_width, b.client_height};
    SDL_SetClipRect(target, &client);
    SDL_FillRect(target, &client,
                 SDL_MapRGB(target->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));
    if (b.line_height > 0 && b.char_width > 0) {
        // Half a character of margin, then left whole columns shifted out: with 8-pixel characters
        // and left 3, x0 is -20 and column 3 lands at x 4.
        const int x0 = b.char_width / 2 - b.left * b.char_width;
        for (int32_t n = b.top; n < b.count; ++n) {
            int y = 1 + (n - b.top) * b.line_height;
            if (y >= b.client_height) break;
            int column = 0;
            for (unsigned char c : b.line(n)) {
                if (c == '\t') {
                    // On to the next multiple of 8: column 3 goes to 8, and column 8 to 16.
                    column = (column / TAB_STOP + 1) * TAB_STOP;
                    continue;
                }
                // The column advances before the tests below, so a control character or one off to
                // the left still takes up its cell.
                int x = x0 + column++ * b.char_width;
                if (x >= b.client_width) break;
                if (x + b.char_width <= 0 || c < ' ') continue;
                if (SDL_Surface* g = glyph(tw, c, target->format)) {
                    // A new rectangle for each glyph, because SDL_BlitSurface writes the clipped
                    // result back into it.
                    SDL_Rect at{x, y, 0, 0};
                    SDL_BlitSurface(g, nullptr, target, &at);
                }
            }
        }
    }
    // The bars come next on this surface and lie outside the client area; a clip left in place
    // would hide them.
    SDL_SetClipRect(target, nullptr);
}

void fill(SDL_Surface* target, SDL_Rect r, Uint8 grey) {
    SDL_FillRect(target, &r, SDL_MapRGB(target->format, grey, grey, grey));
}

// A bar along x (horizontal) or y (vertical), starting at the window's corner `at`.
void paint_bar(SDL_Surface* target, const ScrollBar& bar, bool vertical, int across) {
    // Lets one body serve both directions: start and len run along the bar, across is where its
    // strip begins on the other axis.
    auto rect = [&](int start, int len) {
        return vertical ? SDL_Rect{across, start, BAR, len} : SDL_Rect{start, across, len, BAR};
    };
    fill(target, rect(0, bar.length), 235);
    fill(target, rect(0, BAR), 200);
    fill(target, rect(bar.length - BAR, BAR), 200);
    // Small arrow marks: a triangle of shrinking lines in each arrow box.
    for (int i = 0; i < 5; ++i) {
        // Line i is 2i + 1 pixels long, from 1 at the tip to 9 at the base, centred on pixel 8 of
        // the box; o2 mirrors o1 from the far end.
        int a = BAR / 2 - i, len = 2 * i + 1, o1 = 5 + i, o2 = bar.length - 6 - i;
        if (vertical) {
            fill(target, {across + a, o1, len, 1}, 60);
            fill(target, {across + a, o2, len, 1}, 60);
        } else {
            fill(target, {o1, across + a, 1, len}, 60);
            fill(target, {o2, across + a, 1, len}, 60);
        }
    }
    if (bar.max > 0) fill(target, rect(bar.thumb_start(), bar.thumb_length()), 160);
}

void paint(TraceWindow& tw) {
    // Cleared even when there is nothing to paint on, so that a missing window is not tried again
    // at every refresh.
    tw.dirty = false;
    if (!tw.window) return;
    // Fetched at each paint, since SDL invalidates the old surface when the window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(tw.window);
    if (!target) return;
    update_client_size(tw);
    paint_text(tw, target);
    paint_bar(target, vertical_bar(tw), true, tw.buffer.client_width);
    paint_bar(target, horizontal_bar(tw), false, tw.buffer.client_height);
    // The corner where the bars meet belongs to neither; mouse_down ignores clicks there too.
    fill(target, {tw.buffer.client_width, tw.buffer.client_height, BAR, BAR}, 235);
    SDL_UpdateWindowSurface(tw.window);
}

// Scroll-bar actions: line and page steps, and the thumb dragged to a position.
void bar_action(TraceWindow& tw, bool vertical, ScrollBar::Hit hit, int at) {
    TraceBuffer& b = tw.buffer;
    const int32_t page = vertical ? b.page() : b.columns();
    int32_t step = 0;
    switch (hit) {
    case ScrollBar::Hit::line_back:
        step = -1;
        break;
    case ScrollBar::Hit::line_forward:
        step = 1;
        break;
    case ScrollBar::Hit::page_back:
        step = -page;
        break;
    case ScrollBar::Hit::page_forward:
        step = page;
        break;
    case ScrollBar::Hit::thumb:
        tw.drag = vertical ? TraceWindow::Drag::vertical : TraceWindow::Drag::horizontal;
        // Remembers where the thumb was gripped so that it does not jump: pressed at 40 with the
        // thumb at 32 gives 8, and a pointer at 50 then puts its start at 42.
        tw.drag_offset = at - (vertical ? vertical_bar(tw) : horizontal_bar(tw)).thumb_start();
        return;
    case ScrollBar::Hit::none:
        return;
    }
    if (vertical ? b.scroll_lines(step) : b.scroll_columns(step)) tw.dirty = true;
}

void drag_to(TraceWindow& tw, int x, int y) {
    bool vertical = tw.drag == TraceWindow::Drag::vertical;
    ScrollBar bar = vertical ? vertical_bar(tw) : horizontal_bar(tw);
    int32_t target = bar.position_for((vertical ? y : x) - tw.drag_offset);
    TraceBuffer& b = tw.buffer;
    // The buffer scrolls by steps, so the wanted position is passed as its distance from the
    // current one.
    if (vertical ? b.scroll_lines(target - b.top) : b.scroll_columns(target - b.left))
        tw.dirty = true;
}

void mouse_down(TraceWindow& tw, int x, int y) {
    // The hit test needs the window's present size, which may have changed since the last paint.
    update_client_size(tw);
    const TraceBuffer& b = tw.buffer;
    if (x >= b.client_width && y < b.client_height)
        bar_action(tw, true, vertical_bar(tw).hit(y), y);
    else if (y >= b.client_height && x < b.client_width)
        bar_action(tw, false, horizontal_bar(tw).hit(x), x);
}

} // namespace

// Window life -------------------------------------------------------------------------------

void create_trace_window() {
    // Releases any earlier window first, so there is never more than one.
    destroy_trace_window();
    auto tw = std::make_unique<TraceWindow>();
    // Without a display the object is still made, and its buffer still takes text; only the
    // painting is skipped.
    if (sdl_video_ready()) {
        tw->window = SDL_CreateWindow("moxzel trace", 100, 100, 400, 200,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        tw->font = open_mono_font(TRACE_FONT_SIZE);
    }
    if (tw->font) {
        int advance = 0;
        // The font is fixed-width, so the advance of one letter serves for all. If it stays 0,
        // paint_text draws no characters.
        TTF_GlyphMetrics(tw->font, 'M', nullptr, nullptr, nullptr, nullptr, &advance);
        tw->buffer.char_width = advance;
        tw->buffer.line_height = TTF_FontLineSkip(tw->font);
    }
    update_client_size(*tw);
    the_trace_window = std::move(tw);
    last_written = the_trace_window.get();
    refresh_trace_window();
}

void destroy_trace_window() {
    // Compared before the reset, while the_trace_window still holds the pointer.
    if (last_written == the_trace_window.get()) last_written = nullptr;
    the_trace_window.reset();
}

TraceWindow* trace_window() {
    return the_trace_window.get();
}
const TraceBuffer* trace_buffer() {
    return the_trace_window ? &the_trace_window->buffer : nullptr;
}

void refresh_trace_window() {
    if (the_trace_window && the_trace_window->dirty) paint(*the_trace_window);
}

Uint32 trace_window_id() {
    // 0 stands for no window, as SDL gives no window that ID.
    return the_trace_window && the_trace_window->window ? SDL_GetWindowID(the_trace_window->window)
                                                        : 0;
}

void trace_window_event(const SDL_Event& e) {
    if (!the_trace_window) return;
    TraceWindow& tw = *the_trace_window;
    switch (e.type) {
    case SDL_KEYDOWN:
        // A held F5 switches once; its auto-repeats would flip tracing back and forth.
        if (e.key.repeat && e.key.keysym.sym == SDLK_F5) break;
        trace_window_key(virtual_key(e.key.keysym.sym));
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) mouse_down(tw, e.button.x, e.button.y);
        break;
    case SDL_MOUSEMOTION:
        // Once begun, a drag follows the pointer even off the bar, until a button is released.
        if (tw.drag != TraceWindow::Drag::none) drag_to(tw, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        tw.drag = TraceWindow::Drag::none;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            destroy_trace_window();
            // tw now refers to a destroyed object, so the dirty flag below must not be touched.
            return;
        }
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            update_client_size(tw);
            tw.buffer.clamp_positions();
        }
        // Every other window event asks for a repaint, as the contents may have been uncovered or
        // resized.
        tw.dirty = true;
        break;
    default:
        break;
    }
}

void trace_window_key(int key_code) {
    // Handled before the window check, so that F5 switches tracing even with no window open.
    if (key_code == vk::f5) {
        set_tracing_enabled(!tracing_enabled());
        return;
    }
    if (!the_trace_window) return;
    TraceWindow& tw = *the_trace_window;
    TraceBuffer& b = tw.buffer;
    bool moved = false;
    switch (key_code) {
    case vk::page_up:
        moved = b.scroll_lines(-b.page());
        break;
    case vk::page_down:
        moved = b.scroll_lines(b.page());
        break;
    case vk::up:
        moved = b.scroll_lines(-1);
        break;
    case vk::down:
        moved = b.scroll_lines(1);
        break;
    case vk::left:
        moved = b.scroll_columns(-1);
        break;
    case vk::right:
        moved = b.scroll_columns(1);
        break;
    default:
        break;
    }
    // A key that moves nothing, such as up on the first line, costs no repaint.
    if (moved) tw.dirty = true;
}

// Writing -----------------------------------------------------------------------------------

bool trace_window_sink(std::string_view text) {
    TraceWindow* tw = the_trace_window.get();
    if (!tw) return false;
    tw->buffer.append(text);
    // Painting waits for the next refresh, so a burst of lines costs one paint.
    tw->dirty = true;
    last_written = tw;
    return true;
}

int trace_append(TraceWindow* window, const char* format, va_list args) {
    // There is only ever one trace window; the one named must still be it.
    TraceWindow* tw = window ? window : last_written;
    // The pointer is only compared, not followed, so one kept from a closed window yields 0.
    if (!tw || tw != the_trace_window.get()) return 0;
    return trace_vprintf(format, args);
}

void post_trace_text(const char* text) {
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e{};
        e.type = trace_text_event_type();
        // A copy, because the caller's text may be gone when the event is handled. Once queued,
        // the string belongs to whoever takes the event, who must delete it.
        e.user.data1 = new std::string(text);
        // SDL returns 0 for a filtered event and a negative value for an error; either way the
        // copy is still ours to delete, and the text is printed directly.
        if (SDL_PushEvent(&e) > 0) return;
        delete static_cast<std::string*>(e.user.data1);
    }
    // Passed as an argument, so that percent signs in the text are not read as formats.
    trace_printf("%s", text);
}
