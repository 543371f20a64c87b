// robots: the world's robots and their wandering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// One line of the robots file: NUMBER ROOM X Y RADIUS SPEED. The robot is object NUMBER
// (its looks in objects/NUMBER), lives in room ROOM and wanders within RADIUS of (X, Y) at
// SPEED world units a second.
struct RobotEntry {
    uint32_t number = 0;
    uint32_t room = 0;
    double x = 0, y = 0;
    double radius = 0;
    double speed = 0;
};

// A missing file means no robots. False, with `error` naming the line, for a malformed line
// or a number used twice.
bool read_robots(const std::filesystem::path& path, std::vector<RobotEntry>& robots,
                 std::string& error);

// Where a robot is and where it goes: a straight leg of whole seconds (the protocol's timed
// motion counts whole seconds), then a pause. Times are server milliseconds.
struct Robot {
    RobotEntry entry;
    double x0 = 0, y0 = 0;    // where the current leg began
    double vx = 0, vy = 0;    // units per second during the leg
    double facing = 0;        // radians, the leg's heading
    double leg_start = 0;     // ms
    uint32_t leg_seconds = 0; // 0: standing
    double next_leg = 0;      // ms: when the next leg starts

    double x_at(double now) const { return x0 + vx * moving_seconds(now); }
    double y_at(double now) const { return y0 + vy * moving_seconds(now); }
    // Whole seconds of the leg still to run at `now`, rounded: what a late-comer is told.
    uint32_t seconds_left(double now) const;

  private:
    double moving_seconds(double now) const;
};

Robot make_robot(const RobotEntry& entry, double now);
// Starts the next leg from wherever the robot is at `now`: toward a random point within its
// radius, for a whole number of seconds, followed by a pause of up to two seconds.
void start_leg(Robot& robot, double now, std::mt19937& random);
