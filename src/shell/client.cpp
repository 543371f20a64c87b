#include "shell/client.h"

#include "display/display.h"
#include "display/events.h"
#include "display/trace.h"
#include "shell/clock.h"
#include "shell/input.h"
#include "shell/installation.h"
#include "shell/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string start_world_name;
fixed start_x = 0, start_y = 0;
double input_interval = 0.1;
int32_t frame_count = 0;
double frame_time = 0;

namespace {

// Step 4 of the frame: the typed command letters, in the order typed.
void run_command_letters(const Input& input) {
    for (int i = 0; i < input.count; ++i) {
        switch (input.letters[i]) {
        case 'd':
            // disconnect_all(the_universe) joins here with the world list.
            break;
        case 'q':
            // disconnect_all(the_universe) joins here, before the window closes.
            close_window();
            break;
        case 'x':
            // trace_position(...) with the controlled object's position and facing joins
            // here with the objects.
            break;
        case 'n':
            // next_world(the_universe) joins here with the world list.
            break;
        case 'p':
            // previous_world(the_universe) joins here with the world list.
            break;
        default:
            break; // other letters and the digits do nothing
        }
    }
}

// Steps 5 and 6: the push on the controlled object and its report to the server.
void apply_movement(const Input& input) {
    // With the controlled object: m = movement_from_input(input, facing of obj);
    // object_apply_force(obj, m.fx, m.fy, m.fz); object_apply_torque(obj, m.torque);
    // then send_force_report / send_torque_report when they are not 0.
    (void)input;
}

// Step 7: object_update on every object of every world that holds geometry.
void advance_worlds() {}

// Step 8: the one non-blocking network poll, libwww_check().
void poll_network() {}

// Step 9: object_view(get_viewpoint_object(W), the_view).
void set_view() {}

// Step 10: render_world when W holds geometry; otherwise the framebuffer keeps its contents.
void render_current_world() {}

} // namespace

Movement movement_from_input(const Input& input, double facing) {
    double s = std::sin(facing), c = std::cos(facing);
    return {c * input.forward - s * input.side, s * input.forward + c * input.side, 0, input.turn};
}

void trace_position(double x, double y, double z, double facing) {
    // The trace prints no floating point, so the lines are formatted here first.
    char line[256];
    std::snprintf(line, sizeof line, "avatar position (x,y,z) = (%3.2f, %3.2f, %3.2f)\n", x, y, z);
    trace_printf("%s", line);
    std::snprintf(line, sizeof line, "avatar facing = %3.2f\n", facing);
    trace_printf("%s", line);
}

void count_frame(double seconds) {
    ++frame_count;
    frame_time += seconds;
    if (frame_count == 100) {
        char line[64];
        std::snprintf(line, sizeof line, "fps = %3.2f\n", frame_count / frame_time);
        trace_printf("%s", line);
        frame_count = 0;
        frame_time = 0;
    }
}

void client_frame() {
    double t0 = clock_seconds();
    const Input& input = read_input();
    // W = the_universe's current world and obj = get_controlled_object(W) join here;
    // no controlled object is fatal_error("No controlled object").
    run_command_letters(input);
    apply_movement(input);
    advance_worlds();
    poll_network();
    set_view();
    render_current_world();
    present_framebuffer();
    refresh_trace_window();
    count_frame(clock_seconds() - t0);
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

    create_display(o.width, o.height, o.double_size);
    // Joining here, in this order:
    // set_texture_colour_cube(display.cube_levels, display.cube_table);
    // render_init(o.width, o.height);
    // the_view = new_view(102943);
    // the_universe = new_universe(o.config_name); on failure std::exit(1). Until it joins,
    // the installation directory it reads from is checked here.
    if (!installation_directory()) std::exit(1);
    // network_init();
    // gprot_init();
    return 1;
}

int client_init(int argc, char** argv) {
    create_trace_window();
    client_options(argc, argv);
    if (!start_world_name.empty()) {
        // travel_to_world(start_world_name) joins here; the home world is not loaded.
    } else {
        // The home world ("%s/home" in the Universe's home path) is read here: a file that
        // cannot be opened is fatal "Couldn't open home world %s.  Exiting.", one that does
        // not read as a world fatal "Couldn't load %s.  Exiting."; it is attached as the
        // current world and its controlled object placed at (start_x, start_y, 0).
    }
    return 1;
}

void client_cleanup() {
    release_display();
}

int client_main(int argc, char** argv) {
    if (!client_init(argc, argv)) return 0;
    // Frames run back to back whenever no event is waiting: there is no frame-rate cap.
    while (true) {
        WindowEvent e = dispatch_window_event();
        if (e == WindowEvent::quit) break;
        if (e == WindowEvent::none) client_frame();
    }
    client_cleanup();
    return 0;
}
