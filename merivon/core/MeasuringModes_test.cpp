// SPDX-License-Identifier: BSD-3-Clause
#include "MeasuringModes.h"

#include <gtest/gtest.h>

#include <map>

namespace merivon
{
namespace
{

// Keeps what the measuring writes, enables and draws, on a canvas of its own.
class RecordingDisplay : public MeasuringDisplay
{
public:
    platform::Canvas Canvas;
    std::map<ResultBox, std::string> Boxes;
    int NewRefEnabled = 0;
    LevelControlsEnabled Levels;
    ViewCursor Cursor = ViewCursor::Default;

    platform::Canvas& View() override { return Canvas; }
    void RefreshView() override {}
    void ShowViewCursor(ViewCursor cursor) override { Cursor = cursor; }
    void ShowResult(ResultBox box, const std::string& text) override { Boxes[box] = text; }
    void EnableNewRef() override { ++NewRefEnabled; }
    void EnableLevelControls(const LevelControlsEnabled& enabled) override { Levels = enabled; }
};

// A 40 x 30 picture whose grey level is 6 x column, shown on the view as the window loads it.
class Measuring : public ::testing::Test
{
protected:
    Measuring()
    {
        platform::Bitmap& b = state.PictureBitmap;
        b.Width = 40;
        b.Height = 30;
        b.Colour = platform::Picture(b.Width, b.Height);
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x)
            {
                b.Values.push_back(static_cast<std::uint8_t>(6 * x));
                b.Colour.At(x, y) =
                    platform::PixelFromColor(platform::ColorFromRgb(6 * x, 6 * x, 6 * x));
            }
        display.Canvas.Image = platform::Picture(b.Width, b.Height);
        modes.ShowPicture();
    }

    // A drag-out from (30, 20) to (10, 5): the region (10, 5, 30, 20), levels 60 to 174.
    void DragOut(int lower, int upper)
    {
        modes.Move(MeasuringMode::Area, 30, 20);
        modes.Press(MeasuringMode::Area, true, 30, 20);
        modes.Move(MeasuringMode::Area, 10, 5);
        modes.Release(MeasuringMode::Area, 10, 5, lower, upper);
    }

    void Line(int x0, int y0, int x1, int y1, bool leftButton = true)
    {
        modes.Press(MeasuringMode::Distance, leftButton, x0, y0);
        modes.Move(MeasuringMode::Distance, x1, y1);
        modes.Release(MeasuringMode::Distance, x1, y1, 0, 255);
    }

    long RedPixels() const
    {
        long n = 0;
        for (std::uint32_t p : display.Canvas.Image.Pixels)
            n += p == platform::PixelFromColor(platform::clRed);
        return n;
    }

    EvaluatorState state;
    RecordingDisplay display;
    MeasuringModes modes{state, display};
};

TEST_F(Measuring, AReleaseMarksAndCountsTheBandButWritesNoBoxBeforeAReference)
{
    DragOut(0, 150); // columns 10 to 25 of rows 5 to 19
    EXPECT_EQ(state.Region, (Rect{10, 5, 30, 20}));
    EXPECT_EQ(state.NumMeasPix, 16 * 15);
    EXPECT_EQ(RedPixels(), 16 * 15);
    EXPECT_TRUE(display.Boxes.empty());
    EXPECT_EQ(display.Levels, LevelControlsAt(LevelMoment::AreaMode));
    EXPECT_EQ(display.NewRefEnabled, 1);
    DragOut(0, 150);
    EXPECT_EQ(display.NewRefEnabled, 1) << "only the first region opens the controls";
}

TEST_F(Measuring, AReferenceShowsItsCountAndEachRecountStartsFromAClearView)
{
    DragOut(0, 150);
    modes.NewReference(MeasuringMode::Area);
    EXPECT_EQ(display.Boxes[ResultBox::NumRefPix], "240");
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "100");
    EXPECT_FALSE(display.Boxes.count(ResultBox::NumMeasPix));

    modes.Recount(0, 90); // columns 10 to 15
    EXPECT_EQ(RedPixels(), 6 * 15);
    EXPECT_EQ(display.Boxes[ResultBox::NumMeasPix], "90");
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "37.5");
    modes.Recount(200, 100);
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "0");
}

TEST_F(Measuring, ACountOfZeroBecomesNoReference)
{
    DragOut(200, 255);
    modes.NewReference(MeasuringMode::Area);
    EXPECT_EQ(state.NumRefPix, 0);
    EXPECT_TRUE(display.Boxes.empty());
}

TEST_F(Measuring, ARightPressStartsNoRegionButItsReleaseCompletesOne)
{
    modes.Move(MeasuringMode::Area, 30, 20);
    modes.Press(MeasuringMode::Area, false, 30, 20);
    EXPECT_FALSE(state.DrawingRegion);
    modes.Release(MeasuringMode::Area, 30, 20, 0, 255);
    EXPECT_TRUE(state.RegionShown);
    EXPECT_EQ(state.NumMeasPix, 0);
    EXPECT_EQ(display.NewRefEnabled, 1);
}

TEST_F(Measuring, LinesShowTheirExtentsAndTheirShareOfTheReference)
{
    Line(10, 10, 13, 14, false); // any button draws a line
    EXPECT_EQ(display.Boxes[ResultBox::NumMeasPix], "3");
    EXPECT_EQ(display.Boxes[ResultBox::NumMeasPix1], "4");
    EXPECT_EQ(state.MeasDist, 5);
    EXPECT_EQ(display.NewRefEnabled, 1);
    modes.NewReference(MeasuringMode::Distance);
    EXPECT_EQ(display.Boxes[ResultBox::NumRefPix], "3");
    EXPECT_EQ(display.Boxes[ResultBox::NumRefPix1], "4");
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "100");
    Line(10, 10, 40, 10);
    EXPECT_EQ(display.Boxes[ResultBox::NumMeasPix], "30");
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "600");
}

TEST_F(Measuring, EnteringAModeWithoutAReferenceEmptiesItsBoxes)
{
    for (auto& [box, text] : std::map<ResultBox, std::string>{{ResultBox::NumRefPix, "1"},
                                                              {ResultBox::NumRefPix1, "1"},
                                                              {ResultBox::NumMeasPix, "1"},
                                                              {ResultBox::NumMeasPix1, "1"},
                                                              {ResultBox::Ratio, "1"}})
        display.Boxes[box] = text;
    modes.EnterArea(0, 150);
    EXPECT_EQ(display.Cursor, ViewCursor::Default);
    EXPECT_EQ(display.Levels, LevelControlsAt(LevelMoment::AreaMode));
    EXPECT_EQ(display.Boxes[ResultBox::NumRefPix1], "1") << "Area leaves the Y boxes alone";
    EXPECT_EQ(display.Boxes[ResultBox::NumRefPix], "");
    EXPECT_EQ(display.Boxes[ResultBox::Ratio], "");
    modes.EnterDistance();
    EXPECT_EQ(display.Cursor, ViewCursor::Cross);
    EXPECT_EQ(display.Levels, LevelControlsAt(LevelMoment::DistanceMode));
    for (const auto& [box, text] : display.Boxes)
        EXPECT_EQ(text, "") << static_cast<int>(box);
}

} // namespace
} // namespace merivon
