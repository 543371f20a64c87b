#include "shell/status_view.h"

#include "display/display.h"
#include "display/overlay.h"
#include "net/fetch_progress.h"
#include "net/loadurl.h"
#include "shell/status.h"
#include "world/universe.h"
#include "world/world.h"

namespace {

// Lives for the process: the display's framebuffer does not move.
const Display* status_display = nullptr;

FrameView frame_view() {
    FrameView v;
    if (!status_display) return v;
    v.pixels = display_pixels();
    v.width = status_display->width;
    v.height = status_display->height;
    v.cube_table = status_display->cube_table;
    return v;
}

} // namespace

std::string loading_text_for(const std::string& world_name) {
    if (world_name.empty() || world_name == "home") return LOADING_TEXT;
    return "Loading " + world_name + ".  Please wait...";
}

void set_status_display(const Display& display) {
    status_display = &display;
}

void show_status(const Status& status, const Universe* u, bool drawn, double now) {
    std::string words = status_text(status, u, now);
    set_window_status(words);
    FrameView view = frame_view();
    if (!view.pixels) return;
    if (!drawn) {
        // Nothing was rendered: the framebuffer would show the last frame of some other
        // world, or the loading words of the start.
        const World* awaited = u->pending_world ? u->pending_world : u->current;
        draw_loading_screen(view, loading_text_for(awaited ? awaited->name : ""));
    }
    draw_status_band(view, words);
    MirrorProgress fetches = fetch_progress(0);
    if (fetches.running > 0) fetches = fetch_progress(loadurl_running_bytes());
    draw_corner_note(view, fetch_progress_text(fetches, now));
}
