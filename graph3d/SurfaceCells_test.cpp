// SPDX-License-Identifier: BSD-3-Clause
// The compiled cells of the control against the cells drawn vertex by vertex: the same picture
// in every mode and view, and a new compilation whenever something the cells show has changed.
#include "DemoSurface.h"
#include "GGraph3D.h"
#include "GraphTestHost.h"
#include "SurfaceCells.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

using namespace graph3d;
using graph3d::testing::DifferingPixels;
using graph3d::testing::RecordingHost;

namespace
{

class SurfaceCellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graph.SetData(surface.RowPointers.data(), surface.X.data(), 40, surface.Y.data(), 50);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        graph.grabFramebuffer();
        ASSERT_TRUE(graph.GLReady);
    }
    QImage Frame(CellDrawing cells)
    {
        graph.Cells = cells;
        return graph.grabFramebuffer();
    }
    // Each compiled way against the direct drawing, in the current state.
    void ExpectSamePicture(const std::string& what)
    {
        // The direct drawing of filled cells can differ by a few hundred pixels in the first
        // frame after other drawing (Mesa); compare with its second frame.
        Frame(CellDrawing::Immediate);
        const QImage direct = Frame(CellDrawing::Immediate);
        for (CellDrawing cells : {CellDrawing::DisplayList, CellDrawing::VertexArrays})
        {
            if (cells == CellDrawing::DisplayList && graph.Fill)
                continue; // lists split quadrilaterals on a diagonal of their own
            const QImage compiled = Frame(cells);
            EXPECT_EQ(compiled, direct) << what << ", way " << static_cast<int>(cells) << ": "
                                        << DifferingPixels(compiled, direct) << " pixels differ";
        }
    }

    DemoSurface surface = MakeDemoSurface(40, 50);
    RecordingHost host;
    TGGraph3D& graph = *host.Graph;
};

TEST_F(SurfaceCellsTest, CompiledCellsDrawTheSamePictureInEveryModeAndView)
{
    struct Setting
    {
        const char* Name;
        std::function<void(TGGraph3D&)> Apply;
    };
    const Setting settings[] = {
        {"base view", [](TGGraph3D&) {}},
        {"turned about Y", [](TGGraph3D& g) { g.Rotate(35, 0, 1, 0); }},
        {"turned about X and Z, shifted",
         [](TGGraph3D& g)
         {
             g.Rotate(-70, 1, 0, 0);
             g.Rotate(20, 0, 0, 1);
             g.Shift(0.3, -0.2, 0.1);
         }},
        {"zoomed and inverted",
         [](TGGraph3D& g)
         {
             g.Zoom = 1.4f;
             g.InvertY = true;
         }},
        {"colour ramp by x, three half-cycles",
         [](TGGraph3D& g)
         {
             g.ColorAxis = GXAxis;
             g.ColorRepeats = 3;
             g.DataColor1 = platform::ColorFromRgb(10, 200, 30);
         }},
        {"window with strides",
         [](TGGraph3D& g)
         {
             g.XFrom = 3;
             g.XTo = 37;
             g.XStep = 3;
             g.YStep = 2;
         }},
        {"cut periphery with fixed z limits",
         [](TGGraph3D& g)
         {
             g.FixZMin = g.FixZMax = true;
             g.ZMinValue = -0.2f;
             g.ZMaxValue = 0.4f;
             g.CutPeriphery = true;
         }},
        {"each shared edge once", [](TGGraph3D& g) { g.OutlineEdgesOnce = true; }},
        {"each shared edge once, clipped to the limits",
         [](TGGraph3D& g) { g.ClipToLimits = true; }},
    };
    for (const Setting& setting : settings)
    {
        setting.Apply(graph); // cumulative: each view keeps the earlier settings
        for (bool fill : {true, false})
        {
            graph.Fill = fill;
            ExpectSamePicture(std::string(setting.Name) + (fill ? ", filled" : ", outlines"));
        }
    }
}

