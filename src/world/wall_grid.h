// wall_grid: a uniform grid over a world's walls, so that a query near a point or along a row
// visits the walls of a few cells instead of every wall the world has ever loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "base/fixed.h"

struct World;
struct Wall;
struct Door;
template <class T> struct Table;
template <class T> struct StableTable;

struct WallReach {
    fixed x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    bool empty() const { return x0 > x1; }
    void add(const WallReach& r) {
        if (r.empty()) return;
        if (empty()) {
            *this = r;
            return;
        }
        x0 = x0 < r.x0 ? x0 : r.x0;
        y0 = y0 < r.y0 ? y0 : r.y0;
        x1 = x1 > r.x1 ? x1 : r.x1;
        y1 = y1 > r.y1 ? y1 : r.y1;
    }
};

// Every wall is listed in each cell its bounding box overlaps, in ascending wall index. A
// door's wall is listed by the box of every end it can take as doors open and close, so that
// turning a door needs no rebuild. A wall whose box would cover more than
// WALL_GRID_MAX_WALL_CELLS cells is kept on the oversize list instead, which every query
// visits; a wall without both ends is not listed at all.
//
// The grid belongs to its world and is rebuilt on the first query after a wall or a door is
// added or a wall's ends are replaced (wall_grid_invalidate); between those it does not change.
struct WallGrid {
    int64_t origin_x = 0, origin_y = 0; // corner of cell (0, 0): the lowest x and y of any end
    int64_t max_x = 0, max_y = 0;       // the highest x and y of any end
    int32_t shift = 16;                 // cells are 2^shift fixed units on a side
    int32_t columns = 0, rows = 0;
    std::vector<int32_t> cell_first; // columns * rows + 1 offsets into cell_walls
    std::vector<int32_t> cell_walls;
    std::vector<int32_t> oversize;
    // Per cell, the box holding every wall listed there, whole (a wall may reach beyond the
    // cell): x0, y0, x1, y1; x0 > x1 for a cell with no walls.
    std::vector<WallReach> cell_reach;
    uint32_t generation = 0;   // differs between any two builds in the process
    int32_t walls_indexed = 0; // the wall and door counts the grid was built from
    int32_t doors_indexed = 0;
    bool stale = true;
};

inline constexpr int32_t WALL_GRID_MAX_WALL_CELLS = 64;

// A wall was added, or the ends of a wall changed (an exit joined to a room, a door turned):
// the next query rebuilds the grid.
void wall_grid_invalidate(World* w);

// The world's grid, rebuilt first if walls were added or moved since it was made.
const WallGrid& wall_grid_of(World* w);

// Builds the grid over the given walls from scratch; the doors widen their walls' listings.
void wall_grid_build(WallGrid& grid, const StableTable<Wall>& walls, const Table<Door>& doors);

// The walls listed in the cells that the box [x0, x1] x [y0, y1] overlaps, and the oversize
// walls: ascending, each once, into out. Returns their number, or -1 when there are more than
// capacity (the caller then looks at every wall).
int32_t wall_grid_box_walls(const WallGrid& grid, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                            int32_t* out, int32_t capacity);

// True when the box covers every cell, so that a box query would visit every listed wall.
bool wall_grid_box_covers_all(const WallGrid& grid, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// Cell column and row of a coordinate, not clamped: below 0 or beyond the last column or row
// for points outside the grid.
inline int64_t wall_grid_column(const WallGrid& grid, int64_t x) {
    return (x - grid.origin_x) >> grid.shift;
}
inline int64_t wall_grid_row(const WallGrid& grid, int64_t y) {
    return (y - grid.origin_y) >> grid.shift;
}

// Visits the oversize walls, then the cells of the row holding y from the column holding x
// eastward, as visit(first, last, west): the walls [first, last) of one cell (or the oversize
// list, with west the lowest int64_t) and the x of that cell's west edge. A false result stops
// the walk.
template <class Visit>
void wall_grid_visit_east(const WallGrid& grid, fixed x, fixed y, Visit visit) {
    const int32_t* oversize = grid.oversize.data();
    if (!visit(oversize, oversize + grid.oversize.size(), INT64_MIN)) return;
    int64_t row = wall_grid_row(grid, y);
    if (row < 0 || row >= grid.rows) return;
    int64_t first = wall_grid_column(grid, x);
    if (first < 0) first = 0;
    const int32_t* walls = grid.cell_walls.data();
    for (int64_t column = first; column < grid.columns; column++) {
        int64_t cell = row * grid.columns + column;
        int64_t west = grid.origin_x + (column << grid.shift);
        if (!visit(walls + grid.cell_first[static_cast<size_t>(cell)],
                   walls + grid.cell_first[static_cast<size_t>(cell + 1)], west))
            return;
    }
}
