// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window's band of grey levels.
#include "EvaluatorFixture.h"

#include <QChartView>
#include <QScrollArea>

namespace merivon
{
namespace
{

// --- The band --------------------------------------------------------------------------------

class Band : public Evaluator
{
protected:
    Band()
    {
        Load(GreyPicture(100, 100, [](int x, int) { return x * 255 / 99; }));
        Drag(100, 55, -10, 5); // all columns of rows 5 to 54
    }
    int Lower() const { return form.Down_lev->value(); }
    int Upper() const { return form.Up_lev->value(); }
    int Counted(int lower, int upper) const
    {
        int n = 0;
        for (int x = 0; x < 100; ++x)
            n += lower <= x * 255 / 99 && x * 255 / 99 <= upper;
        return n * 50;
    }
};

TEST_F(Band, PresetsSetTheBandTheControlsAndTheMarker)
{
    form.White->click();
    EXPECT_EQ(Lower(), 150);
    EXPECT_EQ(Upper(), 255);
    EXPECT_EQ(Text(form.Edit2), "150");
    EXPECT_EQ(Text(form.Edit1), "255");
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 150);
    EXPECT_EQ(form.State.NumMeasPix, Counted(150, 255));

    form.Black->click();
    EXPECT_EQ(Lower(), 0);
    EXPECT_EQ(Upper(), 150);
    EXPECT_EQ(Text(form.Edit2), "0");
    EXPECT_EQ(Text(form.Edit1), "150");
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 150);
    EXPECT_EQ(form.State.NumMeasPix, Counted(0, 150));

    form.User->click();
    EXPECT_EQ(Lower(), 100);
    EXPECT_EQ(Upper(), 180);
    EXPECT_EQ(Text(form.Edit2), "100");
    EXPECT_EQ(Text(form.Edit1), "180");
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 180);
    EXPECT_EQ(form.Chart1->ShownMarker().Bars, 1);
    EXPECT_EQ(form.State.NumMeasPix, Counted(100, 180));
}

TEST_F(Band, ScrollBarsMirrorIntoTheirBoxesAndRecount)
{
    form.Up_lev->setValue(200);
    EXPECT_EQ(Text(form.Edit1), "200");
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 200);
    EXPECT_EQ(form.State.NumMeasPix, Counted(0, 200));
    // The view is redrawn before the marking: no red left over from the wider band.
    form.Up_lev->setValue(20);
    EXPECT_EQ(form.Image1->Canvas().GetPixel(50, 10),
              form.State.PictureBitmap.Colour.ColorAt(50, 10));
    EXPECT_EQ(form.Image1->Canvas().GetPixel(5, 10), platform::clRed);
    EXPECT_EQ(form.State.NumMeasPix, Counted(0, 20));
}

TEST_F(Band, ATextOutsideTheRangeTakesTheBoundOnlyWhenThePositionChanges)
{
    form.Up_lev->setValue(200);
    form.Edit1->setText("300");
    EXPECT_EQ(Upper(), 255);
    EXPECT_EQ(Text(form.Edit1), "255");
    form.Edit1->setText("300");
    EXPECT_EQ(Upper(), 255);
    EXPECT_EQ(Text(form.Edit1), "300");
    EXPECT_EQ(form.State.NumMeasPix, Counted(0, 255));
}

TEST_F(Band, ATextThatIsNoNumberShowsTheErrorAndKeepsThePosition)
{
    form.Edit1->setText("12a");
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_EQ(errors.Messages[0], "'12a' is not a valid integer value");
    EXPECT_EQ(errors.Titles[0], QApplication::applicationDisplayName());
    EXPECT_EQ(Upper(), 150);
    form.Edit1->clear();
    ASSERT_EQ(errors.Messages.size(), 2u);
    EXPECT_EQ(errors.Messages[1], "'' is not a valid integer value");
}

TEST_F(Evaluator, BeforeTheFirstRegionTheScrollBarsMoveAlone)
{
    Load(GreyPicture(10, 10, [](int, int) { return 0; }));
    form.Up_lev->setValue(90);
    EXPECT_EQ(Text(form.Edit1), "150");
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 150);
    EXPECT_EQ(form.State.NumMeasPix, 0);
}

TEST_F(Evaluator, WhiteBeforeAnyRegionLeavesTheUpperBoxAsItWas)
{
    form.DistanceButton->click();
    form.AreaButton->click(); // opens the presets before any region exists
    form.White->click();
    EXPECT_EQ(form.Up_lev->value(), 255);
    EXPECT_EQ(Text(form.Edit1), "150");
    EXPECT_EQ(Text(form.Edit2), "150");
}

} // namespace
} // namespace merivon
