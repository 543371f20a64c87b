// status_view: the status on the 3D window: the band over the view, the fetch note in its
// corner, the loading screen while there is nothing to draw, and the window title.
#pragma once

#include <string>

struct Display;
struct Status;
struct Universe;

// "Loading example.  Please wait..."; the home world's words for an empty name.
std::string loading_text_for(const std::string& world_name);

// The framebuffer the status is drawn into; set once at start-up.
void set_status_display(const Display& display);

// Called after the world is rendered (drawn: a world was drawn this frame) and before the
// frame is presented.
void show_status(const Status& status, const Universe* u, bool drawn, double now);
