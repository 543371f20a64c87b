// Presenting the framebuffer and writing a trace line, in a real window (run under Xvfb).
#include "display/display.h"
#include "display/double_size.h"
#include "display/trace.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool have_display(benchmark::State& state) {
    if (std::getenv("DISPLAY")) return true;
    state.SkipWithError("DISPLAY is not set: run under an X server (for example Xvfb)");
    return false;
}

void present(benchmark::State& state, bool double_size) {
    if (!have_display(state)) return;
    create_display(320, 200, double_size);
    uint8_t* pixels = display_pixels();
    for (int i = 0; i < 320 * 200; ++i)
        pixels[i] = static_cast<uint8_t>(i % 216);
    for (auto _ : state) {
        present_framebuffer();
        benchmark::ClobberMemory();
    }
    release_display();
}

void BM_present_framebuffer_320x200(benchmark::State& state) {
    present(state, false);
}
void BM_present_framebuffer_640x400_double(benchmark::State& state) {
    present(state, true);
}

// The conversion a present through a renderer makes, into memory of its own rather than the
// frame texture: what the loop costs apart from the rest of presenting, the anchor for the
// present figures.
void BM_convert_framebuffer_320x200_alone(benchmark::State& state) {
    std::vector<uint8_t> pixels(320 * 200);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i % 216);
    std::vector<uint32_t> colours(256), out(320 * 200);
    for (int i = 0; i < 256; ++i)
        colours[i] = static_cast<uint32_t>(i) * 0x010101u;
    for (auto _ : state) {
        convert_framebuffer(pixels.data(), 320, 200, false, colours.data(), out.data(), 320);
        benchmark::ClobberMemory();
    }
}

// One line with the trace window open: the append only; the repaint waits for the frame.
void BM_trace_printf_line(benchmark::State& state) {
    if (!have_display(state)) return;
    create_trace_window();
    set_trace_sink(trace_window_sink);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(trace_printf("frame %d: object %s moved\n", n++, "avatar"));
    refresh_trace_window();
    destroy_trace_window();
}

// One line followed by the repaint a frame then makes.
void BM_trace_printf_line_and_repaint(benchmark::State& state) {
    if (!have_display(state)) return;
    create_trace_window();
    set_trace_sink(trace_window_sink);
    int n = 0;
    for (auto _ : state) {
        trace_printf("frame %d: object %s moved\n", n++, "avatar");
        refresh_trace_window();
    }
    destroy_trace_window();
}

} // namespace

BENCHMARK(BM_present_framebuffer_320x200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_present_framebuffer_640x400_double)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_convert_framebuffer_320x200_alone)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_trace_printf_line)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_trace_printf_line_and_repaint)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
