// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window measuring lines.
#include "EvaluatorFixture.h"

namespace merivon
{
namespace
{

// --- Distance --------------------------------------------------------------------------------

class Distance : public Evaluator
{
protected:
    Distance()
    {
        Load(GreyPicture(100, 100, [](int x, int y) { return (x * 5 + y * 3) % 256; }));
        form.DistanceButton->click();
    }
    void Line(int x0, int y0, int x1, int y1)
    {
        Press(x0, y0);
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Release(x1, y1);
    }
};

TEST_F(Distance, EnteringTheModeShowsTheExtentBoxes)
{
    EXPECT_EQ(form.GroupBox2->title(), "Reference Distance");
    EXPECT_EQ(form.GroupBox3->title(), "Measured Distance");
    EXPECT_TRUE(form.NumRefPixEdit1->isVisible());
    EXPECT_TRUE(form.NumMeasPixEdit1->isVisible());
    EXPECT_EQ(form.NumRefPixLabel->text(), "X Pixels");
    EXPECT_EQ(form.NumMeasPixLabel->text(), "X Pixels");
    EXPECT_EQ(form.NumRefPixLabel1->text(), "Y pixels");
    EXPECT_EQ(form.NumMeasPixLabel1->text(), "Y Pixels");
    EXPECT_EQ(form.Image1->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(form.Image1->Canvas().PenColor, platform::ColorFromRgb(0, 0, 255));
    form.AreaButton->click();
    EXPECT_FALSE(form.NumRefPixEdit1->isVisible());
    EXPECT_EQ(form.NumRefPixLabel->text(), "Pixels");
}

TEST_F(Distance, ExtentsAndRatioToTheReferenceLine)
{
    Line(10, 10, 40, 10);
    EXPECT_EQ(Text(form.NumMeasPixEdit), "30");
    EXPECT_EQ(Text(form.NumMeasPixEdit1), "0");
    EXPECT_TRUE(form.NewRefButton->isEnabled());
    form.NewRefButton->click();
    EXPECT_EQ(Text(form.NumRefPixEdit), "30");
    EXPECT_EQ(Text(form.NumRefPixEdit1), "0");
    EXPECT_EQ(Text(form.RatioEdit), "100");
    Line(10, 10, 13, 14);
    EXPECT_EQ(Text(form.NumMeasPixEdit), "3");
    EXPECT_EQ(Text(form.NumMeasPixEdit1), "4");
    EXPECT_EQ(form.State.MeasDist, 5.0f);
    EXPECT_EQ(Text(form.RatioEdit), "16.6666660308838");

    form.AreaButton->click();
    form.DistanceButton->click(); // with a reference: the boxes and the line come back
    EXPECT_EQ(Text(form.NumMeasPixEdit), "3");
    EXPECT_EQ(Text(form.NumMeasPixEdit1), "4");
    EXPECT_EQ(Text(form.NumRefPixEdit), "30");
    EXPECT_EQ(Text(form.NumRefPixEdit1), "0");
    EXPECT_EQ(Text(form.RatioEdit), "16.6666660308838");
    EXPECT_EQ(form.Image1->Canvas().GetPixel(10, 10), platform::ColorFromRgb(0, 0, 255));
}

TEST_F(Distance, ARightButtonStartsALineAndAClickKeepsThePreviousLength)
{
    Press(20, 20, Qt::RightButton);
    Move(23, 24);
    Release(23, 24, Qt::RightButton);
    EXPECT_EQ(form.State.MeasDist, 5.0f);
    Press(60, 60);
    Release(60, 60);
    EXPECT_EQ(form.State.LineStart, (Point{60, 60}));
    EXPECT_EQ(form.State.LineEnd, (Point{60, 60}));
    EXPECT_EQ(Text(form.NumMeasPixEdit), "3");
    form.NewRefButton->click();
    EXPECT_EQ(form.State.RefDist, 5.0f);
    EXPECT_EQ(Text(form.NumRefPixEdit), "0");
}

TEST_F(Distance, WithoutAReferenceEnteringTheModeEmptiesTheBoxes)
{
    Line(10, 10, 40, 10);
    form.AreaButton->click();
    form.DistanceButton->click();
    for (QLineEdit* e : {form.NumMeasPixEdit, form.NumMeasPixEdit1, form.NumRefPixEdit,
                         form.NumRefPixEdit1, form.RatioEdit})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
}

TEST_F(Distance, TheRubberBandLineLeavesThePictureUnchangedOnceErased)
{
    const std::vector<std::uint32_t> picture = form.Image1->Canvas().Image.Pixels;
    Press(10, 80);
    Move(70, 20);
    EXPECT_NE(form.Image1->Canvas().Image.Pixels, picture);
    Move(40, 95);
    platform::Canvas expected = form.Image1->Canvas();
    expected.Image.Pixels = picture;
    expected.Mode = platform::PenMode::NotXor;
    expected.Line(10, 80, 40, 95);
    EXPECT_EQ(form.Image1->Canvas().Image.Pixels, expected.Image.Pixels);
    Move(10, 80);
    EXPECT_EQ(form.Image1->Canvas().Image.Pixels, picture);
    Release(10, 80);
}

} // namespace
} // namespace merivon
