// One frame of a 200 x 200 surface, filled and as outlines, rendered by the control into its
// frame buffer (software OpenGL under Xvfb in CI). Needs a display: run it under xvfb-run.
#include "DemoSurface.h"
#include "GGraph3D.h"

#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace
{

void Frame(benchmark::State& state, bool fill)
{
    const graph3d::DemoSurface surface = graph3d::MakeDemoSurface(200, 200);
    QWidget host;
    host.resize(600, 600);
    auto* graph = new TGGraph3D(&host);
    graph->setGeometry(0, 0, 600, 600);
    graph->SetData(surface.RowPointers.data(), surface.X.data(), 200, surface.Y.data(), 200);
    graph->Fill = fill;
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
    {
        state.SkipWithError("window not shown");
        return;
    }
    graph->grabFramebuffer();
    if (!graph->GLReady)
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
    {
        // Draws one frame and reads it back, so the time includes finishing the rendering.
        const QImage image = graph->grabFramebuffer();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = 199.0 * 199.0;
    state.counters["depth_bits"] = graph->DepthBits();
}

void BM_Frame200x200Filled(benchmark::State& state)
{
    Frame(state, true);
}
void BM_Frame200x200Outlines(benchmark::State& state)
{
    Frame(state, false);
}

} // namespace

BENCHMARK(BM_Frame200x200Filled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame200x200Outlines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return platform::RunGuiProgram(argc, argv, "graph3d_bench",
                                   [](QApplication&)
                                   {
                                       benchmark::RunSpecifiedBenchmarks();
                                       benchmark::Shutdown();
                                       return 0;
                                   });
}
