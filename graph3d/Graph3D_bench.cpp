// SPDX-License-Identifier: BSD-3-Clause
// Frames of a 200 x 200 surface, filled, as outlines and as outlines with each shared edge once,
// rendered by the control into its frame buffer in each of its three ways of drawing the cells,
// and the same grid as a Q3DSurface wireframe and filled surface for comparison (software OpenGL
// under Xvfb in CI). Every iteration renders a whole frame and reads it back. Needs a display:
// run it under xvfb-run.
#include "DemoSurface.h"
#include "GGraph3D.h"

#include "platform/qt/GuiStartup.h"

#include <Q3DSurface>
#include <QApplication>
#include <QImage>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace
{

constexpr int GridSize = 200;
constexpr int FrameSize = 600;

const graph3d::DemoSurface& Surface()
{
    static const graph3d::DemoSurface surface = graph3d::MakeDemoSurface(GridSize, GridSize);
    return surface;
}

// The pixels of a frame that differ from its top left corner, the background: a way of drawing
// that loses the surface shows here with about the count of the box and ticks alone, however
// fast it is.
double DrawnPixels(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    double n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != background;
    return n;
}

void Frame(benchmark::State& state, bool fill, CellDrawing cells, bool showData = true,
           bool edgesOnce = false)
{
    const graph3d::DemoSurface& surface = Surface();
    QWidget host;
    host.resize(FrameSize, FrameSize);
    auto* graph = new TGGraph3D(&host);
    graph->setGeometry(0, 0, FrameSize, FrameSize);
    graph->SetData(surface.RowPointers.data(), surface.X.data(), GridSize, surface.Y.data(),
                   GridSize);
    graph->Fill = fill;
    graph->Cells = cells;
    graph->ShowData = showData;
    graph->OutlineEdgesOnce = edgesOnce;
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
    const int builds = graph->CellBuilds();
    for (auto _ : state)
    {
        // Draws one frame (ranges, box, ticks, cells) and reads it back, so the time includes
        // finishing the rendering.
        const QImage image = graph->grabFramebuffer();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = (GridSize - 1.0) * (GridSize - 1.0);
    state.counters["depth_bits"] = graph->DepthBits();
    state.counters["builds"] = graph->CellBuilds() - builds; // 0: every frame replayed
    state.counters["drawn"] = DrawnPixels(graph->grabFramebuffer());
}

// A changed view between frames keeps the compiled cells; this is what turning the graph costs.
// Two frames per iteration: Rotate repaints at once, and the grab renders once more.
void RotatedFrame(benchmark::State& state, bool fill, bool edgesOnce = false)
{
    const graph3d::DemoSurface& surface = Surface();
    QWidget host;
    host.resize(FrameSize, FrameSize);
    auto* graph = new TGGraph3D(&host);
    graph->setGeometry(0, 0, FrameSize, FrameSize);
    graph->SetData(surface.RowPointers.data(), surface.X.data(), GridSize, surface.Y.data(),
                   GridSize);
    graph->Fill = fill;
    graph->OutlineEdgesOnce = edgesOnce;
    host.show();
    if (!QTest::qWaitForWindowExposed(&host) || (graph->grabFramebuffer(), !graph->GLReady))
    {
        state.SkipWithError("no OpenGL window");
        return;
    }
    for (auto _ : state)
    {
        graph->Rotate(1, 0, 1, 0);
        const QImage image = graph->grabFramebuffer();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void SurfaceFrame(benchmark::State& state, QSurface3DSeries::DrawFlag mode)
{
    const graph3d::DemoSurface& surface = Surface();
    auto* rows = new QSurfaceDataArray;
    rows->reserve(GridSize);
    for (int i = 0; i < GridSize; ++i)
    {
        auto* row = new QSurfaceDataRow(GridSize);
        for (int j = 0; j < GridSize; ++j)
            (*row)[j].setPosition(
                QVector3D(surface.Y[static_cast<std::size_t>(j)],
                          surface.Rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                          surface.X[static_cast<std::size_t>(i)]));
        rows->append(row);
    }
    Q3DSurface graph;
    graph.setShadowQuality(QAbstract3DGraph::ShadowQualityNone); // the control has none either
    auto* series = new QSurface3DSeries;
    series->dataProxy()->resetArray(rows);
    series->setDrawMode(mode);
    graph.addSeries(series);
    graph.resize(FrameSize, FrameSize);
    graph.show();
    if (!QTest::qWaitForWindowExposed(&graph))
    {
        state.SkipWithError("window not shown");
        return;
    }
    const QSize size(FrameSize, FrameSize);
    if (graph.renderToImage(0, size).isNull())
    {
        state.SkipWithError("no image rendered");
        return;
    }
    for (auto _ : state)
    {
        // Renders the scene afresh into an offscreen buffer and reads it back.
        const QImage image = graph.renderToImage(0, size);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = (GridSize - 1.0) * (GridSize - 1.0);
    state.counters["drawn"] = DrawnPixels(graph.renderToImage(0, size));
}

} // namespace

BENCHMARK_CAPTURE(Frame, Filled / Immediate, true, CellDrawing::Immediate)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, Filled / DisplayList, true, CellDrawing::DisplayList)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, Filled / VertexArrays, true, CellDrawing::VertexArrays)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, Outlines / Immediate, false, CellDrawing::Immediate)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, Outlines / DisplayList, false, CellDrawing::DisplayList)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, Outlines / VertexArrays, false, CellDrawing::VertexArrays)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, OutlinesEdgesOnce / VertexArrays, false, CellDrawing::VertexArrays, true,
                  true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(Frame, BoxAndTicksOnly, true, CellDrawing::Immediate, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(RotatedFrame, Filled, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RotatedFrame, Outlines, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RotatedFrame, OutlinesEdgesOnce, false, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(SurfaceFrame, Q3DSurfaceFilled, QSurface3DSeries::DrawSurface)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(SurfaceFrame, Q3DSurfaceWireframe, QSurface3DSeries::DrawWireframe)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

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
