// SPDX-License-Identifier: BSD-3-Clause
#include "GGraph3D.h"
#include "GraphTestHost.h"

#include "testing/RecordingErrorBox.h"

#include <QSurfaceFormat>

#include <cmath>

using namespace graph3d;
using graph3d::testing::ExpectNear;
using graph3d::testing::Matrix;
using graph3d::testing::RecordingHost;
using graph3d::testing::RowGrid;

namespace
{

// What a colour byte becomes in the 8-bit frame buffer after the division by 256.
int Shown(int byte)
{
    return static_cast<int>(std::lround(byte / 256.0 * 255));
}

int CountPixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

QRgb ShownColour(platform::TColor c)
{
    return qRgb(Shown(platform::RedOf(c)), Shown(platform::GreenOf(c)), Shown(platform::BlueOf(c)));
}

class GraphWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        Frame();
        ASSERT_TRUE(graph.GLReady);
        base = Matrix(graph.SavedView());
    }
    QImage Frame() { return graph.grabFramebuffer(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::KeypadModifier)
    {
        QTest::keyClick(&host, static_cast<Qt::Key>(key), modifiers);
    }

    RecordingHost host;
    TGGraph3D& graph = *host.Graph;
    QMatrix4x4 base;
};

} // namespace

TEST_F(GraphWidgetTest, BackgroundAndBoxEdgesInTheThreeAxisColours)
{
    graph.BgColor = platform::ColorFromRgb(0x20, 0x40, 0x61);
    graph.TickCorner = GCornerNone;
    graph.ShowData = false;
    const QImage image = Frame();
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, ShownColour(graph.BgColor) & 0xFFFFFF);
    for (platform::TColor axis : {graph.XAxisColor, graph.YAxisColor, graph.ZAxisColor})
        EXPECT_GT(CountPixels(image, ShownColour(axis)), 100) << std::hex << axis;

    graph.ShowAxes = false;
    const QImage empty = Frame();
    for (platform::TColor axis : {graph.XAxisColor, graph.YAxisColor, graph.ZAxisColor})
        EXPECT_EQ(CountPixels(empty, ShownColour(axis)), 0);
}

TEST_F(GraphWidgetTest, TicksAndLabelsOnlyWithATickCorner)
{
    graph.ShowData = false;
    graph.TextColor = platform::ColorFromRgb(255, 255, 0);
    const int withTicks = CountPixels(Frame(), ShownColour(graph.TextColor));
    graph.TickCorner = GCornerNone;
    const int without = CountPixels(Frame(), ShownColour(graph.TextColor));
    EXPECT_GT(withTicks, 50); // the label glyphs
    EXPECT_EQ(without, 0);
}

TEST_F(GraphWidgetTest, SurfaceShowsBothEndsOfTheColourRamp)
{
    // Rows at z 0, 0, 1, 1: the first cell in DataColor1, the last in DataColor2.
    const RowGrid grid({0, 0.4f, 0.6f, 1}, {0, 0, 1, 1}, 3);
    grid.SetInto(graph);
    graph.ShowAxes = false;
    graph.DataColor1 = platform::ColorFromRgb(255, 255, 0);
    graph.DataColor2 = platform::ColorFromRgb(0, 0, 255);
    const QImage filled = Frame();
    const int first = CountPixels(filled, ShownColour(graph.DataColor1));
    const int last = CountPixels(filled, ShownColour(graph.DataColor2));
    EXPECT_GT(first, 500);
    EXPECT_GT(last, 500);

    graph.Fill = false; // outlines only
    const QImage outline = Frame();
    const int outlined = CountPixels(outline, ShownColour(graph.DataColor1));
    EXPECT_GT(outlined, 10);
    EXPECT_LT(outlined, first);
    EXPECT_GT(CountPixels(outline, ShownColour(graph.BgColor)),
              CountPixels(filled, ShownColour(graph.BgColor)) + 500); // the cells are open

    graph.ShowData = false;
    EXPECT_EQ(CountPixels(Frame(), ShownColour(graph.DataColor2)), 0);
}

TEST_F(GraphWidgetTest, KeysReachTheGraphAndStillTheHost)
{
    Key(Qt::Key_8);
    EXPECT_TRUE(graph.InvertX);
    Key(Qt::Key_Up, Qt::NoModifier); // keypad 8 with Num Lock off
    EXPECT_FALSE(graph.InvertX);
    Key(Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier); // no shift on 5
    EXPECT_TRUE(graph.InvertY);
    Key(Qt::Key_2);
    EXPECT_TRUE(graph.InvertZ);
    Key(Qt::Key_Slash);
    EXPECT_FALSE(graph.Fill);
    EXPECT_EQ(host.Keys.size(), 5u);

    graph.ListenKeyb = false;
    Key(Qt::Key_8);
    EXPECT_FALSE(graph.InvertX);
    ASSERT_EQ(host.Keys.size(), 6u);
    EXPECT_EQ(host.Keys.back(), Qt::Key_8);
}

