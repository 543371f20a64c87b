// input: the state of the movement keys and the input record sampled once per interval.
#pragma once

#include "display/keys.h"

#include <cstdint>

inline constexpr int MAX_COMMAND_LETTERS = 20;

// The record handed to the frame; one instance, rewritten by every read_input.
struct Input {
    double forward = 0; // along the facing, positive forward
    double side = 0;    // across the facing, positive to the left
    double turn = 0;    // torque, positive counter-clockwise
    int32_t count = 0;  // command letters, 0 to 20
    char letters[MAX_COMMAND_LETTERS] = {};
};

void key_down(int key_code);
void key_up(int key_code);

// Samples the held keys when more than input_interval has passed since the last sample;
// otherwise returns an empty record and keeps the keys and the pending letter for later.
const Input& read_input();

// Appends a letter while fewer than 20 are held, otherwise drops it.
void push_command(Input& input, char letter);

// Seams for tests: the clock read_input samples (nullptr restores clock_seconds), and a
// return of every key to released with no sample taken yet.
void set_input_clock(double (*clock)());
void reset_key_state();
