/*
 * Checks the wall grid against a plain scan of the world's walls: expect_box_lists asks the grid
 * for the walls near a query box, then tests each wall's bounding box by itself. The grid may list
 * walls too many, but it may not miss one. wall_grid_of brings the grid up to date when it is
 * asked for; outside a door's own turns, a replaced end point has to be announced with
 * wall_grid_invalidate first. Coordinates are fixed point, with 65536 for 1.0.
 */
#include "world/wall_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "objects/world_fixture.h"
#include "world/world.h"

namespace {

// Both boxes include their edges, so touching counts as meeting and a wall that is a single point
// can still be met. The 64-bit values leave room for query corners beyond the fixed range.
bool box_meets_wall(const Wall& wall, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    int64_t wx0 = std::min(wall.vertex1->x, wall.vertex2->x);
    int64_t wx1 = std::max(wall.vertex1->x, wall.vertex2->x);
    int64_t wy0 = std::min(wall.vertex1->y, wall.vertex2->y);
    int64_t wy1 = std::max(wall.vertex1->y, wall.vertex2->y);
    return wx0 <= x1 && x0 <= wx1 && wy0 <= y1 && y0 <= wy1;
}

// Every wall whose box meets the query box, each once, ascending.
void expect_box_lists(World* w, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // One slot more than there are walls, so a full list fits and the buffer is not empty even in
    // a world without walls.
    std::vector<int32_t> out(static_cast<size_t>(w->walls.count) + 1);
    int32_t n = wall_grid_box_walls(wall_grid_of(w), x0, y0, x1, y1, out.data(),
                                    static_cast<int32_t>(out.size()));
    ASSERT_GE(n, 0);
    out.resize(static_cast<size_t>(n));
    // Finds a neighbour pair such as 3, 3 or 5, 2, so this one check rules out both repeats and
    // wrong order. The binary search below depends on that order.
    EXPECT_TRUE(std::adjacent_find(out.begin(), out.end(), std::greater_equal<int32_t>()) ==
                out.end());
    for (int32_t i = 0; i < w->walls.count; i++) {
        if (!box_meets_wall(w->walls[i], x0, y0, x1, y1)) continue;
        EXPECT_TRUE(std::binary_search(out.begin(), out.end(), i))
            << "wall " << i << " box " << x0 << " " << y0 << " " << x1 << " " << y1;
    }
}

// Random walls of every length over [-size, size]^2, from points to diagonals across it all.
WorldBuilder random_walls(unsigned seed, int count, double size) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(-size, size), len(0, 1);
    WorldBuilder b;
    for (int i = 0; i < count; i++) {
        // The fourth power makes most walls short: a draw of 0.5 with size 60 gives a reach of
        // 3.75, and only draws near 1 span the square.
        double x = at(rng), y = at(rng), reach = size * std::pow(len(rng), 4);
        int v1 = b.vertex(x, y);
        int v2 = b.vertex(std::clamp(x + reach * (len(rng) * 2 - 1), -size, size),
                          std::clamp(y + reach * (len(rng) * 2 - 1), -size, size));
        b.wall(v1, v2, nullptr, nullptr);
    }
    return b;
}

} // namespace

TEST(WallGrid, ABoxListsEveryWallWhoseBoxItMeets) {
    for (unsigned seed : {1u, 2u}) {
        WorldBuilder b = random_walls(seed, 1000, 60.0);
        std::mt19937 rng(seed);
        // The walls end at 60 but queries start anywhere from -70 to 70, so some boxes lie partly
        // or wholly outside the walls' extent.
        std::uniform_int_distribution<fixed> at(to_fixed(-70), to_fixed(70));
        std::uniform_int_distribution<fixed> side(0, to_fixed(8));
        for (int i = 0; i < 300; i++) {
            int64_t x0 = at(rng), y0 = at(rng);
            expect_box_lists(b.w, x0, y0, x0 + side(rng), y0 + side(rng));
        }
        const WallGrid& grid = wall_grid_of(b.w);
        EXPECT_FALSE(grid.oversize.empty()); // the longest diagonals cross too many cells
        EXPECT_LE(grid.cell_walls.size(), size_t{1000} * WALL_GRID_MAX_WALL_CELLS);
    }
}

