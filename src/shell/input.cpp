#include "shell/input.h"

#include "base/clock.h"
#include "shell/client.h"

namespace {

// Key state lives for the process; every flag starts released.
struct KeyState {
    bool left_held = false, right_held = false, up_held = false, down_held = false;
    bool shift_held = false, alt_held = false;
    char pending_letter = 0;
    double last_input_time = 0;
};

KeyState keys;
Input input_record;
double (*input_clock)() = clock_seconds;

bool* held_flag(int key_code) {
    switch (key_code) {
    case vk::shift:
        return &keys.shift_held;
    case vk::alt:
        return &keys.alt_held;
    case vk::left:
        return &keys.left_held;
    case vk::up:
        return &keys.up_held;
    case vk::right:
        return &keys.right_held;
    case vk::down:
        return &keys.down_held;
    default:
        return nullptr;
    }
}

} // namespace

void key_down(int key_code) {
    if (bool* flag = held_flag(key_code)) {
        *flag = true;
    } else if (key_code >= vk::letter_a && key_code <= vk::letter_z) {
        keys.pending_letter = static_cast<char>('a' + (key_code - vk::letter_a));
    } else if (key_code >= vk::digit_0 && key_code <= vk::digit_9) {
        keys.pending_letter = static_cast<char>('0' + (key_code - vk::digit_0));
    }
}

void key_up(int key_code) {
    if (bool* flag = held_flag(key_code)) *flag = false;
}

void push_command(Input& input, char letter) {
    if (input.count < MAX_COMMAND_LETTERS) input.letters[input.count++] = letter;
}

const Input& read_input() {
    double now = input_clock();
    Input& r = input_record;
    r.forward = r.side = r.turn = 0;
    r.count = 0;
    if (!(now - keys.last_input_time > input_interval)) return r;
    // Samples keep to a grid of the interval: a frame a little late must not delay every later
    // sample, or a frame cap whose period divides the interval, with frames landing a hair
    // before each due time, loses up to half of them. After a longer pause the grid restarts.
    keys.last_input_time = now - keys.last_input_time < 3 * input_interval
                               ? keys.last_input_time + input_interval
                               : now;

    if (keys.right_held) (keys.alt_held ? r.side : r.turn) -= keys.alt_held ? 30 : 5;
    if (keys.left_held) (keys.alt_held ? r.side : r.turn) += keys.alt_held ? 30 : 5;
    if (keys.up_held) r.forward += 30;
    if (keys.down_held) r.forward -= 30;
    if (keys.shift_held) {
        r.forward *= 2;
        r.side *= 2;
        r.turn *= 2;
    }
    if (keys.pending_letter) {
        push_command(r, keys.pending_letter);
        keys.pending_letter = 0;
    }
    return r;
}

void set_input_clock(double (*clock)()) {
    input_clock = clock ? clock : clock_seconds;
}

void reset_key_state() {
    keys = KeyState{};
    input_record = Input{};
}
