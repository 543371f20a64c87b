// object_update cost per frame for 1, 10 and 100 moving objects, in the shipped home world
// and in a generated world of 2000 walls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/list.h"
#include "base/table.h"
#include "objects/object.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

// A 31 x 31 grid of 4-unit cells, 1984 walls between them and round them, plus 16 short
// free-standing walls: 2000 in all. Every cell is tall, so the inner walls are passages and
// bodies wander across the grid while every step still scans every wall.
World* generated_world() {
    static World* w = [] {
        constexpr int CELLS = 31;
        constexpr double SIDE = 4.0;
        auto* world = new World{};
        world->objects = new_list<Object>();
        Region solid{};
        world_add_region(world, solid);
        for (int i = 0; i < CELLS * CELLS; i++) {
            Region cell{};
            cell.floor = to_fixed((i % 3) * 0.5); // steps between cells
            cell.ceiling = to_fixed(10.0);
            world_add_region(world, cell);
        }
        for (int row = 0; row <= CELLS; row++)
            for (int col = 0; col <= CELLS; col++) {
                Vertex v{};
                v.x = to_fixed(col * SIDE);
                v.y = to_fixed(row * SIDE);
                world_add_vertex(world, v);
            }
        auto vertex = [&](int row, int col) { return &world->vertices[row * (CELLS + 1) + col]; };
        auto cell = [&](int row, int col) -> Region* {
            if (row < 0 || col < 0 || row >= CELLS || col >= CELLS) return &world->regions[0];
            return &world->regions[1 + row * CELLS + col];
        };
        auto add_wall = [&](Vertex* a, Vertex* b, Region* left, Region* right) {
            Wall wall{};
            wall.vertex1 = a;
            wall.vertex2 = b;
            wall.region1 = left;
            wall.region2 = right;
            world_add_wall(world, wall);
        };
        for (int row = 0; row <= CELLS; row++)
            for (int col = 0; col < CELLS; col++) // along +x: the cell above is on the left
                add_wall(vertex(row, col), vertex(row, col + 1), cell(row, col),
                         cell(row - 1, col));
        for (int col = 0; col <= CELLS; col++)
            for (int row = 0; row < CELLS; row++) // along +y: the cell to the west is on the left
                add_wall(vertex(row, col), vertex(row + 1, col), cell(row, col - 1),
                         cell(row, col));
        while (world->walls.count < 2000) {
            int n = world->walls.count;
            add_wall(vertex(n % CELLS, 3), vertex(n % CELLS, 4), cell(0, 0), cell(0, 0));
        }
        world->empty = false;
        return world;
    }();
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

void run_frames(benchmark::State& state, World* w, double cx, double cy, double radius) {
    std::vector<Object*> bodies = place_bodies(w, static_cast<int>(state.range(0)), cx, cy, radius);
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
}

void BM_ObjectUpdateGenerated(benchmark::State& state) {
    run_frames(state, generated_world(), 62.0, 62.0, 20.0);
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
    run_frames(state, w, cx, cy, 2.0);
}

} // namespace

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
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