TEST_F(SurfaceCellsTest, ValuesChangedInPlaceShowAfterRefresh)
{
    for (CellDrawing cells : {CellDrawing::DisplayList, CellDrawing::VertexArrays})
        for (bool fill : {true, false})
        {
            graph.Fill = fill;
            const QImage before = Frame(cells);
            const int builds = graph.CellBuilds();
            // Raise one corner of the grid in the host's own array, without SetData.
            surface.Rows[5][7] += 0.8f;
            graph.Refresh();
            const QImage after = Frame(cells);
            EXPECT_NE(after, before) << "way " << static_cast<int>(cells) << ", fill " << fill;
            EXPECT_GT(graph.CellBuilds(), builds);
            if (cells != CellDrawing::DisplayList || !fill) // lists split quadrilaterals apart
            {
                EXPECT_EQ(after, Frame(CellDrawing::Immediate));
            }
        }
}

TEST_F(SurfaceCellsTest, EveryInputOfTheCellsRecompilesThemEvenWithoutRefresh)
{
    // Each change, made straight in the fields or the host's arrays, must show at the next frame.
    const std::function<void(TGGraph3D&)> changes[] = {
        [](TGGraph3D& g) { g.Fill = !g.Fill; },
        [](TGGraph3D& g) { g.DataColor2 = platform::ColorFromRgb(0, 90, 255); },
        [](TGGraph3D& g) { g.ColorRepeats = 4; },
        [](TGGraph3D& g) { g.Zoom = 0.8f; },
        [](TGGraph3D& g) { g.YFrom = 9; },
        [&](TGGraph3D&) { surface.Rows[20][30] -= 1.5f; },
        [&](TGGraph3D&) { surface.X[39] += 2; }, // moves the X range
        [&](TGGraph3D&) { surface.RowPointers[10] = surface.Rows[11].data(); },
    };
    graph.Cells = CellDrawing::VertexArrays;
    int k = 0;
    for (const auto& change : changes)
    {
        const QImage before = graph.grabFramebuffer();
        EXPECT_EQ(graph.grabFramebuffer(), before) << "change " << k; // replayed unchanged
        change(graph);
        const QImage after = graph.grabFramebuffer();
        EXPECT_NE(after, before) << "change " << k;
        EXPECT_EQ(after, Frame(CellDrawing::Immediate)) << "change " << k;
        graph.Cells = CellDrawing::VertexArrays;
        ++k;
    }
}

TEST_F(SurfaceCellsTest, ViewChangesReplayTheCompiledCells)
{
    for (CellDrawing cells : {CellDrawing::DisplayList, CellDrawing::VertexArrays})
    {
        Frame(cells);
        const int builds = graph.CellBuilds();
        graph.Rotate(15, 0, 1, 0);
        graph.Shift(0.1, 0, 0);
        const QImage turned = Frame(cells);
        graph.resize(200, 180);
        Frame(cells);
        EXPECT_EQ(graph.CellBuilds(), builds);
        graph.resize(240, 240);
        EXPECT_EQ(Frame(cells), turned);
        graph.Refresh(); // the host may have changed anything: compile again
        Frame(cells);
        EXPECT_EQ(graph.CellBuilds(), builds + 1);
    }
}

TEST_F(SurfaceCellsTest, ANewContextCompilesTheCellsAgain)
{
    graph.Rotate(25, 1, 0, 0);
    const QImage before = graph.grabFramebuffer();
    const int builds = graph.CellBuilds();
    QWidget other;
    other.setGeometry(400, 50, 240, 240);
    graph.setParent(&other); // another window: Qt makes a new context
    graph.setGeometry(0, 0, 240, 240);
    other.show();
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_EQ(graph.grabFramebuffer(), before);
    EXPECT_GT(graph.CellBuilds(), builds);
    graph.setParent(&host);
}

} // namespace

