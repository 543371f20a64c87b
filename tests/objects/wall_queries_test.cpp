// The grid queries against the scans of every wall: the same region, the same cut step and
// the same distance at many points of the shipped worlds and of generated ones, also while
// rooms load, exits join and doors turn.
#include "objects/wall_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "objects/object.h"
#include "objects/world_fixture.h"
#include "rooms/room_world.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/wall_grid.h"
#include "world/world_file.h"

namespace {

constexpr fixed REACH = 98304; // a body's radius, 1.5 units

struct Extent {
    fixed x0, y0, x1, y1;
};

Extent extent_of(World* w, double margin) {
    Extent e{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t i = 0; i < w->vertices.count; i++) {
        e.x0 = std::min(e.x0, w->vertices[i].x);
        e.y0 = std::min(e.y0, w->vertices[i].y);
        e.x1 = std::max(e.x1, w->vertices[i].x);
        e.y1 = std::max(e.y1, w->vertices[i].y);
    }
    fixed m = to_fixed(margin);
    auto widen = [](fixed v, fixed by) {
        return static_cast<fixed>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
    };
    return {widen(e.x0, -m), widen(e.y0, -m), widen(e.x1, m), widen(e.y1, m)};
}

// Points anywhere in the world and its margin, near and on vertices and walls (where ties and
// rounding live), with steps up to three units, some of them none.
struct Probes {
    std::mt19937 rng;
    Extent e;
    World* w;

    Probes(World* world, unsigned seed, double margin)
        : rng(seed), e(extent_of(world, margin)), w(world) {}

