/*
 * Checks how key presses and releases turn into the records read_input returns, on a clock the
 * tests move by hand. key_down and key_up change shared key state; read_input reports it once
 * input_interval has gone by since the last sample, and gives an empty record in between. The
 * fixture resets the keys, clock and interval around each test, while the last test fills a record
 * directly through push_command.
 */
#include "shell/client.h"
#include "shell/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

double fake_now = 0;
double fake_clock() {
    return fake_now;
}

class InputTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_key_state();
        set_input_clock(fake_clock);
        fake_now = 1000.0;
        input_interval = 0.1;
    }
    // The clock, key state and interval are globals that outlive the fixture, so a changed value,
    // such as the 0.25 interval below, would carry over into later tests.
    void TearDown() override {
        set_input_clock(nullptr);
        reset_key_state();
        input_interval = 0.1;
    }
    // The record of a sample taken `after` seconds after the previous clock time.
    static Input sample(double after = 0.5) {
        fake_now += after;
        return read_input();
    }
    static std::string letters(const Input& in) { return std::string(in.letters, in.count); }
};

bool empty(const Input& in) {
    return in.forward == 0 && in.side == 0 && in.turn == 0 && in.count == 0;
}

TEST_F(InputTest, ShiftUpGives60PerSampleAndNothingBetween) {
    key_down(vk::shift);
    key_down(vk::up);
    Input first = sample();
    EXPECT_EQ(first.forward, 60);
    EXPECT_EQ(first.side, 0);
    EXPECT_EQ(first.turn, 0);
    EXPECT_EQ(first.count, 0);
    EXPECT_TRUE(empty(sample(0.05)));
    EXPECT_TRUE(empty(sample(0.05))); // exactly 0.1 after the sample: not greater, still empty
    EXPECT_EQ(sample(0.01).forward, 60);
}

// One key gives 30 forward or sideways and 5 of turn, opposite keys cancel, alt makes left and
// right a side step, and shift doubles the result: shift, alt, left and down give -30 * 2 = -60
// forward and 30 * 2 = 60 sideways.
TEST_F(InputTest, MovementTable) {
    struct Case {
        std::vector<int> keys;
        double forward, side, turn;
    } cases[] = {
        {{vk::left}, 0, 0, 5},
        {{vk::right}, 0, 0, -5},
        {{vk::alt, vk::left}, 0, 30, 0},
        {{vk::alt, vk::right}, 0, -30, 0},
        {{vk::left, vk::right}, 0, 0, 0},
        {{vk::alt, vk::left, vk::right}, 0, 0, 0},
        {{vk::up, vk::down}, 0, 0, 0},
        {{vk::down}, -30, 0, 0},
        {{vk::shift, vk::alt, vk::left, vk::down}, -60, 60, 0},
        {{vk::shift, vk::right}, 0, 0, -10},
    };
    for (const Case& c : cases) {
        reset_key_state();
        for (int k : c.keys)
            key_down(k);
        Input in = sample();
        EXPECT_EQ(in.forward, c.forward) << c.keys.size();
        EXPECT_EQ(in.side, c.side);
        EXPECT_EQ(in.turn, c.turn);
    }
}

TEST_F(InputTest, ReleasingShiftBeforeTheSampleRemovesTheDoubling) {
    key_down(vk::shift);
    key_down(vk::up);
    key_up(vk::shift);
    EXPECT_EQ(sample().forward, 30);
    key_up(vk::up);
    EXPECT_TRUE(empty(sample()));
}

TEST_F(InputTest, OnlyTheLastOfTwoLettersIsKept) {
    sample();
    key_down('Q');
    key_down('X');
    Input in = sample();
    EXPECT_EQ(letters(in), "x");
    EXPECT_EQ(sample().count, 0); // the letter was taken
}

TEST_F(InputTest, ALetterBetweenSamplesWaitsForTheNextOne) {
    // This sample starts the interval, so that the one 0.02 later comes too early and must leave
    // the letter pending.
    sample();
    key_down('D');
    EXPECT_EQ(sample(0.02).count, 0);
    key_up('D'); // releasing a letter does nothing
    EXPECT_EQ(letters(sample(0.2)), "d");
}

TEST_F(InputTest, DigitsAndOtherKeys) {
    key_down('7');
    EXPECT_EQ(letters(sample()), "7");
    key_down(vk::f5);
    key_down(0x20); // space
    EXPECT_TRUE(empty(sample()));
}

TEST_F(InputTest, SamplingIntervalFollowsTheOption) {
    input_interval = 0.25;
    key_down(vk::up);
    sample();
    EXPECT_TRUE(empty(sample(0.2)));
    EXPECT_EQ(sample(0.1).forward, 30);
}

// Frames held to a rate whose period divides the interval come a hair before a sample is due
// as often as after it, on the millisecond clock; ten seconds of them still hold 100 samples.
TEST_F(InputTest, FramesOfACappedRateKeepTenSamplesASecond) {
    for (int fps : {120, 60, 30, 20, 10}) {
        // The clock jumps back to 2000 for each rate, so the count relies on this reset clearing
        // the sample timing too.
        reset_key_state();
        key_down(vk::up);
        int samples = 0;
        for (int j = 0; j < 10 * fps; ++j) {
            fake_now = std::floor((2000.0 + static_cast<double>(j) / fps) * 1000) / 1000;
            if (read_input().forward != 0) ++samples;
        }
        // At 60 frames a second a sample falls on every sixth frame; slipping to the seventh each
        // time would leave about 86 of the 600.
        EXPECT_GE(samples, 99) << fps << " frames a second";
        EXPECT_LE(samples, 101) << fps << " frames a second";
    }
}

TEST(PushCommand, DropsLettersPastTwenty) {
    Input in;
    for (int i = 0; i < 25; ++i)
        push_command(in, static_cast<char>('a' + i));
    EXPECT_EQ(in.count, 20);
    EXPECT_EQ(in.letters[19], 't');
}

} // namespace
