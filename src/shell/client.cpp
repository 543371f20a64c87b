#include "shell/client.h"

#include "base/clock.h"
#include "base/fatal.h"
#include "display/display.h"
#include "display/events.h"
#include "display/trace.h"
#include "image/texture.h"
#include "net/gprot.h"
#include "net/loadurl.h"
#include "net/moxgp.h"
#include "net/oc_data.h"
#include "objects/frame_steps.h"
#include "objects/object.h"
#include "render/view.h"
#include "rooms/doors.h"
#include "rooms/world_setup.h"
#include "shell/frame_cap.h"
#include "shell/input.h"
#include "shell/options.h"
#include "shell/screenshot.h"
#include "shell/signals.h"
#include "shell/status.h"
#include "shell/status_view.h"
#include "world/installation.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

Universe* the_universe = nullptr;
View* the_view = nullptr;
std::string start_world_name;
fixed start_x = 0, start_y = 0;
double input_interval = 0.1;
int32_t frame_count = 0;
double frame_time = 0;
double frame_span_start = -1;

namespace {

// Step 4 of the frame: the typed command letters, in the order typed. obj is empty while no
// world is current (a -c start waiting for its first room).
void run_command_letters(const Input& input, Object* obj) {
    for (int i = 0; i < input.count; ++i) {
        switch (input.letters[i]) {
        case 'd':
            disconnect_everything(the_universe);
            break;
        case 'q':
            disconnect_all(the_universe);
            close_window();
            break;
        case 'x':
            if (obj) trace_position(obj->x, obj->y, obj->z, obj->facing);
            break;
        case 'n':
            next_world(the_universe);
            break;
        case 'p':
            previous_world(the_universe);
            break;
        default:
            break; // other letters and the digits do nothing
        }
    }
}

// Steps 5 and 6: the push on the controlled object and its report to W's server.
void apply_movement(const Input& input, World* w, Object* obj) {
    ObjectPush push = apply_input_to_object(obj, input.forward, input.side, input.turn);
    if (push.fx != 0 || push.fy != 0 || push.fz != 0)
        send_force_report(w, 5, obj, push.fx, push.fy, push.fz, 0);
    if (push.torque != 0) send_torque_report(w, 5, obj, push.torque, 0, 0, 0);
}

} // namespace

void trace_position(double x, double y, double z, double facing) {
    // The trace prints no floating point, so the lines are formatted here first.
    char line[256];
    std::snprintf(line, sizeof line, "avatar position (x,y,z) = (%3.2f, %3.2f, %3.2f)\n", x, y, z);
    trace_printf("%s", line);
    std::snprintf(line, sizeof line, "avatar facing = %3.2f\n", facing);
    trace_printf("%s", line);
}

void count_frame(double seconds, double now) {
    if (frame_span_start < 0) frame_span_start = now - seconds;
    ++frame_count;
    frame_time += seconds;
    if (now - frame_span_start >= FPS_LINE_SECONDS && frame_time > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "fps = %3.2f\n", frame_count / frame_time);
        trace_printf("%s", line);
        frame_count = 0;
        frame_time = 0;
        frame_span_start = now;
    }
}

void client_frame() {
    double t0 = clock_seconds();
    const Input& input = read_input();
    // Every step uses the world current when the frame began; a -c start has none until
    // its first room arrives, and then only the commands, physics and network run.
    World* w = the_universe->current;
    Object* obj = nullptr;
    if (w) {
        obj = get_controlled_object(w);
        if (!obj) fatal_error("No controlled object");
    }
    run_command_letters(input, obj);
    if (w) apply_movement(input, w, obj);
    advance_worlds(the_universe);
    libwww_check();
    status_tick(client_status(), the_universe, t0);
    bool drawn = false;
    if (w) {
        view_from_viewpoint(w, the_view);
        if (!w->empty) render_world(*w, *the_view);
        drawn = !w->empty;
    }
    show_status(client_status(), the_universe, drawn, clock_seconds());
    present_framebuffer();
    refresh_trace_window();
    double t1 = clock_seconds();
    count_frame(t1 - t0, t1);
}

