#include "world/wall_grid.h"

#include <algorithm>
#include <atomic>

#include "base/table.h"
#include "world/world.h"

namespace {

// About two cells per wall, and never fewer than a small world's rooms need to fall into a
// few walls a cell: a body's reach then spans a few cells of a few walls each. The cap bounds
// the offsets of a huge or degenerate world; its cells grow instead.
constexpr int64_t CELLS_PER_WALL = 2;
constexpr int64_t MIN_CELLS = 1024;
constexpr int64_t MAX_CELLS = 1 << 16;
constexpr int32_t MIN_SHIFT = 16; // cells of at least one unit
constexpr int32_t MAX_SHIFT = 33; // one cell covers the whole fixed range

struct CellRange {
    int64_t c0, r0, c1, r1;
    int64_t cells() const { return (c1 - c0 + 1) * (r1 - r0 + 1); }
};

// The box a wall is listed by: its ends, and for a door's wall every second end a run of
// door turns can give it, so that opening or closing a door never leaves the grid behind.
struct Box {
    bool set = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(const Vertex* v) {
        if (!set) {
            x0 = x1 = v->x;
            y0 = y1 = v->y;
            set = true;
        }
        x0 = std::min<int64_t>(x0, v->x);
        y0 = std::min<int64_t>(y0, v->y);
        x1 = std::max<int64_t>(x1, v->x);
        y1 = std::max<int64_t>(y1, v->y);
    }
    void add(const Box& b) {
        if (!b.set) return;
        if (!set) {
            *this = b;
            return;
        }
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }
};

int32_t wall_index(const StableTable<Wall>& walls, const Wall* wall) {
    return wall ? walls.index_of(wall) : -1;
}

int32_t find_root(std::vector<int32_t>& parent, int32_t i) {
    while (parent[static_cast<size_t>(i)] != i)
        i = parent[static_cast<size_t>(i)] =
            parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    return i;
}

// Doors exchange second ends between their walls, and walls shared by doors pass them on:
// every wall of a group joined by doors may end at any second end of the group.
void add_door_ends(std::vector<Box>& boxes, const StableTable<Wall>& walls,
                   const Table<Door>& doors) {
    if (doors.count == 0) return;
    std::vector<int32_t> parent(static_cast<size_t>(walls.count));
    for (int32_t i = 0; i < walls.count; i++)
        parent[static_cast<size_t>(i)] = i;
    bool any = false;
    for (int32_t d = 0; d < doors.count; d++) {
        int32_t a = wall_index(walls, doors[d].wall1), b = wall_index(walls, doors[d].wall2);
        if (a < 0 || b < 0) continue;
        parent[static_cast<size_t>(find_root(parent, a))] = find_root(parent, b);
        any = true;
    }
    if (!any) return;
    std::vector<Box> ends(static_cast<size_t>(walls.count));
    for (int32_t i = 0; i < walls.count; i++)
        if (walls[i].vertex2) ends[static_cast<size_t>(find_root(parent, i))].add(walls[i].vertex2);
    for (int32_t i = 0; i < walls.count; i++)
        if (boxes[static_cast<size_t>(i)].set)
            boxes[static_cast<size_t>(i)].add(ends[static_cast<size_t>(find_root(parent, i))]);
}

std::vector<Box> listing_boxes(const StableTable<Wall>& walls, const Table<Door>& doors) {
    std::vector<Box> boxes(static_cast<size_t>(walls.count));
    for (int32_t i = 0; i < walls.count; i++) {
        const Wall& wall = walls[i];
        if (!wall.vertex1 || !wall.vertex2) continue;
        boxes[static_cast<size_t>(i)].add(wall.vertex1);
        boxes[static_cast<size_t>(i)].add(wall.vertex2);
    }
    add_door_ends(boxes, walls, doors);
    return boxes;
}

// The smallest power-of-two cell side that keeps the cell count within the budget.
void choose_cells(WallGrid& grid, int32_t wall_count) {
    int64_t budget =
        std::clamp<int64_t>(int64_t{wall_count} * CELLS_PER_WALL, MIN_CELLS, MAX_CELLS);
    for (grid.shift = MIN_SHIFT; grid.shift < MAX_SHIFT; grid.shift++) {
        int64_t columns = ((grid.max_x - grid.origin_x) >> grid.shift) + 1;
        int64_t rows = ((grid.max_y - grid.origin_y) >> grid.shift) + 1;
        if (columns * rows <= budget) break;
    }
    grid.columns = static_cast<int32_t>(((grid.max_x - grid.origin_x) >> grid.shift) + 1);
    grid.rows = static_cast<int32_t>(((grid.max_y - grid.origin_y) >> grid.shift) + 1);
}

template <class Each> void each_cell(const WallGrid& grid, const CellRange& r, Each each) {
    for (int64_t row = r.r0; row <= r.r1; row++)
        for (int64_t column = r.c0; column <= r.c1; column++)
            each(static_cast<size_t>(row * grid.columns + column));
}

CellRange cells_of(const WallGrid& grid, const Box& b) {
    return {wall_grid_column(grid, b.x0), wall_grid_row(grid, b.y0), wall_grid_column(grid, b.x1),
            wall_grid_row(grid, b.y1)};
}

// The cells a box overlaps, clamped to the grid; empty (c0 > c1 or r0 > r1) when it misses.
CellRange box_cells(const WallGrid& grid, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    CellRange r = cells_of(grid, Box{true, x0, y0, x1, y1});
    r.c0 = std::max<int64_t>(r.c0, 0);
    r.r0 = std::max<int64_t>(r.r0, 0);
    r.c1 = std::min<int64_t>(r.c1, int64_t{grid.columns} - 1);
    r.r1 = std::min<int64_t>(r.r1, int64_t{grid.rows} - 1);
    return r;
}

} // namespace

