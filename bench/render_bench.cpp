// render_bench: render_world alone, on the shipped home world and on generated scenes.
#include "render_fixtures.h"

#include "base/list.h"
#include "base/table.h"
#include "image/texture.h"
#include "objects/object.h"
#include "render/view.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {
// A generated world: a large room holding square pillars of assorted heights, some of them
// lower than the eye, so that the view goes on over them.
struct Generated {
    World world{};
    std::vector<std::unique_ptr<Texture>> textures;

    Texture* texture(int side, int seed) { return bench::patterned_texture(textures, side, seed); }
    Vertex* vertex(double x, double y) {
        Vertex v{};
        v.x = to_fixed(x);
        v.y = to_fixed(y);
        return &world.vertices[table_add(world.vertices, v)];
    }
    Region* region(double floor, double ceiling, Texture* f, Texture* c) {
        Region r{};
        r.floor = to_fixed(floor);
        r.ceiling = to_fixed(ceiling);
        r.floor_texture = f;
        r.ceiling_texture = c;
        return &world.regions[table_add(world.regions, r)];
    }
    void wall(Vertex* a, Vertex* b, Region* left, Region* right, Texture* t) {
        bench::add_wall(world, a, b, left, right, t);
    }

    // `walls` walls in all (4 for the room, 4 per pillar), pillars spread over the view of an
    // eye at the origin facing +x.
    explicit Generated(int walls) {
        world.objects = new_list<Object>();
        // A handful of shared textures, as in a real world.
        Texture* wall_texture = texture(64, 1);
        Texture* tops[] = {texture(64, 4), texture(64, 5), texture(128, 6)};
        Region* room = region(0, 20, texture(64, 2), texture(128, 3));
        Region* solid = region(0, 0, nullptr, nullptr);
        Vertex* c[] = {vertex(-5, -400), vertex(400, -400), vertex(400, 400), vertex(-5, 400)};
        for (int i = 0; i < 4; ++i)
            wall(c[i], c[(i + 1) % 4], room, solid, wall_texture);
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int p = 0; p < (walls - 4) / 4; ++p) {
            // Within the quarter-turn view: |y| < x.
            const double x = 8 + unit(random) * 300;
            const double y = (unit(random) * 2 - 1) * (x - 2);
            const double top = unit(random) < 0.5 ? 2 + unit(random) * 2 : 20;
            Region* pillar = region(top, 20, tops[p % 3], nullptr);
            const double h = 0.6;
            Vertex* q[] = {vertex(x - h, y - h), vertex(x - h, y + h), vertex(x + h, y + h),
                           vertex(x + h, y - h)};
            // Clockwise corners: the room on each wall's left, the pillar's top on its right.
            for (int i = 0; i < 4; ++i)
                wall(q[i], q[(i + 1) % 4], room, pillar, wall_texture);
        }
    }
};

// A hash of the frame drawn, shown beside the timings: a change meant only to make the renderer
// faster must leave it as it was.
void show_frame_hash(benchmark::State& state, const Framebuffer* fb) {
    if (!fb) return;
    char text[32];
    std::snprintf(text, sizeof text, "frame %08x", bench::frame_hash(*fb));
    state.SetLabel(text);
}

// The machine running the benchmarks is shared; the least of the repetitions shows the cost
// with the least interference, beside the median.
double least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

View view_at(double x, double y, double eye, double angle) {
    View v = *new_view(102943);
    v.x = to_fixed(x);
    v.y = to_fixed(y);
    v.eye_height = to_fixed(eye);
    v.angle = to_fixed(angle);
    return v;
}

void BM_RenderGenerated(benchmark::State& state) {
    Generated g(static_cast<int>(state.range(0)));
    render_init(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    const View v = view_at(0, 0, 5, 0);
    const Framebuffer* fb = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(fb = render_world(g.world, v));
    state.counters["walls"] = static_cast<double>(g.world.walls.count);
    show_frame_hash(state, fb);
}
BENCHMARK(BM_RenderGenerated)
    ->ArgNames({"walls", "w", "h"})
    ->Args({100, 320, 200})
    ->Args({500, 320, 200})
    ->Args({2000, 320, 200})
    ->Args({500, 640, 400})
    ->Args({500, 1280, 800})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

// The shipped home world, read as the client reads it.
World* home_world() {
    static World* world = [] {
        const std::string install = MOXZEL_SOURCE_DIR "/data";
        const std::string path = install + "/home/home";
        std::ifstream in(path);
        if (!in) return static_cast<World*>(nullptr);
        std::ostringstream text;
        text << in.rdbuf();
        Universe* u = new_universe_in(install, "");
        if (!u) return static_cast<World*>(nullptr);
        World* w = read_world(path, text.str(), u->home_path, "home", u);
        if (w) w->empty = false;
        return w;
    }();
    return world;
}

void BM_RenderHome(benchmark::State& state) {
    World* world = home_world();
    if (!world) {
        state.SkipWithError("no home world in data/home");
        return;
    }
    render_init(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    // From the start, turned by a fifth of a turn per viewpoint.
    const View v = view_at(from_fixed(world->start.x), from_fixed(world->start.y), 5,
                           state.range(0) * 6.2831853072 / 5);
    const Framebuffer* fb = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(fb = render_world(*world, v));
    show_frame_hash(state, fb);
}
BENCHMARK(BM_RenderHome)
    ->ArgNames({"view", "w", "h"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {320}, {200}})
    ->Args({0, 640, 400})
    ->Args({0, 1280, 800})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);
} // namespace

namespace {
// The reference's inner loop is a handful of instructions; where it falls against the 64-byte
// lines the processor fetches code in changes its speed by half (a build with other loop
// alignment once ran it in two thirds of the time). So the loop always starts a line: the
// function is aligned to one and its loops too, whatever the build's own alignment options.
#if defined(__GNUC__) && !defined(__clang__)
#define LINE_ALIGNED_LOOPS __attribute__((noinline, aligned(64), optimize("align-loops=64")))
#else
#define LINE_ALIGNED_LOOPS __attribute__((noinline, aligned(64)))
#endif

LINE_ALIGNED_LOOPS void store_columns(Pixel* fb, const Pixel* texels, int32_t w, int32_t h) {
    for (int32_t c = 0; c < w; ++c) {
        const Pixel* column = texels + (c & 63) * 64;
        uint32_t v = static_cast<uint32_t>(c) << 12;
        Pixel* p = fb + static_cast<size_t>(h - 1) * w + c;
        for (int32_t r = 0; r < h; ++r, p -= w, v += 0x5000)
            *p = column[(v >> 16) & 63];
    }
}

// The floor of any renderer of this kind: one texel load and byte store per pixel, column by
// column, as walls are drawn. Set beside render_world's figures, it tells the machine's speed
// from the renderer's.
void BM_ColumnStoreReference(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0));
    const int32_t h = static_cast<int32_t>(state.range(1));
    std::vector<Pixel> fb(static_cast<size_t>(w) * h);
    std::vector<Pixel> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<Pixel>(i * 7 % 215);
    for (auto _ : state) {
        store_columns(fb.data(), texels.data(), w, h);
        benchmark::DoNotOptimize(fb.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ColumnStoreReference)
    ->ArgNames({"w", "h"})
    ->Args({320, 200})
    ->Args({640, 400})
    ->Args({1280, 800})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);
} // namespace
