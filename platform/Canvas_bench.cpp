// SPDX-License-Identifier: BSD-3-Clause
#include "Canvas.h"

#include <benchmark/benchmark.h>

// A marker-sized figure and a long line: the overlays draw thousands of these per refresh.
static void BM_MarkerCircle(benchmark::State& state)
{
    platform::Canvas c(platform::Picture(640, 480));
    c.Brush = platform::BrushStyle::Clear;
    for (auto _ : state)
        c.Ellipse(100, 100, 106, 106);
    benchmark::DoNotOptimize(c.Image.Pixels.data());
}
BENCHMARK(BM_MarkerCircle);

static void BM_LongLine(benchmark::State& state)
{
    platform::Canvas c(platform::Picture(640, 480));
    for (auto _ : state)
        c.Line(-100000, 3, 100000, 470);
    benchmark::DoNotOptimize(c.Image.Pixels.data());
}
BENCHMARK(BM_LongLine);

BENCHMARK_MAIN();
