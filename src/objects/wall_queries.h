// wall_queries: the two geometric questions the physics asks of a world's walls (which region
// holds a point, how far a step may go), answered through the world's wall grid, with the
// scans of every wall they must agree with.
#pragma once

#include "base/fixed.h"

struct World;
struct Region;

// find_region and collide_walls (object.h) answer from the walls of the grid cells near the
// point; these look at every wall in table order and give the same results. They are the
// reference the grid queries are checked and measured against.
Region* find_region_full_scan(World* w, fixed x, fixed y);
fixed collide_walls_full_scan(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y);

// collide_walls for callers that only need the step, which is the same; the result is the
// distance to the nearest wall feature only while that is under 1.5 units, and otherwise at
// least 1.5 units. Nothing beyond a body's reach is looked at, however far the nearest wall.
fixed collide_walls_step(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y);
