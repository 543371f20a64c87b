// scale: how large the frame is shown in a window of any size.
#pragma once

// The largest whole number k with k * frame_width <= window_width and k * frame_height <=
// window_height, at least 1 (a window smaller than the frame shows it unscaled, cut off).
// This is the rule of SDL's logical size with integer scaling, kept here to be tested.
int frame_scale(int window_width, int window_height, int frame_width, int frame_height);