    fixed uniform(fixed lo, fixed hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    }
    fixed offset(double units, bool coarse) {
        fixed f = uniform(-to_fixed(units), to_fixed(units));
        return coarse ? f & ~4095 : f; // multiples of 1/16 unit meet exactly
    }
    void point(fixed& x, fixed& y) {
        int kind = uniform(0, 9);
        bool coarse = uniform(0, 1) == 1;
        if (kind < 4 || w->walls.count == 0) {
            x = uniform(e.x0, e.x1);
            y = uniform(e.y0, e.y1);
        } else if (kind < 7) {
            const Vertex& v = w->vertices[uniform(0, w->vertices.count - 1)];
            x = wrap_add(v.x, kind == 6 ? 0 : offset(2.0, coarse));
            y = wrap_add(v.y, kind == 6 ? 0 : offset(2.0, coarse));
        } else {
            const Wall& wall = w->walls[uniform(0, w->walls.count - 1)];
            double t = std::uniform_real_distribution<double>(0, 1)(rng);
            x = to_fixed(from_fixed(wall.vertex1->x) * (1 - t) + from_fixed(wall.vertex2->x) * t);
            y = to_fixed(from_fixed(wall.vertex1->y) * (1 - t) + from_fixed(wall.vertex2->y) * t);
            if (kind == 8) {
                x = wrap_add(x, offset(1.6, coarse));
                y = wrap_add(y, offset(1.6, coarse));
            }
        }
    }
    void step(fixed& sx, fixed& sy) {
        int kind = uniform(0, 7);
        sx = kind == 0 ? 0 : offset(3.0, kind < 3);
        sy = kind == 0 ? 0 : offset(3.0, kind < 3);
    }
};

// What the probes met, so that a test can tell it has reached the cases that matter.
struct Seen {
    int regions = 0, pushed = 0, far = 0;
};

std::string where(fixed x, fixed y, fixed sx, fixed sy) {
    return "at (" + std::to_string(x) + ", " + std::to_string(y) + ") step (" + std::to_string(sx) +
           ", " + std::to_string(sy) + ")";
}

// Runs n probes through the grid queries and the full scans and compares every result.
Seen expect_same_answers(World* w, int n, unsigned seed, double margin = 5.0) {
    Probes probes(w, seed, margin);
    Seen seen;
    int failures = 0;
    auto fail = [&](const std::string& what) {
        if (failures++ < 5) ADD_FAILURE() << what;
    };
    for (int i = 0; i < n; i++) {
        fixed x, y, sx, sy;
        probes.point(x, y);
        probes.step(sx, sy);
        Region* expected = find_region_full_scan(w, x, y);
        if (find_region(w, x, y) != expected) fail("find_region " + where(x, y, 0, 0));
        seen.regions += expected != nullptr;

        fixed fx = sx, fy = sy;
        fixed full = collide_walls_full_scan(w, x, y, fx, fy);
        fixed gx = sx, gy = sy;
        fixed grid = collide_walls(w, x, y, gx, gy);
        if (grid != full || gx != fx || gy != fy) fail("collide_walls " + where(x, y, sx, sy));
        fixed bx = sx, by = sy;
        fixed bounded = collide_walls_step(w, x, y, bx, by);
        bool same_distance = full < REACH ? bounded == full : bounded >= REACH;
        if (bx != fx || by != fy || !same_distance)
            fail("collide_walls_step " + where(x, y, sx, sy));
        seen.pushed += fx != sx || fy != sy;
        seen.far += full >= to_fixed(4.0);
    }
    EXPECT_EQ(failures, 0);
    return seen;
}

World* shipped_home() {
    std::string install = std::string(MOXZEL_SOURCE_DIR) + "/data";
    Universe* u = new_universe_in(install, "");
    if (!u) return nullptr;
    std::string path = u->home_path + "/home";
    std::string text;
    if (!read_text_file(path, text)) return nullptr;
    return read_world(path, text, u->home_path, "home", u);
}

// A world over one folder of data/worlds, read through the room store as a server sends it.
struct ExampleWorld : room_test::RoomWorld {
    explicit ExampleWorld(const std::string& name) : RoomWorld(name, false) {
        std::string folder = std::string(MOXZEL_SOURCE_DIR) + "/data/worlds/" + name;
        w.room_dir = folder + "/room";
        w.exit_dir = folder + "/exit";
        w.di_dir = folder + "/di";
        scan_room_directory(&w);
        scan_exit_directory(&w);
    }
};

double uniform(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Rooms of random sizes side by side, some tall enough that the walls between them are
// passages, others low or stepped; walls doubled with other regions (equal distances, so the
// table order decides), walls of no length, nearly level and nearly upright walls, and long
// diagonals that cross many cells.
void add_rooms(WorldBuilder& b, std::mt19937& rng, int columns, int rows, double side) {
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            double x0 = c * side, y0 = r * side;
            double ceiling = uniform(rng, 2.0, 8.0);
            Region* room = b.box(x0, y0, x0 + side * uniform(rng, 0.5, 1.0),
                                 y0 + side * uniform(rng, 0.5, 1.0), uniform(rng, 0, 1), ceiling);
            int a = b.vertex(x0 + uniform(rng, 0, side), y0 + uniform(rng, 0, side));
            int z = b.vertex(from_fixed(b.w->vertices[a].x) + uniform(rng, -2, 2),
                             from_fixed(b.w->vertices[a].y) + 1.0 / 512);
            b.wall(a, z, room, uniform(rng, 0, 1) < 0.5 ? nullptr : room);
            b.wall(a, z, nullptr, room);
            b.wall(a, a, room, nullptr);
            int u = b.vertex(from_fixed(b.w->vertices[a].x) + 1.0 / 1024,
                             from_fixed(b.w->vertices[a].y) + uniform(rng, -2, 2));
            b.wall(u, a, room, room);
        }
    double width = columns * side, height = rows * side;
    for (int i = 0; i < 4; i++) {
        int a = b.vertex(uniform(rng, 0, width), uniform(rng, 0, height));
        int z = b.vertex(uniform(rng, 0, width), uniform(rng, 0, height));
        b.wall(a, z, nullptr, nullptr);
    }
}

} // namespace

TEST(WallQueries, TheShippedHomeWorld) {
    World* w = shipped_home();
    ASSERT_NE(w, nullptr);
    Seen seen = expect_same_answers(w, 20000, 1);
    EXPECT_GT(seen.regions, 1000);
    EXPECT_GT(seen.pushed, 1000);
}

TEST(WallQueries, TheExampleWorldWhileItsRoomsAndExitsArriveAndItsDoorsOpen) {
    ExampleWorld ex("example");
    // Each load adds walls, and a room after its exits joins their ends to its vertices.
    ASSERT_NE(exit_load(&ex.w, 2, nullptr), nullptr);
    expect_same_answers(&ex.w, 2000, 2);
    ASSERT_NE(room_load(&ex.w, 1, nullptr), nullptr);
    expect_same_answers(&ex.w, 2000, 3);
    ASSERT_NE(exit_load(&ex.w, 1, nullptr), nullptr);
    expect_same_answers(&ex.w, 2000, 4);
    ASSERT_NE(room_load(&ex.w, 2, nullptr), nullptr);
    expect_same_answers(&ex.w, 2000, 5);
    ASSERT_NE(room_load(&ex.w, 3, nullptr), nullptr);
    Seen seen = expect_same_answers(&ex.w, 10000, 6);
    EXPECT_GT(seen.regions, 1000);
    EXPECT_GT(seen.pushed, 500);
    ASSERT_GT(ex.w.doors.count, 0);
    for (int32_t i = 0; i < ex.w.doors.count; i++) {
        door_toggle(&ex.w.doors[i]);
        expect_same_answers(&ex.w, 2000, 10 + static_cast<unsigned>(i));
    }
}