TEST(WallGrid, TooManyWallsForTheRoomGivenIsReported) {
    WorldBuilder b = random_walls(3, 200, 10.0);
    int32_t out[8];
    // The query covers the whole square of 200 walls with room for 8; the answer is -1 and not a
    // list cut short.
    EXPECT_EQ(wall_grid_box_walls(wall_grid_of(b.w), to_fixed(-10), to_fixed(-10), to_fixed(10),
                                  to_fixed(10), out, 8),
              -1);
}

TEST(WallGrid, HugeAndDegenerateWorldsKeepTheCellCountBounded) {
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
    };
    for (const Case& c :
         {Case{"the whole fixed range", -32767, -32767, 32767, 32767},
          Case{"one long line", -30000, 5, 30000, 5}, Case{"one point", 3, 3, 3, 3}}) {
        SCOPED_TRACE(c.what);
        WorldBuilder b;
        for (int i = 0; i < 1000; i++) {
            double t = i / 999.0;
            b.vertex(c.x0 + (c.x1 - c.x0) * t, c.y0 + (c.y1 - c.y0) * t * t);
        }
        for (int i = 0; i < 1000; i++) { // the full table of walls, of every length
            // Joining i to 999 - i runs from the full span at i = 0 down to neighbours at i = 499.
            b.wall(i, 999 - i, nullptr, nullptr);
            b.wall(i, (i * 7 + 3) % 1000, nullptr, nullptr);
        }
        const WallGrid& grid = wall_grid_of(b.w);
        EXPECT_GE(grid.columns, 1);
        EXPECT_GE(grid.rows, 1);
        // The product is taken in 64 bits, so a grid with far too many cells could not wrap round
        // and pass.
        EXPECT_LE(int64_t{grid.columns} * grid.rows, 1 << 16);
        EXPECT_LE(grid.cell_walls.size(), size_t{2000} * WALL_GRID_MAX_WALL_CELLS);
        expect_box_lists(b.w, to_fixed(c.x0), to_fixed(c.y0), to_fixed(c.x0) + 65536,
                         to_fixed(c.y0) + 65536);
    }
}

TEST(WallGrid, ADoorsWallsAreListedWhereverItsTurnsTakeThem) {
    WorldBuilder b;
    b.box(0, 0, 40, 40, 0, 5);
    Wall* panel = b.wall(b.vertex(10, 10), b.vertex(10, 30), nullptr, nullptr);
    Wall* hidden = b.wall(b.vertex(30, 10), b.vertex(30, 10), nullptr, nullptr);
    world_add_door(b.w, Door{"gate", panel, hidden, nullptr, nullptr, 1});
    const WallGrid& before = wall_grid_of(b.w);
    // A copy, because before refers to the world's own grid and would change along with it.
    std::vector<int32_t> listed = before.cell_walls;
    // The panel now runs from (10, 10) to (30, 10) and the hidden wall from (30, 10) to (10, 30).
    // The lists stay the same, so they must have covered both positions from the start; the first
    // query below meets the hidden wall only where it is now.
    std::swap(panel->vertex2, hidden->vertex2); // as door_toggle does, with no word to the grid
    EXPECT_EQ(wall_grid_of(b.w).cell_walls, listed);
    expect_box_lists(b.w, to_fixed(29), to_fixed(20), to_fixed(31), to_fixed(22));
    expect_box_lists(b.w, to_fixed(10), to_fixed(10), to_fixed(11), to_fixed(11));
}

TEST(WallGrid, RebuiltAfterWallsAreAddedOrTheirEndsReplaced) {
    WorldBuilder b;
    b.box(0, 0, 10, 10, 0, 5);
    EXPECT_EQ(wall_grid_of(b.w).walls_indexed, 4);
    Wall* extra = b.wall(b.vertex(2, 2), b.vertex(3, 3), nullptr, nullptr);
    EXPECT_EQ(wall_grid_of(b.w).walls_indexed, 5);
    extra->vertex2 = &b.w->vertices[b.vertex(9, 2)];
    // The wall count is still 5, so unlike an added wall this change does not show by itself. The
    // wall used to end at x = 3 and now reaches 9, inside the query.
    wall_grid_invalidate(b.w);
    expect_box_lists(b.w, to_fixed(8.5), to_fixed(1.5), to_fixed(9.5), to_fixed(2.5));
}
