// scale: how large the frame is shown in a window of any size, and where.
#pragma once

// The largest whole number k with k * frame_width <= window_width and k * frame_height <=
// window_height, at least 1 (a window smaller than the frame shows it unscaled, cut off).
// This is the rule of SDL's logical size with integer scaling, kept here to be tested.
int frame_scale(int window_width, int window_height, int frame_width, int frame_height);

// Where the frame goes in the window: its part from (src_x, src_y), width x height frame
// pixels, shown `scale` times its size with its top left corner at (x, y), centred as SDL's
// logical size centres it. Only a window smaller than the frame cuts it, to its middle.
struct FramePlace {
    int scale = 1;
    int x = 0, y = 0;
    int src_x = 0, src_y = 0;
    int width = 0, height = 0;
};
FramePlace frame_place(int window_width, int window_height, int frame_width, int frame_height);