void wall_grid_build(WallGrid& grid, const StableTable<Wall>& walls, const Table<Door>& doors) {
    static std::atomic<uint32_t> builds{0};
    grid = WallGrid{};
    grid.generation = ++builds;
    grid.walls_indexed = walls.count;
    grid.doors_indexed = doors.count;
    grid.stale = false;
    std::vector<Box> boxes = listing_boxes(walls, doors);
    Box extent;
    for (const Box& b : boxes)
        extent.add(b);
    grid.origin_x = extent.x0;
    grid.origin_y = extent.y0;
    grid.max_x = extent.x1;
    grid.max_y = extent.y1;
    choose_cells(grid, walls.count);

    size_t cells = static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows);
    std::vector<int32_t> fill(cells + 1, 0);
    std::vector<CellRange> ranges(boxes.size());
    for (int32_t i = 0; i < walls.count; i++) {
        const Box& b = boxes[static_cast<size_t>(i)];
        if (!b.set) continue;
        CellRange& r = ranges[static_cast<size_t>(i)] = cells_of(grid, b);
        if (r.cells() > WALL_GRID_MAX_WALL_CELLS) {
            grid.oversize.push_back(i);
            continue;
        }
        each_cell(grid, r, [&](size_t cell) { fill[cell + 1]++; });
    }
    for (size_t cell = 0; cell < cells; cell++)
        fill[cell + 1] += fill[cell];
    grid.cell_first = fill;
    grid.cell_walls.resize(static_cast<size_t>(fill[cells]));
    grid.cell_reach.resize(cells);
    for (int32_t i = 0; i < walls.count; i++) {
        const CellRange& r = ranges[static_cast<size_t>(i)];
        const Box& b = boxes[static_cast<size_t>(i)];
        if (!b.set || r.cells() > WALL_GRID_MAX_WALL_CELLS) continue;
        // The ends are fixed values, so the box's corners are too.
        const WallReach reach{static_cast<fixed>(b.x0), static_cast<fixed>(b.y0),
                              static_cast<fixed>(b.x1), static_cast<fixed>(b.y1)};
        each_cell(grid, r, [&](size_t cell) {
            grid.cell_walls[static_cast<size_t>(fill[cell]++)] = i;
            grid.cell_reach[cell].add(reach);
        });
    }
}

void wall_grid_invalidate(World* w) {
    w->wall_grid.stale = true;
}

const WallGrid& wall_grid_of(World* w) {
    WallGrid& grid = w->wall_grid;
    // The counts catch walls and doors appended straight into their tables as well.
    if (grid.stale || grid.walls_indexed != w->walls.count || grid.doors_indexed != w->doors.count)
        wall_grid_build(grid, w->walls, w->doors);
    return grid;
}

int32_t wall_grid_box_walls(const WallGrid& grid, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                            int32_t* out, int32_t capacity) {
    int32_t n = 0;
    auto take = [&](const int32_t* first, const int32_t* last) {
        if (last - first > capacity - n) return false;
        out = std::copy(first, last, out);
        n += static_cast<int32_t>(last - first);
        return true;
    };
    int32_t* start = out;
    if (!take(grid.oversize.data(), grid.oversize.data() + grid.oversize.size())) return -1;
    CellRange r = box_cells(grid, x0, y0, x1, y1);
    if (r.c0 <= r.c1 && r.r0 <= r.r1) {
        const int32_t* walls = grid.cell_walls.data();
        bool fits = true;
        each_cell(grid, r, [&](size_t cell) {
            fits = fits && take(walls + grid.cell_first[cell], walls + grid.cell_first[cell + 1]);
        });
        if (!fits) return -1;
    }
    std::sort(start, start + n);
    return static_cast<int32_t>(std::unique(start, start + n) - start);
}

bool wall_grid_box_covers_all(const WallGrid& grid, int64_t x0, int64_t y0, int64_t x1,
                              int64_t y1) {
    return x0 <= grid.origin_x && y0 <= grid.origin_y && x1 >= grid.max_x && y1 >= grid.max_y;
}
