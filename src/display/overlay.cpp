/*
 * Draws text over an 8-bit palette framebuffer: a band along the bottom, a note in the top right
 * corner, and a full loading screen. Each drawing takes a font size from the frame's height, wraps
 * the text to the frame's width, fills a background and then copies the ink of each line over it.
 * Opened fonts and rendered lines are kept in one shared state without a lock, so calls must not
 * overlap. Releasing that state closes the fonts, so it has to come before SDL_ttf is shut down; a
 * later drawing fills it again.
 */
#include "display/overlay.h"

#include "display/sdl_video.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr int PAD = 2;
// Rendered lines kept; the status changes a few times a second at most.
constexpr size_t MAX_CACHED_LINES = 64;

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using LineSurface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Lives from the first overlay until release_overlay.
struct OverlayState {
    std::map<int, TTF_Font*> fonts;                           // by point size
    std::map<std::pair<int, std::string>, LineSurface> lines; // by point size and text
};
OverlayState overlay;

TTF_Font* font_of(int point_size) {
    auto it = overlay.fonts.find(point_size);
    if (it != overlay.fonts.end()) return it->second;
    TTF_Font* font = sdl_video_ready() ? open_mono_font(point_size) : nullptr;
    // A null is stored too: a size that gave no font is not tried again until release_overlay
    // empties the map.
    overlay.fonts[point_size] = font;
    return font;
}

