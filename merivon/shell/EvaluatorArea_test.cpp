// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window outlining regions and counting their areas.
#include "EvaluatorFixture.h"

#include <QImage>

#include <cstring>

namespace merivon
{
namespace
{

// --- Area ------------------------------------------------------------------------------------

TEST_F(Evaluator, DraggingOutSpansPressAndPointer)
{
    Load(GreyPicture(100, 100, [](int x, int y) { return (x * 3 + y * 7) % 256; }));
    Drag(50, 40, 10, 80);
    EXPECT_EQ(form.State.Region, (Rect{10, 40, 50, 80}));
    EXPECT_TRUE(form.State.RegionShown);
    int expected = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 10; x < 50; ++x)
            expected += (x * 3 + y * 7) % 256 <= 150;
    EXPECT_EQ(form.State.NumMeasPix, expected);
    EXPECT_LT(expected, 1600);
    EXPECT_EQ(form.Image1->Canvas().GetPixel(10, 40), platform::clRed); // level 100
    EXPECT_EQ(form.Image1->Canvas().Mode, platform::PenMode::Copy);
    // Before a reference exists, no box shows the count.
    EXPECT_TRUE(Text(form.NumMeasPixEdit).isEmpty());
    EXPECT_TRUE(Text(form.RatioEdit).isEmpty());
}

TEST_F(Evaluator, DraggingPastTheEdgesStopsAtTheView)
{
    Load(GreyPicture(100, 80, [](int, int) { return 0; }));
    Move(60, 30);
    Press(60, 30);
    Move(130, 95);
    EXPECT_EQ(form.State.Region, (Rect{60, 30, 100, 79}));
    Move(70, 80);
    EXPECT_EQ(form.State.Region, (Rect{60, 30, 70, 80}));
    Release(70, 80);
    EXPECT_EQ(form.State.NumMeasPix, 10 * 50);
}

TEST_F(Evaluator, EdgeDraggingStopsAtTwentyAndMovingKeepsTheSize)
{
    Load(GreyPicture(100, 100, [](int, int) { return 0; }));
    Drag(20, 20, 80, 60);
    Move(81, 90); // the sizing band of the right edge reaches across the whole view
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::SizeHorCursor);
    Press(81, 90);
    EXPECT_TRUE(form.State.AdjustingRegion);
    EXPECT_FALSE(form.State.DrawingRegion);
    Move(70, 90);
    Move(50, 90);
    Move(30, 90);
    EXPECT_EQ(form.State.Region, (Rect{20, 20, 40, 60}));
    Release(30, 90);
    EXPECT_FALSE(form.State.AdjustingRegion);
    EXPECT_EQ(form.State.NumMeasPix, 20 * 40);

    Move(30, 40);
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::SizeAllCursor);
    Press(30, 40);
    Move(5, 30);
    Move(-20, 30);
    EXPECT_EQ(form.State.Region, (Rect{0, 10, 20, 50}));
    Release(-20, 30);
}

TEST_F(Evaluator, BeforeTheFirstRegionTheEmptyRegionHasSizingZones)
{
    Load(GreyPicture(100, 100, [](int, int) { return 0; }));
    Move(3, 60);
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::SizeHorCursor);
    Move(60, 2);
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::SizeVerCursor);
    Move(60, 60);
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::ArrowCursor);
    Move(4, 50);
    Press(4, 50);
    EXPECT_TRUE(form.State.AdjustingRegion);
    EXPECT_FALSE(form.State.DrawingRegion);
    Move(9, 50);
    Release(9, 50);
    EXPECT_TRUE(form.State.RegionShown); // any release completes a region
}

TEST_F(Evaluator, AnyReleaseCompletesARegion)
{
    Load(GreyPicture(100, 100, [](int, int) { return 0; }));
    Move(50, 50);
    Press(50, 50, Qt::RightButton);
    EXPECT_FALSE(form.State.DrawingRegion);
    Release(50, 50, Qt::RightButton);
    EXPECT_TRUE(form.State.RegionShown);
    EXPECT_TRUE(form.NewRefButton->isEnabled());
    EXPECT_TRUE(form.Edit1->isEnabled());
    EXPECT_EQ(form.State.NumMeasPix, 0);
}

