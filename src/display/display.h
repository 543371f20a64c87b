// display/: the SDL windows, framebuffer and palette, the trace window (a trace sink) and key
// translation. Includes only base/, image/ and display/; SDL lives here and in the entry.
// display: the 3D window, its 8-bit framebuffer and the colour-cube palette.
#pragma once

#include <cstdint>
#include <string>

// What create_display hands the rest of the client.
struct Display {
    int32_t width = 0;                    // framebuffer width W
    int32_t height = 0;                   // framebuffer height H
    int32_t cube_levels = 0;              // levels per colour channel: 6
    const uint32_t* cube_table = nullptr; // 216 entries: palette index of each cube cell
};

inline constexpr const char* LOADING_TEXT = "Loading home world.  Please wait...";

// Creates the window "moxzel" (2W x 2H when double size; resizable, the frame shown at the
// largest whole-number scale that fits), the palette and the surface, and shows the loading
// text. A second call returns the first Display unchanged.
const Display& create_display(int width, int height, bool double_size,
                              const std::string& loading_text = LOADING_TEXT);

// The framebuffer the renderer draws into: W x H bytes, rows exactly W bytes apart.
uint8_t* display_pixels();

// Shows the framebuffer's current contents, at double size when asked for.
void present_framebuffer();

// Presents in step with the display's refresh when on and the display offers it; true when
// presents now wait for the refresh.
bool set_display_vsync(bool on);

// Releases the framebuffer, the surface and the window; the display is no longer initialised.
void release_display();

// Asks the 3D window to close: it is destroyed and the quit message posted.
void close_window();

// The 3D window's title: "moxzel", or "moxzel - " and the words given. Set only on change.
void set_window_status(const std::string& words);
// The window's title as last set, for tests.
std::string window_title();