TEST(CellInputsTest, EveryInputChangesTheKeyAndTheViewDoesNot)
{
    const DemoSurface surface = MakeDemoSurface(6, 5);
    std::vector<std::vector<float>> rows = surface.Rows;
    std::vector<const float*> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    GraphState base;
    SetData(base, pointers.data(), surface.X.data(), 6, surface.Y.data(), 5);
    GetMinMax(base);
    const CellInputs key = CellInputsOf(base);
    EXPECT_EQ(CellInputsOf(base), key);

    GraphState viewOnly = base; // neither the box nor the ticks nor the background reach cells
    viewOnly.TickCorner = GCornerNone;
    viewOnly.BgColor = platform::clWhite;
    viewOnly.XAxisColor = platform::clBlue;
    viewOnly.ShowAxes = false;
    EXPECT_EQ(CellInputsOf(viewOnly), key);

    const std::function<void(GraphState&)> changes[] = {
        [](GraphState& s) { s.Fill = false; },
        [](GraphState& s) { s.DataColor1 = 0x123456; },
        [](GraphState& s) { s.ColorAxis = GYAxis; },
        [](GraphState& s) { s.Zoom = -1; }, // draws as zoom 1, but kept apart all the same
        [](GraphState& s) { s.XStep = 2; },
        [](GraphState& s) { s.YTo = 3; },
        [](GraphState& s) { s.ZAxisEnd = 0.5f; },
        [](GraphState& s) { s.XMaxValue = 0.25f; },
        [](GraphState& s) { s.ClipToLimits = true; },
        [](GraphState& s) { s.OutlineEdgesOnce = true; },
        [](GraphState& s) { s.ZAxisStart = -s.ZAxisStart; }, // a sign of zero counts
    };
    int k = 0;
    for (const auto& change : changes)
    {
        GraphState s = base;
        change(s);
        EXPECT_FALSE(CellInputsOf(s) == key) << "change " << k++;
    }
    rows[3][2] = std::nextafter(rows[3][2], 10.0f); // one value, by one unit in the last place
    EXPECT_FALSE(CellInputsOf(base) == key);
}

TEST(CellBatchTest, FilledCellsAreQuadrilateralsAndOutlinesTheLoopsSegments)
{
    // A 3 x 3 grid drawn with column stride 2: two cells, (0,0)-(1,2) and (1,0)-(2,2).
    const float x[] = {0, 1, 2}, y[] = {0, 1, 2};
    const float r0[] = {0, 0.1f, 0.2f}, r1[] = {0.3f, 0.4f, 0.5f}, r2[] = {0.6f, 0.7f, 1};
    const float* z[] = {r0, r1, r2};
    GraphState s;
    SetData(s, z, x, 3, y, 3, 0, 2, 1, 0, 2, 2);
    GetMinMax(s);
    CellBatch filled, lines;
    BuildCellBatch(s, true, filled);
    BuildCellBatch(s, false, lines);
    ASSERT_EQ(filled.Positions.size(), 2u * 4 * 3);
    ASSERT_EQ(lines.Positions.size(), 2u * 8 * 3);
    // Box-frame z is data x, box-frame x data y: the corners A, B, C, D of each cell.
    const float cornerX[] = {0, 1, 1, 0, 1, 2, 2, 1}, cornerY[] = {0, 0, 2, 2, 0, 0, 2, 2};
    const float size = CubeSize(s);
    for (std::size_t k = 0; k < 8; ++k)
    {
        EXPECT_FLOAT_EQ(filled.Positions[3 * k + 2], cornerX[k] / 2 * size) << k;
        EXPECT_FLOAT_EQ(filled.Positions[3 * k], cornerY[k] / 2 * size) << k;
        const std::size_t cell = k / 4, next = cell * 4 + (k + 1) % 4;
        // Segment k of the outlines runs from corner k to the next corner of its cell.
        EXPECT_EQ(lines.Positions[6 * k + 2], filled.Positions[3 * k + 2]) << k;
        EXPECT_EQ(lines.Positions[6 * k + 3], filled.Positions[3 * next]) << k;
        EXPECT_EQ(lines.Positions[6 * k + 4], filled.Positions[3 * next + 1]) << k;
        EXPECT_EQ(lines.Colours[6 * k + 4], filled.Colours[3 * next + 1]) << k;
    }

    s.ClipToLimits = true; // fixed limits around the first cell only
    s.XMinValue = s.YMinValue = s.ZMinValue = 0;
    s.XMaxValue = 0.9f, s.YMaxValue = 2, s.ZMaxValue = 0.25f;
    BuildCellBatch(s, true, filled);
    EXPECT_EQ(filled.Positions.size(), 4u * 3);

    s.ZAxisEnd = s.ZAxisStart; // a collapsed axis drops every vertex: nothing to draw
    BuildCellBatch(s, false, lines);
    EXPECT_TRUE(lines.Positions.empty());
}

