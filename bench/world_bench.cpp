// world_bench: reading a large world file (2000 vertices, walls and regions).
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int RECORDS = 2000;

// One texture, then a 50 x 40 grid of vertices, one region per vertex and one wall from each
// vertex to the next: every table filled to its fixed capacity.
std::string large_world(int* statements) {
    std::string text = "texture stone stone.ppm\n";
    for (int i = 0; i < RECORDS; ++i)
        text += "vertex " + std::to_string(i % 50 * 4) + ".25 " + std::to_string(i / 50 * 4) + "\n";
    for (int i = 0; i < RECORDS; ++i)
        text += "namedregion r" + std::to_string(i) + " 0 " + std::to_string(8 + i % 5) +
                ".5 stone stone\n";
    for (int i = 0; i < RECORDS; ++i)
        text += "wall " + std::to_string(i) + " " + std::to_string((i + 1) % RECORDS) + " stone " +
                std::to_string(i) + " " + std::to_string((i + 7) % RECORDS) + " 0.125 0.125 0 0\n";
    *statements = 1 + 3 * RECORDS;
    return text;
}

void BM_read_world_file(benchmark::State& state) {
    static Universe* universe = new_universe_in(MOXZEL_SOURCE_DIR "/data", "");
    int statements = 0;
    const std::string text = large_world(&statements);
    int accepted = 1;
    for (auto _ : state) {
        state.PauseTiming();
        World* world = new_world("bench", "", universe, false);
        state.ResumeTiming();
        accepted &=
            read_world_file("bench.world", text, nullptr, world, universe->home_path, universe);
        benchmark::DoNotOptimize(world->walls.count);
    }
    if (!accepted) state.SkipWithError("the generated world was rejected");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["statements"] = benchmark::Counter(
        static_cast<double>(statements), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_read_world_file)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
