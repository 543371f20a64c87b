// render_walk_bench: a walk through a world of many rooms, most of them out of sight. The
// same walk through a small and a large world shows whether the cost follows the view or the
// size of the world.
#include "render_fixtures.h"

#include "base/list.h"
#include "base/table.h"
#include "image/texture.h"
#include "objects/object.h"
#include "render/view.h"
#include "world/world.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {
constexpr int ROOM = 16; // side of a room in map units; doorways are 4 wide, in the middle

// A square grid of n x n rooms. Each room has its own walls, solid beyond, as rooms built side
// by side do; where two rooms meet, one wall of the doorway between them joins them instead.
struct RoomGrid {
    World world{};
    std::vector<std::unique_ptr<Texture>> textures;
    std::map<std::pair<int, int>, Vertex*> vertices;
    std::vector<Region*> rooms;
    Region* solid = nullptr;
    int n;

    Texture* texture(int side, int seed) { return bench::patterned_texture(textures, side, seed); }
    Vertex* vertex(int x, int y) {
        Vertex*& v = vertices[{x, y}];
        if (!v) {
            Vertex r{};
            r.x = to_fixed(x);
            r.y = to_fixed(y);
            v = &world.vertices[table_add(world.vertices, r)];
        }
        return v;
    }
    Region* room(int i, int j) {
        return i < 0 || j < 0 || i >= n || j >= n ? nullptr : rooms[j * n + i];
    }
    void wall(Vertex* a, Vertex* b, Region* left, Region* right, Texture* t) {
        bench::add_wall(world, a, b, left, right, t);
    }
    // One side of room r from corner (x0, y0) to (x1, y1), inside on the left: two solid
    // pieces and the doorway between them, which the room with the neighbour on its right or
    // above builds (the other leaves it out); an outer side is solid all along.
    void side(Region* r, int x0, int y0, int x1, int y1, Region* beyond, bool builds_door,
              Texture* t) {
        const int dx = (x1 - x0) / ROOM, dy = (y1 - y0) / ROOM;
        const int d1 = ROOM / 2 - 2, d2 = ROOM / 2 + 2;
        Vertex* a = vertex(x0, y0);
        Vertex* p = vertex(x0 + dx * d1, y0 + dy * d1);
        Vertex* q = vertex(x0 + dx * d2, y0 + dy * d2);
        Vertex* b = vertex(x1, y1);
        wall(a, p, r, solid, t);
        if (!beyond)
            wall(p, q, r, solid, t);
        else if (builds_door)
            wall(p, q, r, beyond, t);
        wall(q, b, r, solid, t);
    }

    explicit RoomGrid(int rooms_per_side) : n(rooms_per_side) {
        world.objects = new_list<Object>();
        Texture* walls[] = {texture(64, 1), texture(64, 7), texture(128, 9)};
        Texture* floors[] = {texture(64, 2), texture(128, 3)};
        Texture* ceilings[] = {texture(64, 4), texture(64, 5)};
        solid = &world.regions[table_add(world.regions, Region{})];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                Region r{};
                r.floor = to_fixed((i + j) % 2 ? 0.5 : 0);
                r.ceiling = to_fixed(10 + (i * 3 + j) % 4);
                r.floor_texture = floors[(i + j) % 2];
                r.ceiling_texture = ceilings[(i * j) % 2];
                rooms.push_back(&world.regions[table_add(world.regions, r)]);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                Region* r = room(i, j);
                Texture* t = walls[(i + 2 * j) % 3];
                const int x0 = i * ROOM, y0 = j * ROOM, x1 = x0 + ROOM, y1 = y0 + ROOM;
                side(r, x0, y0, x1, y0, room(i, j - 1), false, t);
                side(r, x1, y0, x1, y1, room(i + 1, j), true, t);
                side(r, x1, y1, x0, y1, room(i, j + 1), true, t);
                side(r, x0, y1, x0, y0, room(i - 1, j), false, t);
            }
    }
};

// The walk: 96 steps through the 4 x 4 rooms at the grid's corner, in at one doorway and out
// at the next, turning as it goes, so that the view looks down rows of doorways as often as
// at a room's walls.
std::vector<View> walk() {
    std::vector<View> views;
    for (int k = 0; k < 96; ++k) {
        const double t = k / 96.0 * 6.2831853072;
        View v = *new_view(102943);
        v.x = to_fixed(2 * ROOM + 1.5 * ROOM * std::cos(t));
        v.y = to_fixed(2 * ROOM + 1.5 * ROOM * std::sin(t));
        v.eye_height = to_fixed(5);
        v.angle = to_fixed(t * 3 + 0.3);
        views.push_back(v);
    }
    return views;
}

void BM_RenderWalk(benchmark::State& state) {
    RoomGrid g(static_cast<int>(state.range(0)));
    render_init(320, 200);
    const std::vector<View> views = walk();
    // A hash of every frame of the walk, shown beside the timings as the other renderer
    // benchmarks show theirs.
    uint32_t hash = 2166136261u;
    for (const View& v : views)
        hash = bench::frame_hash(*render_world(g.world, v), hash);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_world(g.world, views[k]));
        k = (k + 1) % views.size();
    }
    state.counters["walls"] = static_cast<double>(g.world.walls.count);
    char text[32];
    std::snprintf(text, sizeof text, "walk %08x", hash);
    state.SetLabel(text);
}
BENCHMARK(BM_RenderWalk)
    ->ArgName("rooms_per_side")
    ->Arg(4)
    ->Arg(16)
    ->Arg(48)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true);
} // namespace