namespace
{

// A batch of outline segments from point names: "AB" runs from point A to point B; each point's
// colour is its position's first coordinate halved, so colours travel with their vertices.
CellBatch Segments(const std::vector<std::string>& segments)
{
    CellBatch batch;
    for (const std::string& segment : segments)
        for (char point : segment)
        {
            const float p = static_cast<float>(point - 'A');
            batch.Positions.insert(batch.Positions.end(), {p, 2 * p, 0});
            batch.Colours.insert(batch.Colours.end(), {p / 2, 0, 1});
        }
    return batch;
}

} // namespace

TEST(CellBatchTest, EachSegmentStaysOnceAtItsLastDrawingInItsDirection)
{
    struct Case
    {
        std::vector<std::string> In, Out;
    };
    const Case cases[] = {
        {{}, {}},
        {{"AB", "BC", "CD", "DA"}, {"AB", "BC", "CD", "DA"}}, // one loop: nothing shared
        {{"AB", "BC", "CB", "CD"}, {"AB", "CB", "CD"}},       // reversed: the later direction
        {{"AB", "BC", "AB", "CA", "BA"}, {"BC", "CA", "BA"}}, // three drawings of one edge
        {{"AB", "AC", "BA", "CA"}, {"BA", "CA"}},
    };
    for (const Case& c : cases)
    {
        CellBatch batch = Segments(c.In);
        KeepEachSegmentOnce(batch);
        const CellBatch expected = Segments(c.Out);
        EXPECT_EQ(batch.Positions, expected.Positions) << c.In.size() << " segments in";
        EXPECT_EQ(batch.Colours, expected.Colours) << c.In.size() << " segments in";
    }
}

TEST(CellBatchTest, OutlinesWithEachSharedEdgeOnceKeepEveryEdgeOfTheGrid)
{
    // A 4 x 3 grid: 3 x 2 cells, 24 loop segments, of which the 7 inner edges are drawn twice.
    const float x[] = {0, 1, 2, 3}, y[] = {0, 1, 2};
    const float r0[] = {0, 0.1f, 0.2f}, r1[] = {0.3f, 0.4f, 0.5f}, r2[] = {0.6f, 0.7f, 1},
                r3[] = {0.2f, 0.9f, 0.8f};
    const float* z[] = {r0, r1, r2, r3};
    GraphState s;
    SetData(s, z, x, 4, y, 3);
    GetMinMax(s);
    CellBatch loops, once, filled, filledOnce;
    BuildCellBatch(s, false, loops);
    BuildCellBatch(s, true, filled);
    s.OutlineEdgesOnce = true;
    BuildCellBatch(s, false, once);
    BuildCellBatch(s, true, filledOnce);
    EXPECT_EQ(loops.Positions.size(), 24u * 6);
    EXPECT_EQ(once.Positions.size(), 17u * 6); // 4 x 2 + 3 x 3 edges of the grid
    KeepEachSegmentOnce(loops);
    EXPECT_EQ(once.Positions, loops.Positions);
    EXPECT_EQ(filledOnce.Positions, filled.Positions); // filled cells are not outlines
}