TEST_F(GraphWidgetTest, KeypadPointCyclesTheTickCorner)
{
    graph.TickCorner = GCorner000;
    for (int v = 1; v <= 9; ++v)
    {
        Key(Qt::Key_Period);
        EXPECT_EQ(graph.TickCorner, v == 9 ? GCorner000 : static_cast<GGraphCorner>(v));
    }
    Key(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(graph.TickCorner, GCorner001);
}

TEST_F(GraphWidgetTest, RotationsShiftsAndZoomWithAltAndCtrl)
{
    Key(Qt::Key_7);
    QMatrix4x4 expected = base;
    expected.rotate(10, 0, 0, 1); // data X is OpenGL z
    ExpectNear(Matrix(graph.SavedView()), expected);
    Key(Qt::Key_7, Qt::KeypadModifier | Qt::AltModifier);
    expected.rotate(1, 0, 0, 1);
    ExpectNear(Matrix(graph.SavedView()), expected);

    Key(Qt::Key_7, Qt::KeypadModifier | Qt::AltModifier | Qt::ControlModifier);
    expected.translate(0, 0, -0.02f);
    ExpectNear(Matrix(graph.SavedView()), expected);

    Key(Qt::Key_Left, Qt::NoModifier); // keypad 4 with Num Lock off: about data Y
    expected.rotate(10, 1, 0, 0);
    ExpectNear(Matrix(graph.SavedView()), expected);

    Key(Qt::Key_3, Qt::KeypadModifier | Qt::ControlModifier);
    expected.translate(0, 0.2f, 0); // data Z is OpenGL y
    ExpectNear(Matrix(graph.SavedView()), expected);

    Key(Qt::Key_Plus, Qt::KeypadModifier | Qt::AltModifier);
    EXPECT_FLOAT_EQ(graph.Zoom, 1.01f);
    Key(Qt::Key_Minus);
    EXPECT_FLOAT_EQ(graph.Zoom, 1.01f - 0.1f);

    Key(Qt::Key_Asterisk); // base view and zoom 1
    EXPECT_FLOAT_EQ(graph.Zoom, 1);
    ExpectNear(Matrix(graph.SavedView()), base);
}

TEST_F(GraphWidgetTest, ResizeAndReparentingKeepTheUserView)
{
    graph.Rotate(30, 0, 1, 0);
    const QMatrix4x4 turned = Matrix(graph.SavedView());
    const QImage before = Frame();

    graph.resize(200, 160);
    Frame();
    ExpectNear(Matrix(graph.SavedView()), turned);
    graph.resize(240, 240);

    QWidget other;
    other.setGeometry(400, 50, 240, 240);
    graph.setParent(&other);
    graph.setGeometry(0, 0, 240, 240);
    other.show();
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const QImage after = Frame();
    EXPECT_TRUE(graph.GLReady);
    EXPECT_EQ(after, before);
    graph.setParent(&host); // back, so the host deletes it
}

TEST(GraphInitTest, FailedInitialisationIsReportedOnce)
{
    testdata::RecordingErrorBox box;
    QWidget host;
    host.resize(120, 120);
    auto* graph = new TGGraph3D(&host);
    QSurfaceFormat core;
    core.setVersion(3, 3);
    core.setProfile(QSurfaceFormat::CoreProfile); // no immediate mode there
    graph->setFormat(core);
    graph->resize(120, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    graph->grabFramebuffer();
    QTest::qWait(50);
    graph->Refresh();
    graph->grabFramebuffer();
    QTest::qWait(50);
    EXPECT_TRUE(graph->GLInitDone);
    EXPECT_FALSE(graph->GLReady);
    ASSERT_EQ(box.Messages.size(), 1u);
    EXPECT_EQ(box.Messages[0], "Error initializining OpenGL");
    EXPECT_EQ(box.Titles[0], "GGraph3D Error");
    graph->Rotate(10, 1, 0, 0); // view commands do nothing then
    EXPECT_EQ(box.Messages.size(), 1u);
}

TEST(GraphChainTest, DestroyedGraphNoLongerWatchesTheHost)
{
    RecordingHost host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    delete host.Graph;
    QTest::keyClick(&host, Qt::Key_8, Qt::KeypadModifier);
    host.hide();
    ASSERT_EQ(host.Keys.size(), 1u);
}
