/*
 * Reads the robots file into entries and works out each robot's motion from its current leg.
 * make_robot leaves a robot standing at its entry's point with the next leg due at once, and
 * start_leg then replaces one leg with another. Between those calls nothing is stepped: a position
 * follows from the leg's start, velocity and length.
 */
#include "robots.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

bool read_robots(const std::filesystem::path& path, std::vector<RobotEntry>& robots,
                 std::string& error) {
    // On failure the entries read before the bad line stay in `robots`.
    robots.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    std::string line;
    int line_number = 0;
    std::set<uint32_t> numbers;
    while (std::getline(in, line)) {
        ++line_number;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        std::istringstream fields(line);
        long long number, room;
        RobotEntry r;
        std::string extra;
        std::string where = path.string() + " line " + std::to_string(line_number);
        // The signed 64-bit reads let negative or oversized numbers fail the range checks instead
        // of wrapping in the casts below. A seventh word on the line is refused too.
        if (!(fields >> number >> room >> r.x >> r.y >> r.radius >> r.speed) || (fields >> extra) ||
            number < 2 || number > UINT32_MAX || room < 1 || room > UINT32_MAX ||
            !std::isfinite(r.x) || !std::isfinite(r.y) || !(r.radius >= 0 && r.radius < 1e6) ||
            !(r.speed > 0 && r.speed < 1e4)) {
            error = where + ": expected NUMBER ROOM X Y RADIUS SPEED";
            return false;
        }
        r.number = static_cast<uint32_t>(number);
        r.room = static_cast<uint32_t>(room);
        if (!numbers.insert(r.number).second) {
            error = where + ": robot number used twice";
            return false;
        }
        robots.push_back(r);
    }
    return true;
}

double Robot::moving_seconds(double now) const {
    double t = (now - leg_start) / 1000.0;
    if (t < 0) return 0;
    // Capped at the leg's length, so the robot rests at its end during the pause: 5 s into a 3 s
    // leg counts as 3.
    return std::min(t, static_cast<double>(leg_seconds));
}

uint32_t Robot::seconds_left(double now) const {
    double left = leg_seconds - (now - leg_start) / 1000.0;
    return left <= 0 ? 0 : static_cast<uint32_t>(std::lround(left));
}

Robot make_robot(const RobotEntry& entry, double now) {
    Robot r;
    r.entry = entry;
    r.x0 = entry.x;
    r.y0 = entry.y;
    r.leg_start = now;
    r.next_leg = now;
    return r;
}

void start_leg(Robot& robot, double now, std::mt19937& random) {
    // Taken first, because x_at and y_at read the leg fields overwritten below.
    double x = robot.x_at(now), y = robot.y_at(now);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A uniform point of the disc: the square root keeps the centre from crowding.
    double angle = unit(random) * 2 * M_PI;
    double reach = std::sqrt(unit(random)) * robot.entry.radius;
    double tx = robot.entry.x + reach * std::cos(angle);
    double ty = robot.entry.y + reach * std::sin(angle);
    double distance = std::hypot(tx - x, ty - y);
    // A leg too long to count in 32 bits of seconds (a very slow robot) is cut to the longest
    // that is.
    uint32_t seconds = static_cast<uint32_t>(
        std::clamp(std::round(distance / robot.entry.speed), 1.0, double{UINT32_MAX}));
    robot.x0 = x;
    robot.y0 = y;
    // Dividing by the rounded seconds makes the leg end exactly on its target: 10 units at speed 4
    // take 2.5 s, rounded to 3, so the robot covers 3.33 units a second.
    robot.vx = (tx - x) / seconds;
    robot.vy = (ty - y) / seconds;
    // A leg of almost no length, as with radius 0, keeps the old heading. Negative angles from
    // atan2 are then brought into 0 to 2π.
    if (distance > 1e-9) robot.facing = std::atan2(robot.vy, robot.vx);
    if (robot.facing < 0) robot.facing += 2 * M_PI;
    robot.leg_start = now;
    robot.leg_seconds = seconds;
    robot.next_leg = now + seconds * 1000.0 + unit(random) * 2000.0;
}
