// overlay: words drawn into the framebuffer over the frame just rendered, before it is
// presented: the status line along the bottom, a note in the top right corner, and the
// loading screen shown while there is no world to draw. Drawn at the framebuffer's own
// resolution, so that double size shows them doubled like the view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A W x H framebuffer, rows W bytes apart, and the palette index of each colour-cube cell.
struct FrameView {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    const uint32_t* cube_table = nullptr;
};

// The text's font size for a framebuffer height: 10 points at 200 rows, more for taller views.
int overlay_point_size(int height);

// Cuts text into lines no wider than width pixels, at spaces where it can, measured in the
// overlay font; a word wider than a line is cut where it must be.
std::vector<std::string> wrap_overlay_text(std::string_view text, int width, int point_size);

// White words on a black band across the bottom, as many lines as they need.
void draw_status_band(const FrameView& view, std::string_view text);
// Yellow words on a black box in the top right corner.
void draw_corner_note(const FrameView& view, std::string_view text);
// The whole framebuffer black, the words in red at the top left.
void draw_loading_screen(const FrameView& view, std::string_view text);

// Fonts and rendered lines kept between frames; released at the end of the display.
void release_overlay();
