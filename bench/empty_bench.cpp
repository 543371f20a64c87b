/*
 * Times fixed_sqrt on a single value, converted once before the loop.
 */
#include "base/fixed.h"

#include <benchmark/benchmark.h>

static void BM_fixed_sqrt(benchmark::State& state) {
    fixed x = to_fixed(12345.678);
    for (auto _ : state) benchmark::DoNotOptimize(fixed_sqrt(x));
}
BENCHMARK(BM_fixed_sqrt);
