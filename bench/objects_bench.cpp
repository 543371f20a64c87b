// object_update cost per frame for 1 to 200 moving objects, in the shipped home world and in
// generated worlds of 60 to 2000 walls; the two wall queries against the scans of every wall;
// and an anchor that costs the same in every build, to give the figures as ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/list.h"
#include "base/table.h"
#include "objects/object.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

// Builds from before the wall grid have no wall queries of their own: their benchmarks are
// left out there, the rest compare like for like.
#if __has_include("objects/wall_queries.h")
#include "objects/wall_queries.h"
#include "world/wall_grid.h"
#define MOXZEL_HAVE_WALL_QUERIES 1
#endif

namespace {

constexpr double SIDE = 4.0; // of a generated world's cells

// A square of `cells` x `cells` cells of 4 units, with walls between them and round them; the
// 31 x 31 world has 1984 such walls and 16 short free-standing ones, 2000 in all. Every cell is
// tall, so the inner walls are passages and bodies wander across the grid.
World* generated_world(int cells) {
    static std::map<int, World*> made;
    World*& w = made[cells];
    if (w) return w;
    auto* world = new World{};
    world->objects = new_list<Object>();
    Region solid{};
    world_add_region(world, solid);
    for (int i = 0; i < cells * cells; i++) {
        Region cell{};
        cell.floor = to_fixed((i % 3) * 0.5); // steps between cells
        cell.ceiling = to_fixed(10.0);
        world_add_region(world, cell);
    }
    for (int row = 0; row <= cells; row++)
        for (int col = 0; col <= cells; col++) {
            Vertex v{};
            v.x = to_fixed(col * SIDE);
            v.y = to_fixed(row * SIDE);
            world_add_vertex(world, v);
        }
    auto vertex = [&](int row, int col) { return &world->vertices[row * (cells + 1) + col]; };
    auto cell = [&](int row, int col) -> Region* {
        if (row < 0 || col < 0 || row >= cells || col >= cells) return &world->regions[0];
        return &world->regions[1 + row * cells + col];
    };
    auto add_wall = [&](Vertex* a, Vertex* b, Region* left, Region* right) {
        Wall wall{};
        wall.vertex1 = a;
        wall.vertex2 = b;
        wall.region1 = left;
        wall.region2 = right;
        world_add_wall(world, wall);
    };
    for (int row = 0; row <= cells; row++)
        for (int col = 0; col < cells; col++) // along +x: the cell above is on the left
            add_wall(vertex(row, col), vertex(row, col + 1), cell(row, col), cell(row - 1, col));
    for (int col = 0; col <= cells; col++)
        for (int row = 0; row < cells; row++) // along +y: the cell to the west is on the left
            add_wall(vertex(row, col), vertex(row + 1, col), cell(row, col - 1), cell(row, col));
    if (cells == 31)
        while (world->walls.count < 2000) {
            int n = world->walls.count;
            add_wall(vertex(n % cells, 3), vertex(n % cells, 4), cell(0, 0), cell(0, 0));
        }
    world->empty = false;
    w = world;
    return w;
}

// The shipped home world, read as start-up reads it; empty when the tree has none.
World* home_world() {
    static World* w = []() -> World* {
        std::string install = std::string(MOXZEL_SOURCE_DIR) + "/data";
        // Without the shipped home the Universe's default textures are missing, which is fatal.
        if (!std::filesystem::exists(install + "/home/home")) return nullptr;
        Universe* u = new_universe_in(install, "");
        if (!u) return nullptr;
        std::string path = u->home_path + "/home";
        std::string text;
        if (!read_text_file(path, text)) return nullptr;
        World* world = read_world(path, text, u->home_path, "home", u);
        if (world) world->empty = false;
        return world;
    }();
    return w;
}

// The middle of the first region tall enough for a body that holds its own middle.
bool open_spot(World* w, double& x, double& y) {
    for (int r = 0; r < w->regions.count; r++) {
        Region* region = &w->regions[r];
        if (from_fixed(region->ceiling) - from_fixed(region->floor) < 6.0) continue;
        double sx = 0, sy = 0;
        int n = 0;
        for (int i = 0; i < w->walls.count; i++) {
            const Wall& wall = w->walls[i];
            if (wall.region1 != region && wall.region2 != region) continue;
            sx += from_fixed(wall.vertex1->x) + from_fixed(wall.vertex2->x);
            sy += from_fixed(wall.vertex1->y) + from_fixed(wall.vertex2->y);
            n += 2;
        }
        if (n == 0) continue;
        x = sx / n;
        y = sy / n;
        if (find_region(w, to_fixed(x), to_fixed(y)) == region) return true;
    }
    return false;
}

// n bodies on a ring round (cx, cy), each pushed along its own heading every frame.
std::vector<Object*> place_bodies(World* w, int n, double cx, double cy, double radius) {
    std::vector<Object*> bodies;
    for (int i = 0; i < n; i++) {
        Object* o = create_object(w);
        double a = 6.2831853072 * i / n;
        object_set_position(o, cx + radius * std::cos(a), cy + radius * std::sin(a), 0);
        o->facing = a;
        add_object(w, o);
        bodies.push_back(o);
    }
    return bodies;
}

void remove_bodies(World* w, const std::vector<Object*>& bodies) {
    for (Object* o : bodies)
        remove_object(w, o);
}

void run_frames(benchmark::State& state, World* w, int count, double cx, double cy, double radius) {
    std::vector<Object*> bodies = place_bodies(w, count, cx, cy, radius);
    int frame = 0;
    for (auto _ : state) {
        // One push every sixth frame, as the input sampling gives the avatar.
        if (frame++ % 6 == 0)
            for (Object* o : bodies)
                object_apply_force(o, 30 * std::cos(o->facing), 30 * std::sin(o->facing), 0);
        for (List<Object>* node = w->objects->next; node; node = node->next)
            object_update(node->data);
    }
    remove_bodies(w, bodies);
    state.counters["objects"] = static_cast<double>(bodies.size());
    state.counters["walls"] = w->walls.count;
}

void BM_ObjectUpdateGenerated(benchmark::State& state) {
    run_frames(state, generated_world(31), static_cast<int>(state.range(0)), 62.0, 62.0, 20.0);
}

// 100 bodies in generated worlds of range(0) x range(0) cells.
void BM_ObjectUpdateWalls(benchmark::State& state) {
    int cells = static_cast<int>(state.range(0));
    double middle = cells * SIDE / 2;
    run_frames(state, generated_world(cells), 100, middle, middle, std::min(20.0, middle / 2));
}

void BM_ObjectUpdateHome(benchmark::State& state) {
    World* w = home_world();
    if (!w) {
        state.SkipWithError("no home world under data/home");
        return;
    }
    double cx, cy;
    if (!open_spot(w, cx, cy)) {
        state.SkipWithError("no region of the home world holds a body");
        return;
    }
    run_frames(state, w, static_cast<int>(state.range(0)), cx, cy, 2.0);
}

// The points and steps of 100 bodies spread over the 2000-wall world.
struct Probe {
    fixed x, y, sx, sy;
};
std::vector<Probe> probes_of(World* w) {
    std::vector<Probe> probes;
    fixed x0 = w->vertices[0].x, y0 = w->vertices[0].y;
    fixed x1 = w->vertices[w->vertices.count - 1].x, y1 = w->vertices[w->vertices.count - 1].y;
    for (int i = 0; i < 100; i++) {
        double t = (i * 0.618034) - static_cast<int>(i * 0.618034), u = (i + 0.5) / 100;
        fixed x = x0 + static_cast<fixed>((x1 - x0) * t),
              y = y0 + static_cast<fixed>((y1 - y0) * u);
        probes.push_back({x, y, to_fixed(0.4 * std::cos(i)), to_fixed(0.4 * std::sin(i))});
    }
    return probes;
}

// The same work in every build: a copy of the ray test of find_region, over every wall of the
// 2000-wall world for 100 points. Figures are given as ratios to it.
void BM_AnchorWallScan(benchmark::State& state) {
    World* w = generated_world(31);
    std::vector<Probe> probes = probes_of(w);
    for (auto _ : state)
        for (const Probe& p : probes) {
            int32_t best = INT32_MAX;
            for (int32_t i = 0; i < w->walls.count; i++) {
                const Wall& wall = w->walls[i];
                fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
                fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
                if (!((y1 <= p.y && p.y < y2) || (y2 <= p.y && p.y < y1))) continue;
                int32_t d = std::min(wrap_sub(x1, p.x), wrap_sub(x2, p.x));
                if (0 < d && d < best) best = d;
            }
            benchmark::DoNotOptimize(best);
        }
}

#ifdef MOXZEL_HAVE_WALL_QUERIES
// One region lookup and one cut step for each of 100 points of the 2000-wall world, through the
// grid and through the scans of every wall.
template <bool GRID> void BM_WallQueries(benchmark::State& state) {
    World* w = generated_world(31);
    std::vector<Probe> probes = probes_of(w);
    for (auto _ : state)
        for (const Probe& p : probes) {
            fixed sx = p.sx, sy = p.sy;
            if (GRID) {
                benchmark::DoNotOptimize(find_region(w, p.x, p.y));
                benchmark::DoNotOptimize(collide_walls_step(w, p.x, p.y, sx, sy));
            } else {
                benchmark::DoNotOptimize(find_region_full_scan(w, p.x, p.y));
                benchmark::DoNotOptimize(collide_walls_full_scan(w, p.x, p.y, sx, sy));
            }
        }
}
// What a room load, an exit's join or a new door costs the next query: the grid of the
// 2000-wall world made again.
void BM_WallGridBuild(benchmark::State& state) {
    World* w = generated_world(31);
    for (auto _ : state) {
        wall_grid_build(w->wall_grid, w->walls, w->doors);
        benchmark::DoNotOptimize(w->wall_grid.cell_walls.data());
    }
    state.counters["cells"] = static_cast<double>(w->wall_grid.columns) * w->wall_grid.rows;
    state.counters["listed"] = static_cast<double>(w->wall_grid.cell_walls.size());
}
BENCHMARK(BM_WallGridBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_WallQueries, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_WallQueries, false)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK(BM_AnchorWallScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectUpdateHome)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ObjectUpdateGenerated)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ObjectUpdateWalls)
    ->Arg(5)
    ->Arg(10)
    ->Arg(15)
    ->Arg(22)
    ->Arg(31)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