// An 8-bit picture of one line: pixel value 0 is background, anything else ink.
SDL_Surface* line_surface(const std::string& text, int point_size) {
    auto key = std::make_pair(point_size, text);
    auto it = overlay.lines.find(key);
    if (it != overlay.lines.end()) return it->second.get();
    TTF_Font* font = font_of(point_size);
    if (!font || text.empty()) return nullptr;
    // The whole cache goes at once, and with it the surfaces handed out earlier. A returned
    // pointer is therefore good only until the next call, which is why the callers blit each line
    // before asking for another.
    if (overlay.lines.size() >= MAX_CACHED_LINES) overlay.lines.clear();
    // Solid rendering gives the 8-bit surface blit_line reads. The white never reaches the frame,
    // as the ink's colour is chosen at the blit, so one cached line serves any colour.
    SDL_Surface* s = TTF_RenderText_Solid(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    overlay.lines[key] = LineSurface(s);
    return s;
}

int text_width(const std::string& text, int point_size) {
    TTF_Font* font = font_of(point_size);
    int w = 0, h = 0;
    if (!font || TTF_SizeText(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

int line_height(int point_size) {
    TTF_Font* font = font_of(point_size);
    return font ? TTF_FontLineSkip(font) : 0;
}

// Each channel runs from 0 to 5. Yellow (5, 5, 0) reads cell (5 * 6 + 5) * 6 + 0 = 210.
uint8_t cube_index(const FrameView& v, int r, int g, int b) {
    return static_cast<uint8_t>(v.cube_table[(r * 6 + g) * 6 + b]);
}

// x1 and y1 lie just outside the rectangle. Clipping matters for text taller than the frame, where
// the band's top is negative.
void fill_rect(const FrameView& v, int x0, int y0, int x1, int y1, uint8_t colour) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, v.width), y1 = std::min(y1, v.height);
    for (int y = y0; y < y1; ++y)
        std::fill(v.pixels + static_cast<size_t>(y) * v.width + x0,
                  v.pixels + static_cast<size_t>(y) * v.width + x1, colour);
}

// Copies a line's ink at (x, y), clipped to the framebuffer.
void blit_line(const FrameView& v, SDL_Surface* line, int x, int y, uint8_t colour) {
    if (!line) return;
    SDL_LockSurface(line);
    for (int row = 0; row < line->h; ++row) {
        int fy = y + row;
        if (fy < 0 || fy >= v.height) continue;
        // Rows are stepped by pitch, not w, since SDL may pad them.
        const uint8_t* src = static_cast<const uint8_t*>(line->pixels) + row * line->pitch;
        uint8_t* dst = v.pixels + static_cast<size_t>(fy) * v.width;
        for (int col = 0; col < line->w; ++col) {
            int fx = x + col;
            if (fx >= 0 && fx < v.width && src[col]) dst[fx] = colour;
        }
    }
    SDL_UnlockSurface(line);
}

bool usable(const FrameView& v) {
    return v.pixels && v.width > 0 && v.height > 0 && v.cube_table;
}

} // namespace

int overlay_point_size(int height) {
    // A height of 480 gives 24; 100 would give 5 and is raised to 8; 1200 would give 60 and is
    // held at 48.
    return std::clamp(height / 20, 8, 48);
}

// Fills each line greedily, breaking only at spaces. Leading spaces vanish, because an empty word
// leaves an empty line empty, while a double space inside a line is kept.
std::vector<std::string> wrap_overlay_text(std::string_view text, int width, int point_size) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    auto fits = [&](const std::string& s) { return text_width(s, point_size) <= width; };
    while (i < text.size()) {
        size_t space = text.find(' ', i);
        std::string word(text.substr(i, space == std::string_view::npos ? space : space - i));
        i = space == std::string_view::npos ? text.size() : space + 1;
        std::string candidate = line.empty() ? word : line + " " + word;
        if (fits(candidate)) {
            line = candidate;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word too long for a line of its own is cut where it must be; a line takes at
        // least one character, even one that does not fit, so that the cutting ends.
        while (!word.empty() && !fits(word)) {
            // SDL_ttf's Text calls take Latin-1, one byte a character, so a cut at any byte falls
            // between characters.
            size_t n = std::max<size_t>(word.size() - 1, 1);
            while (n > 1 && !fits(word.substr(0, n)))
                --n;
            lines.push_back(word.substr(0, n));
            word.erase(0, n);
        }
        // What is left of a cut word opens the next line, and later words may join it.
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void draw_status_band(const FrameView& v, std::string_view text) {
    if (!usable(v) || text.empty()) return;
    int size = overlay_point_size(v.height);
    int skip = line_height(size);
    if (skip <= 0) return;
    std::vector<std::string> lines = wrap_overlay_text(text, v.width - 2 * PAD, size);
    // With a height of 480, two lines and a skip of 28, top is 480 - 56 - 4 = 420.
    int top = v.height - static_cast<int>(lines.size()) * skip - 2 * PAD;
    fill_rect(v, 0, top, v.width, v.height, cube_index(v, 0, 0, 0));
    // A grey edge sets the band off from a dark view.
    fill_rect(v, 0, top, v.width, top + 1, cube_index(v, 2, 2, 2));
    for (size_t i = 0; i < lines.size(); ++i)
        blit_line(v, line_surface(lines[i], size), PAD, top + PAD + static_cast<int>(i) * skip,
                  cube_index(v, 5, 5, 5));
}

void draw_corner_note(const FrameView& v, std::string_view text) {
    if (!usable(v) || text.empty()) return;
    int size = overlay_point_size(v.height);
    int skip = line_height(size);
    if (skip <= 0) return;
    std::vector<std::string> lines = wrap_overlay_text(text, v.width - 2 * PAD, size);
    int widest = 0;
    for (const auto& l : lines)
        widest = std::max(widest, text_width(l, size));
    int left = v.width - widest - 2 * PAD;
    fill_rect(v, left, 0, v.width, static_cast<int>(lines.size()) * skip + 2 * PAD,
              cube_index(v, 0, 0, 0));
    for (size_t i = 0; i < lines.size(); ++i)
        blit_line(v, line_surface(lines[i], size), left + PAD, PAD + static_cast<int>(i) * skip,
                  cube_index(v, 5, 5, 0));
}

void draw_loading_screen(const FrameView& v, std::string_view text) {
    if (!usable(v)) return;
    // Cleared before the font is looked up, so the old picture goes even when no text can be
    // drawn.
    fill_rect(v, 0, 0, v.width, v.height, cube_index(v, 0, 0, 0));
    int size = overlay_point_size(v.height);
    int skip = line_height(size);
    if (skip <= 0) return;
    std::vector<std::string> lines = wrap_overlay_text(text, v.width - 2 * PAD, size);
    for (size_t i = 0; i < lines.size(); ++i)
        blit_line(v, line_surface(lines[i], size), PAD, PAD + static_cast<int>(i) * skip,
                  cube_index(v, 5, 0, 0));
}

void release_overlay() {
    overlay.lines.clear();
    for (auto& [size, font] : overlay.fonts)
        if (font) TTF_CloseFont(font);
    overlay.fonts.clear();
}