int client_options(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "moxzel";
    OptionsResult parsed = parse_client_options(argc, argv);
    if (parsed.error) {
        trace_printf("%s: %s\n", program, parsed.error->c_str());
        std::fprintf(stderr, "%s: %s\n", program, parsed.error->c_str());
        usage(program);
    }
    const ClientOptions& o = parsed.options;
    start_world_name = o.start_world_name;
    input_interval = o.input_interval;
    set_frame_cap(o.frame_cap);

    const Display& display =
        create_display(o.width, o.height, o.double_size, loading_text_for(o.start_world_name));
    set_display_vsync(o.frame_cap > 0);
    set_status_display(display);
    set_texture_colour_cube(display.cube_levels, display.cube_table);
    set_screenshot_framebuffer(render_init(o.width, o.height, display_pixels()));
    the_view = new_view(102943).release(); // lives for the process
    if (!installation_directory()) std::exit(1);
    install_world_hooks();
    world_hooks().init_loads = loadurl_init;
    the_universe = new_universe(o.config_name);
    if (!the_universe) std::exit(1);
    the_universe->started_by_name = !start_world_name.empty();
    network_init(the_universe->home_path);
    gprot_init();
    return 1;
}

// Start-up step 4: the home world, read from "home" in the home path, with its avatar at the
// start position. A session begun elsewhere reads it only when a door home or n and p need
// it; it must not end then because the file is missing.
World* load_home_world(bool make_current) {
    std::string path = the_universe->home_path + "/home";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (make_current) fatal_error("Couldn't open home world %s.  Exiting.", path.c_str());
        trace_printf("Couldn't open home world %s\n", path.c_str());
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    World* home = read_world(path, text.str(), the_universe->home_path, "home", the_universe);
    if (!home) {
        if (make_current) fatal_error("Couldn't load %s.  Exiting.", path.c_str());
        trace_printf("Couldn't load %s\n", path.c_str());
        return nullptr;
    }
    home->empty = false;
    home->remote = false;
    if (make_current)
        attach_world(the_universe, home);
    else
        add_world(the_universe, home);
    start_x = home->start.x;
    start_y = home->start.y;
    object_set_position(get_controlled_object(home), from_fixed(start_x), from_fixed(start_y), 0);
    return home;
}

int client_init(int argc, char** argv) {
    // Before any window: help needs no display.
    if (parse_client_options(argc, argv).help) print_help(argc > 0 ? argv[0] : "moxzel");
    install_quit_signals();
    install_display_lost_handler();
    create_trace_window();
    set_trace_sink(trace_window_sink);
    set_key_handlers(KeyHandlers{window_key_down, window_key_up});
    client_options(argc, argv);
    install_status_events(the_universe, clock_seconds);
    // The path of a screenshot shows over the view for a while (the trace has it already).
    set_screenshot_listener([](const std::string& path) {
        Status& status = client_status();
        status.notice = "saved " + path;
        status.notice_until = clock_seconds() + 5;
    });
    if (!start_world_name.empty()) {
        // A world missing from the list would leave nothing to show, ever: say so and stop.
        if (!find_world(the_universe, start_world_name)) {
            trace_printf("No world named '%s' in the world list.\n", start_world_name.c_str());
            std::fprintf(stderr, "moxzel: no world named '%s' in the world list\n",
                         start_world_name.c_str());
            std::exit(1);
        }
        // The home world is read when it is first needed: the world is entered when its
        // room 1 arrives.
        the_universe->home_loader = [](Universe*) { return load_home_world(false); };
        travel_to_world(start_world_name, the_universe);
    } else {
        load_home_world(true);
    }
    return 1;
}

void client_cleanup() {
    libwww_cleanup();
    release_display();
}

int client_main(int argc, char** argv) {
    if (!client_init(argc, argv)) return 0;
    // A frame runs whenever no event is waiting and the frame cap (-f) allows one; until it
    // does, the loop sleeps instead of spinning.
    while (true) {
        WindowEvent e = quit_requested() ? WindowEvent::quit : dispatch_window_event();
        if (e == WindowEvent::quit) {
            // As the q command, also for a closed window: every world is told, a network
            // poll sends the goodbyes and releases the connections, and the loop ends.
            disconnect_all(the_universe);
            libwww_check();
            break;
        }
        if (e != WindowEvent::none) continue;
        if (take_frame_slot())
            client_frame();
        else
            wait_for_frame_slot();
    }
    client_cleanup();
    return 0;
}