TEST_F(Evaluator, ADragOutShowsItsOutlineAndKeepsThePictureUnderIt)
{
    const auto path = GreyPicture(100, 100, [](int x, int y) { return 160 + (x + y) % 90; });
    Load(path);
    const QImage picture = form.Image1->ShownImage();
    Move(20, 20);
    Press(20, 20);
    Move(70, 50);
    Move(40, 60);
    platform::Canvas expected = form.Image1->Canvas();
    expected.Image = platform::Picture(100, 100);
    std::memcpy(expected.Image.Pixels.data(), picture.constBits(), 100 * 100 * 4);
    expected.Rectangle(20, 20, 40, 60); // only the last outline, in not-xor
    EXPECT_EQ(form.Image1->Canvas().Image.Pixels, expected.Image.Pixels);
    Release(40, 60);
}

// The reference pixels are the dark ones of an otherwise white picture.
class AreaReference : public Evaluator
{
protected:
    AreaReference()
    {
        Load(GreyPicture(100, 100, [](int x, int y) { return y == 50 && x % 10 == 5 ? 0 : 255; }));
    }
};

TEST_F(AreaReference, RatiosOfCountsToTheReference)
{
    // Each drag starts off the sizing bands of the region before it, so that it starts anew.
    Drag(5, 45, 30, 55); // 3 dark pixels
    EXPECT_EQ(form.State.NumMeasPix, 3);
    form.NewRefButton->click();
    EXPECT_EQ(Text(form.NumRefPixEdit), "3");
    EXPECT_EQ(Text(form.RatioEdit), "100");
    EXPECT_TRUE(Text(form.NumMeasPixEdit).isEmpty());
    Drag(12, 60, 3, 40);
    EXPECT_EQ(Text(form.NumMeasPixEdit), "1");
    EXPECT_EQ(Text(form.RatioEdit), "33.3333320617676");
    Drag(62, 70, 0, 30);
    EXPECT_EQ(Text(form.NumMeasPixEdit), "6");
    EXPECT_EQ(Text(form.RatioEdit), "200");
    EXPECT_EQ(Text(form.NumRefPixEdit), "3");

    form.Edit1->setText("120");
    form.Edit2->setEnabled(true);
    form.Edit2->setText("121"); // a reversed band
    EXPECT_EQ(form.State.NumMeasPix, 0);
    EXPECT_EQ(Text(form.RatioEdit), "0");
}

TEST_F(AreaReference, ANewReferenceOfZeroChangesNoBox)
{
    Drag(5, 45, 30, 55);
    form.NewRefButton->click();
    Drag(60, 10, 90, 30); // no dark pixel
    EXPECT_EQ(Text(form.RatioEdit), "0");
    form.NewRefButton->click();
    EXPECT_EQ(form.State.NumRefPix, 0);
    EXPECT_EQ(Text(form.NumRefPixEdit), "3");
    EXPECT_EQ(Text(form.RatioEdit), "0");
}

TEST_F(AreaReference, SwitchingModesRecountsWithAReferenceAndEmptiesWithout)
{
    Drag(5, 45, 30, 55);
    form.DistanceButton->click();
    form.AreaButton->click();
    EXPECT_TRUE(Text(form.NumMeasPixEdit).isEmpty());
    EXPECT_TRUE(Text(form.RatioEdit).isEmpty());
    EXPECT_EQ(form.Image1->Canvas().GetPixel(5, 50), platform::clBlack); // not marked again

    form.NewRefButton->click();
    form.DistanceButton->click();
    EXPECT_EQ(form.GroupBox2->title(), "Reference Distance");
    EXPECT_EQ(form.Image1->Canvas().GetPixel(5, 50), platform::clBlack);
    form.AreaButton->click();
    EXPECT_EQ(form.GroupBox2->title(), "Reference Area");
    EXPECT_EQ(form.GroupBox3->title(), "Measured Area");
    EXPECT_EQ(Text(form.NumMeasPixEdit), "3");
    EXPECT_EQ(Text(form.NumRefPixEdit), "3");
    EXPECT_EQ(Text(form.RatioEdit), "100");
    EXPECT_EQ(form.Image1->Canvas().GetPixel(5, 50), platform::clRed);
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
} // namespace merivon
