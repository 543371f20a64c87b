#include "objects/wall_queries.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/table.h"
#include "objects/object.h"
#include "world/wall_grid.h"
#include "world/world.h"

namespace {

constexpr fixed BODY_RADIUS = 98304;     // 1.5 units
constexpr fixed PASSAGE_HEIGHT = 196608; // 3.0 units: taller regions on both sides let us pass
constexpr fixed NEARLY_LEVEL = 256;      // 1/256 unit
// How far round a step's target the walls are looked at: a little beyond the body's radius,
// so that the rounding of the distances cannot hide a wall that reaches it.
constexpr int64_t BODY_REACH = BODY_RADIUS + 4096;
// The smallest squared distance (fixed) whose root is 1.5 units or more.
constexpr int32_t BODY_RADIUS_SQ = 147456;
// Room for the walls of the few cells a body's reach covers; more sends the query to the scan.
constexpr int32_t NEAR_WALLS = 512;

int32_t abs_i32(int32_t v) {
    return v < 0 ? wrap_sub(0, v) : v;
}

// Squared distance of two fixed points as a fixed value. Kept in 64 bits and saturated:
// beyond about 181 units the square no longer fits, and such a feature is never the nearest.
int32_t squared_distance(fixed ax, fixed ay, fixed bx, fixed by) {
    double ddx = static_cast<double>(ax) - bx;
    double ddy = static_cast<double>(ay) - by;
    int64_t sum =
        static_cast<int64_t>(ddx * ddx / 65536.0) + static_cast<int64_t>(ddy * ddy / 65536.0);
    return sum >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// Foot of the perpendicular from (nx, ny) to the line of the wall from (x1, y1) to (x2, y2).
void wall_foot(fixed x1, fixed y1, fixed x2, fixed y2, fixed nx, fixed ny, fixed& cx, fixed& cy) {
    if (abs_i32(wrap_sub(x1, x2)) < NEARLY_LEVEL) {
        cx = x1;
        cy = ny;
        return;
    }
    if (abs_i32(wrap_sub(y1, y2)) < NEARLY_LEVEL) {
        cx = nx;
        cy = y1;
        return;
    }
    fixed m = trunc_to_i32(static_cast<double>(wrap_sub(y2, y1)) / wrap_sub(x2, x1) * 65536.0);
    if (abs_i32(m) < NEARLY_LEVEL) {
        cx = nx;
        cy = y1;
        return;
    }
    double mm = from_fixed(m);
    double wx1 = from_fixed(x1), wy1 = from_fixed(y1);
    double wcx = (mm * (from_fixed(ny) - wy1) + from_fixed(nx) + mm * mm * wx1) / (mm * mm + 1.0);
    cx = to_fixed(wcx);
    cy = to_fixed(wy1 + mm * (wcx - wx1));
}

bool open_passage(const Wall& wall) {
    if (!wall.region1 || !wall.region2) return false;
    return wrap_sub(wall.region1->ceiling, wall.region1->floor) > PASSAGE_HEIGHT &&
           wrap_sub(wall.region2->ceiling, wall.region2->floor) > PASSAGE_HEIGHT;
}

bool between(fixed v, fixed a, fixed b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// find_region's look at one wall: whether the ray east from (x, y) meets it, and how far on.
// Without wrap-around the meeting point lies within the wall's x extent.
bool ray_crossing(const Wall& wall, fixed x, fixed y, int32_t& d) {
    fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
    fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
    if (!((y1 <= y && y < y2) || (y2 <= y && y < y1))) return false;
    if (abs_i32(wrap_sub(y1, y2)) < NEARLY_LEVEL) {
        d = std::min(wrap_sub(x1, x), wrap_sub(x2, x));
    } else {
        fixed slope =
            trunc_to_i32(static_cast<double>(wrap_sub(x1, x2)) / wrap_sub(y1, y2) * 65536.0);
        d = wrap_add(trunc_to_i32(static_cast<double>(slope) * wrap_sub(y, y1) / 65536.0),
                     wrap_sub(x1, x));
    }
    return true;
}

Region* region_behind(const Wall& wall) {
    return wall.vertex1->y < wall.vertex2->y ? wall.region1 : wall.region2;
}

// The nearest feature found so far: its squared distance and the point.
struct Nearest {
    int32_t best = INT32_MAX;
    fixed px = 0, py = 0;
};

// How one wall ranks against the nearest so far: the squared distance from the target to the
// foot on its line, or INT32_MAX for an open passage, which never counts.
struct Foot {
    int32_t d = INT32_MAX;
    fixed cx = 0, cy = 0;
};

Foot foot_of(const Wall& wall, fixed nx, fixed ny) {
    Foot f;
    if (open_passage(wall)) return f;
    wall_foot(wall.vertex1->x, wall.vertex1->y, wall.vertex2->x, wall.vertex2->y, nx, ny, f.cx,
              f.cy);
    f.d = squared_distance(nx, ny, f.cx, f.cy);
    return f;
}

// One wall's turn of the nearest-feature scan: its ends, then its foot if within its extent,
// each only if nearer than the best so far, and none when its line is no nearer.
void take_wall(const Wall& wall, const Foot& f, fixed nx, fixed ny, Nearest& n) {
    if (f.d >= n.best) return;
    fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
    fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
    int32_t d1 = squared_distance(x1, y1, nx, ny);
    if (d1 < n.best) n = {d1, x1, y1};
    int32_t d2 = squared_distance(x2, y2, nx, ny);
    if (d2 < n.best) n = {d2, x2, y2};
    if (f.d < n.best && between(f.cx, x1, x2) && between(f.cy, y1, y2)) n = {f.d, f.cx, f.cy};
}

// The nearest wall feature (vertex or point of a wall) to the target; its squared distance.
int32_t nearest_wall_point(World* w, fixed nx, fixed ny, fixed& px, fixed& py) {
    int32_t best = INT32_MAX;
    for (int32_t i = 0; i < w->walls.count; i++) {
        const Wall& wall = w->walls[i];
        fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
        fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
        fixed cx, cy;
        wall_foot(x1, y1, x2, y2, nx, ny, cx, cy);
        int32_t d = open_passage(wall) ? INT32_MAX : squared_distance(nx, ny, cx, cy);
        if (d >= best) continue;
        int32_t d1 = squared_distance(x1, y1, nx, ny);
        if (d1 < best) {
            best = d1;
            px = x1;
            py = y1;
        }
        int32_t d2 = squared_distance(x2, y2, nx, ny);
        if (d2 < best) {
            best = d2;
            px = x2;
            py = y2;
        }
        if (d < best && between(cx, x1, x2) && between(cy, y1, y2)) {
            best = d;
            px = cx;
            py = cy;
        }
    }
    return best;
}

enum class Listed { exact, beyond, unknown };

// The nearest feature among the walls listed within `reach` of the target (a square), taken
// in table order like the full scan. A wall listed in none of those cells has its ends and
// any foot that counts inside its own box, so every feature of it is at least `floor` away
// (squared). When no listed wall has a line at `floor` or more but an end nearer (which only
// rounding allows), the full scan agrees with this one about everything below `floor`:
// exact when the nearest lies below it, beyond when the full scan finds nothing nearer than
// `floor` either. unknown: the full scan has to decide.
Listed nearest_listed(World* w, fixed nx, fixed ny, int64_t reach, Nearest& n, int32_t& floor) {
    const WallGrid& grid = wall_grid_of(w);
    int64_t x0 = int64_t{nx} - reach, y0 = int64_t{ny} - reach;
    int64_t x1 = int64_t{nx} + reach, y1 = int64_t{ny} + reach;
    std::array<int32_t, NEAR_WALLS> near;
    int32_t count = wall_grid_box_walls(grid, x0, y0, x1, y1, near.data(), NEAR_WALLS);
    if (count < 0) return Listed::unknown;
    double out = static_cast<double>(reach + 1);
    floor = static_cast<int32_t>(std::min(out * out / 65536.0 - 2.0, double{INT32_MAX}));
    bool agrees = true;
    for (int32_t k = 0; k < count; k++) {
        const Wall& wall = w->walls[near[static_cast<size_t>(k)]];
        Foot f = foot_of(wall, nx, ny);
        if (f.d != INT32_MAX && f.d >= floor && agrees)
            agrees = squared_distance(wall.vertex1->x, wall.vertex1->y, nx, ny) >= floor &&
                     squared_distance(wall.vertex2->x, wall.vertex2->y, nx, ny) >= floor;
        take_wall(wall, f, nx, ny, n);
    }
    // Every wall listed: this was the full scan.
    if (wall_grid_box_covers_all(grid, x0, y0, x1, y1)) return Listed::exact;
    if (!agrees) return Listed::unknown;
    return n.best < floor ? Listed::exact : Listed::beyond;
}

// The nearest feature as the full scan finds it, from the walls near the target, looking
// further out while none is found.
int32_t nearest_exact(World* w, fixed nx, fixed ny, fixed& px, fixed& py) {
    for (int64_t reach = BODY_REACH;; reach *= 4) {
        Nearest n{INT32_MAX, px, py};
        int32_t floor = 0;
        Listed found = nearest_listed(w, nx, ny, reach, n, floor);
        if (found == Listed::unknown) break;
        if (found == Listed::exact) {
            px = n.px;
            py = n.py;
            return n.best;
        }
    }
    return nearest_wall_point(w, nx, ny, px, py);
}

// The same as far as a body's reach: beyond it, only that nothing lies nearer than 1.5 units.
int32_t nearest_within_reach(World* w, fixed nx, fixed ny, fixed& px, fixed& py) {
    Nearest n{INT32_MAX, px, py};
    int32_t floor = 0;
    switch (nearest_listed(w, nx, ny, BODY_REACH, n, floor)) {
    case Listed::exact:
        px = n.px;
        py = n.py;
        return n.best;
    case Listed::beyond:
        static_assert(BODY_REACH * BODY_REACH / 65536 - 2 >= BODY_RADIUS_SQ);
        return floor;
    case Listed::unknown:
        break;
    }
    return nearest_wall_point(w, nx, ny, px, py);
}

// Moves the target to exactly 1.5 units from the nearest point, along the line from that
// point through the target. A target on the point itself has no such line; it is pushed
// back toward where the step began, or along +x when that too coincides, rather than
// dividing by a zero distance.
void push_out(fixed x, fixed y, fixed px, fixed py, fixed dist, fixed& nx, fixed& ny) {
    if (dist > 0) {
        fixed delta_x = wrap_sub(nx, px), delta_y = wrap_sub(ny, py);
        nx = wrap_add(px,
                      trunc_to_i32((static_cast<double>(delta_x) + delta_x / 2) / dist * 65536.0));
        ny = wrap_add(py,
                      trunc_to_i32((static_cast<double>(delta_y) + delta_y / 2) / dist * 65536.0));
        return;
    }
    double ux = static_cast<double>(x) - px, uy = static_cast<double>(y) - py;
    double len = std::sqrt(ux * ux + uy * uy);
    if (len == 0.0) {
        ux = 1.0;
        uy = 0.0;
        len = 1.0;
    }
    nx = wrap_add(px, trunc_to_i32(ux / len * BODY_RADIUS));
    ny = wrap_add(py, trunc_to_i32(uy / len * BODY_RADIUS));
}

using NearestFn = int32_t (*)(World*, fixed, fixed, fixed&, fixed&);

fixed cut_step(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y, NearestFn nearest) {
    fixed nx = wrap_add(x, step_x), ny = wrap_add(y, step_y);
    for (int pass = 0; pass < 2; pass++) {
        fixed px = nx, py = ny;
        int32_t best = nearest(w, nx, ny, px, py);
        fixed dist = fixed_sqrt(best);
        if (dist >= BODY_RADIUS) {
            step_x = wrap_sub(nx, x);
            step_y = wrap_sub(ny, y);
            return dist;
        }
        push_out(x, y, px, py, dist, nx, ny);
        step_x = wrap_sub(nx, x);
        step_y = wrap_sub(ny, y);
    }
    // Still within reach of a wall after two pushes: a corner. Stay put.
    step_x = 0;
    step_y = 0;
    return BODY_RADIUS;
}

// The ray's distances are exact differences only while no end lies 2^31 or more from the
// point; beyond that they wrap, and only the scan of every wall gives the same answer.
bool ray_without_wrap(const WallGrid& grid, fixed x) {
    return grid.max_x - grid.origin_x <= INT32_MAX && grid.max_y - grid.origin_y <= INT32_MAX &&
           grid.max_x - x <= INT32_MAX && grid.origin_x - x >= INT32_MIN;
}

} // namespace

Region* find_region_full_scan(World* w, fixed x, fixed y) {
    int32_t best = INT32_MAX;
    Region* result = nullptr;
    for (int32_t i = 0; i < w->walls.count; i++) {
        const Wall& wall = w->walls[i];
        int32_t d;
        if (!ray_crossing(wall, x, y, d)) continue;
        if (0 < d && d < best) {
            best = d;
            result = region_behind(wall);
        }
    }
    return result;
}

Region* find_region(World* w, fixed x, fixed y) {
    const WallGrid& grid = wall_grid_of(w);
    if (!ray_without_wrap(grid, x)) return find_region_full_scan(w, x, y);
    // Cells are visited west to east, and a wall listed in none before a cell's west edge
    // meets the ray at or beyond it; the slack covers any rounding of the meeting point.
    constexpr int64_t SLACK = 2;
    int32_t best = INT32_MAX, best_wall = -1;
    wall_grid_visit_east(grid, x, y, [&](const int32_t* first, const int32_t* last, int64_t west) {
        if (west > int64_t{x} + best + SLACK) return false;
        for (; first != last; ++first) {
            int32_t d;
            if (!ray_crossing(w->walls[*first], x, y, d) || d <= 0) continue;
            // The full scan keeps the first of equally near walls in table order.
            if (d < best || (d == best && *first < best_wall)) {
                best = d;
                best_wall = *first;
            }
        }
        return true;
    });
    return best_wall < 0 ? nullptr : region_behind(w->walls[best_wall]);
}

fixed collide_walls_full_scan(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y) {
    return cut_step(w, x, y, step_x, step_y, nearest_wall_point);
}

fixed collide_walls(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y) {
    return cut_step(w, x, y, step_x, step_y, nearest_exact);
}

fixed collide_walls_step(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y) {
    return cut_step(w, x, y, step_x, step_y, nearest_within_reach);
}
