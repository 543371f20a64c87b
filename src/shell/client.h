// shell/: options, start-up and the frame loop, the one place where the layers are joined.
// It may include every folder.
// client: start-up, the main loop and the frame.
#pragma once

#include "base/fixed.h"

#include <cstdint>
#include <string>

struct Universe;
struct View;
struct World;

// Client-wide state, one instance each for the process.
extern Universe* the_universe;       // built at start-up, never released
extern View* the_view;               // the camera, field of view a quarter turn
extern std::string start_world_name; // -c; empty when absent
extern fixed start_x, start_y;       // the home world's start statement; 0 until one is read
extern double input_interval;        // seconds between input samples, 0.1 unless -s says
extern int32_t frame_count;          // frames since the last frame-rate line
extern double frame_time;            // seconds spent inside those frames
extern double frame_span_start;      // clock time the frames since the last line began

// Runs the whole client: start-up, main loop, clean-up. Returns the process's exit status.
int client_main(int argc, char** argv);

// Start-up; 1 when the main loop may start, 0 otherwise.
int client_init(int argc, char** argv);
// Reads the command line (ending through usage on errors) and creates the display and the
// modules that depend on it; returns 1.
int client_options(int argc, char** argv);
void client_frame();
void client_cleanup();

// The two lines the 'x' command writes.
void trace_position(double x, double y, double z, double facing);

// Seconds between two frame-rate lines: often enough to watch, rarely enough that the
// trace window keeps its other messages in view.
inline constexpr double FPS_LINE_SECONDS = 5.0;
// Adds one frame's time (seconds inside it, now the clock at its end); once FPS_LINE_SECONDS
// have passed since the count began, writes "fps = %3.2f\n" with the rate of those frames
// and restarts the count.
void count_frame(double seconds, double now);

// Reads the home world (start-up step 4); with make_current it becomes the current world and
// a missing or bad file is fatal, otherwise it is only added to the list and a fault is traced.
World* load_home_world(bool make_current);