TEST(WallQueries, TheAnnexWorld) {
    ExampleWorld annex("annex");
    ASSERT_NE(room_load(&annex.w, 1, nullptr), nullptr);
    expect_same_answers(&annex.w, 5000, 7);
}

TEST(WallQueries, GeneratedWorldsOfRoomsUpToTheFullTable) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        WorldBuilder b;
        add_rooms(b, rng, 8, 7, 6.0 + seed); // 56 rooms of 8 walls, 4 diagonals: 452 walls
        Seen seen = expect_same_answers(b.w, 8000, seed);
        EXPECT_GT(seen.far, 100); // beyond the first reach, the exact query looks further out
        std::mt19937 more(seed + 10);
        add_rooms(b, more, 12, 12, 3.0); // the world grows while in use: 1612 walls
        expect_same_answers(b.w, 8000, seed + 20);
    }
}

TEST(WallQueries, WallsAddedOrMovedBetweenQueries) {
    std::mt19937 rng(4);
    WorldBuilder b;
    add_rooms(b, rng, 4, 4, 8.0);
    expect_same_answers(b.w, 1000, 30);
    // Appended straight into the table, as a hand-built world does.
    Region* room = &b.w->regions[0];
    Wall across{};
    across.vertex1 = &b.w->vertices[0];
    across.vertex2 = &b.w->vertices[b.w->vertices.count - 1];
    across.region1 = room;
    table_add(b.w->walls, across);
    expect_same_answers(b.w, 1000, 31);
    // A door between a wall across several cells and one of no length, turned back and forth.
    Wall* panel = b.wall(b.vertex(40, 40), b.vertex(40, 56), room, nullptr);
    Wall* hidden = b.wall(b.vertex(40, 40), b.vertex(40, 40), room, nullptr);
    Door d{"gate", panel, hidden, nullptr, nullptr, 1};
    Door* door = &b.w->doors[world_add_door(b.w, d)];
    for (int turn = 0; turn < 3; turn++) {
        expect_same_answers(b.w, 1000, 32 + static_cast<unsigned>(turn));
        door_toggle(door);
    }
    // An exit's end joined to another vertex after the grid was built.
    panel->vertex1 = &b.w->vertices[1];
    wall_grid_invalidate(b.w);
    expect_same_answers(b.w, 1000, 40);
}

TEST(WallQueries, WorldsWhoseDistancesWrapAround) {
    // Rooms near both ends of the fixed range: differences of more than 2^31 wrap, and the
    // ray falls back to the full scan for them.
    std::mt19937 rng(5);
    WorldBuilder b;
    for (double at : {-32000.0, -20000.0, 0.0, 15000.0, 32000.0}) {
        b.box(at, at, at + 10, at + 6, 0, 5);
        b.box(at + 10, at, at + 14, at + 6, 1, 2);
        int a = b.vertex(at + uniform(rng, 0, 10), at + uniform(rng, 0, 6));
        int z = b.vertex(at + uniform(rng, 0, 10), at + uniform(rng, 0, 6));
        b.wall(a, z, nullptr, nullptr);
    }
    expect_same_answers(b.w, 20000, 50, 0.0);
}

TEST(WallQueries, AWorldWithoutWalls) {
    WorldBuilder b;
    b.vertex(0, 0);
    expect_same_answers(b.w, 100, 60);
}

TEST(WallQueries, ManyWallsThroughOnePointAndOnTopOfEachOther) {
    // More walls near a point than a query keeps room for, and equal distances everywhere:
    // the table order must decide as in the full scan.
    WorldBuilder b;
    Region* low = b.region(0, 2);
    Region* tall = b.region(0, 6);
    int centre = b.vertex(0, 0);
    for (int i = 0; i < 600; i++) {
        double a = 6.2831853072 * (i % 150) / 150;
        int end = b.vertex(std::cos(a) * (1 + i % 7), std::sin(a) * (1 + i % 7));
        b.wall(centre, end, i % 3 ? tall : low, i % 2 ? tall : nullptr);
    }
    Seen seen = expect_same_answers(b.w, 5000, 70);
    EXPECT_GT(seen.pushed, 500);
}
