// SPDX-License-Identifier: BSD-3-Clause
// The workbench window detecting features and matching them, by the button and by hand.
#include "WorkbenchFixture.h"

#include "platform/qt/BitmapFile.h"
#include "testing/TrackerTexture.h"

#include <QAbstractItemView>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <opencv2/imgcodecs.hpp>

namespace vistrel
{
namespace
{

TEST_F(Workbench, FeaturesAreDetectedOnceDrawnWhiteAndRemovedByUnchecking)
{
    OpenLeft(View(1));
    Tick(form->FeaturesCBox);
    ASSERT_TRUE(Errors().empty());
    EXPECT_EQ(Memo(), (QStringList{"", "Found corners in left image: 617 "}));
    const int count = form->State.CornerCount[0];
    ASSERT_EQ(count, 617);
    for (int i = 0; i < count; i += 50)
    {
        const cv::Point2f c = form->State.Points[5][i];
        EXPECT_EQ(form->Image1->Canvas().GetPixel(PixelOf(c.x), PixelOf(c.y) + 2),
                  platform::clWhite);
    }
    const platform::Picture drawn = Left();
    EXPECT_TRUE(Right().Empty()); // the right selector shows nothing yet

    Tick(form->FeaturesCBox);
    EXPECT_EQ(Left().Pixels, form->State.LeftBitmap.Pixels);
    Tick(form->FeaturesCBox);
    EXPECT_EQ(Left().Pixels, drawn.Pixels);
    EXPECT_EQ(Memo().size(), 2);

    // Entering a parameter edit forgets the corners: they are found again at once.
    Focus(form->SeparationEdit);
    EXPECT_EQ(Memo().size(), 3);
    EXPECT_EQ(form->State.CornerCount[0], 617);
    // Focus coming back from a closed box or list is no new entering.
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason})
    {
        QFocusEvent back(QEvent::FocusIn, reason);
        QApplication::sendEvent(form->Quality, &back);
    }
    EXPECT_EQ(Memo().size(), 3);
}

TEST_F(Workbench, BothSelectorsOnOneImageDetectItOnceAndDrawOnBoth)
{
    OpenLeft(View(1));
    ChooseRight(0);
    Tick(form->FeaturesCBox);
    EXPECT_EQ(Memo(), (QStringList{"", "Found corners in left image: 617 "}));
    const cv::Point2f c = form->State.Points[5][0];
    EXPECT_EQ(form->Image2->Canvas().GetPixel(PixelOf(c.x), PixelOf(c.y) + 2), platform::clWhite);
}

TEST_F(Workbench, ARaisedPointCountIsHeldToTheTableCapacity)
{
    OpenLeft(View(1));
    form->MaxNumPoints->setText("5000");
    form->MinDistance->setText("1");
    Tick(form->FeaturesCBox);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(form->State.CornerCount[0], 1000);
    EXPECT_EQ(form->State.Capacity, 1000);
    for (const auto& table : form->State.Points)
        EXPECT_EQ(table.size(), 1000u);
}

TEST_F(Workbench, ClosingTheLeftListRedrawsEvenWithoutAChange)
{
    OpenLeft(View(1));
    form->ViewCanvas(0).PenColor = platform::clRed;
    form->DrawMarker(100, 100, 5, 0);
    ASSERT_NE(Left().Pixels, form->State.LeftBitmap.Pixels);
    form->ImageLCBox->showPopup();
    form->ImageLCBox->hidePopup();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Left().Pixels == form->State.LeftBitmap.Pixels; }));
}

// The list closes before the box takes the item chosen in it; the redraw must show that item.
TEST_F(Workbench, ClosingTheLeftListRedrawsWithTheItemJustChosen)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    ASSERT_NE(form->State.LeftBitmap.Pixels, form->State.RightBitmap.Pixels);
    for (const bool byMouse : {true, false})
    {
        SCOPED_TRACE(byMouse ? "mouse" : "keyboard");
        form->ImageLCBox->setCurrentIndex(0);
        form->ImageLCBox->showPopup();
        QAbstractItemView* list = form->ImageLCBox->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        // A release soon after the list opened counts as the end of the opening press.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QModelIndex third = list->model()->index(2, 0);
        if (byMouse)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(third).center());
        else
        {
            list->setCurrentIndex(third);
            QTest::keyClick(list, Qt::Key_Return);
        }
        ASSERT_EQ(form->ImageLCBox->currentIndex(), 2);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Left().Pixels == form->State.RightBitmap.Pixels; }));
        EXPECT_FALSE(list->window()->isVisible());
    }
}

TEST_F(Workbench, ANonNumericQualityStopsDetectionAndLeavesTheCountZero)
{
    OpenLeft(View(1));
    form->Quality->setText("x");
    Tick(form->FeaturesCBox);
    EXPECT_EQ(Errors(), std::vector<QString>{"'x' is not a valid floating point value"});
    EXPECT_EQ(form->State.CornerCount[0], 0);
    EXPECT_EQ(Memo(), QStringList{""});
}

TEST_F(Workbench, ParametersTheDetectorCannotTakeAreRefusedInTheErrorBox)
{
    struct Case
    {
        QLineEdit* edit;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {form->MinDistance, "99999999999",
         "The minimum distance must be at most 800 pixels, the diagonal of the image"},
        {form->MaxNumPoints, "100001", "The number of points must be at most 100000"},
    };
    OpenLeft(View(1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        errors.Messages.clear();
        form->MinDistance->setText("10");
        form->MaxNumPoints->setText("1000");
        c.edit->setText(c.text);
        Tick(form->FeaturesCBox);
        EXPECT_EQ(Errors(), std::vector<QString>{c.message});
        EXPECT_EQ(form->State.CornerCount[0], 0);
        EXPECT_EQ(Memo(), QStringList{""});
        Tick(form->FeaturesCBox); // unchecked again for the next case
    }
}

TEST_F(Workbench, MatchingTheSampleTripletLogsCornersAndCorrespondences)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty());
    EXPECT_EQ(Memo(), (QStringList{"", "Found corners in left image: 617 ",
                                   "Found correspondences: 365 "}));
    EXPECT_EQ(form->State.CorrespondenceCount, 365);
    EXPECT_FALSE(form->State.MiddleBitmap.Empty());

    ChooseRight(2);
    Tick(form->CorrespondCBox);
    const cv::Point2f p = form->State.Points[0][0];
    EXPECT_EQ(form->Image1->Canvas().GetPixel(PixelOf(p.x), PixelOf(p.y) + 2), platform::clLime);
    EXPECT_EQ(form->Image1->Canvas().PenColor, platform::clRed);

    // Cancelling the Image 2 dialog tracks with the Image 2 already loaded.
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Memo().last(), "Found correspondences: 365 ");
    EXPECT_EQ(dialog1->Asked, 3);
}

TEST_F(Workbench, MatchingWithoutImage2RefusesWithOneLine)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Memo().size(), 2);
    EXPECT_EQ(form->State.CornerCount, (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Workbench, Image2EqualToImage1StopsWithTheInvalidOperation)
{
    const cv::Mat image = test::TrackerTexture();
    const std::string file = testing::TempDir() + "vistrel_texture.bmp";
    ASSERT_TRUE(cv::imwrite(file, image));

    OpenLeft(file);
    OpenRight(file);
    dialog1->Answers.push_back(file);
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Errors(), std::vector<QString>{"Invalid floating point operation"});
    EXPECT_EQ(form->State.CorrespondenceCount, 0);
    for (const QString& line : Memo())
        EXPECT_FALSE(line.startsWith("Found correspondences: "));
    EXPECT_TRUE(Memo().last().startsWith("Found corners in left image: "));
}

class HandMatching : public Workbench
{
protected:
    void SetUp() override
    {
        Workbench::SetUp();
        OpenLeft(View(1));
        OpenRight(View(1));
    }
    void Press(QWidget* view, Qt::MouseButton button, QPoint at)
    {
        QTest::mouseClick(view, button, {}, at);
    }
};

TEST_F(HandMatching, ALeftClickMarksTheClickAndItsMatchInRed)
{
    Press(form->Image1, Qt::LeftButton, QPoint(160, 120)); // pixel (240, 320)
    ASSERT_TRUE(Errors().empty());
    EXPECT_EQ(form->LastMatch.Point, cv::Point(240, 320));
    EXPECT_EQ(form->Image1->Canvas().GetPixel(240, 324), platform::clRed);
    EXPECT_EQ(form->Image2->Canvas().GetPixel(240, 324), platform::clRed);
    EXPECT_EQ(Memo(), QStringList{""});

    for (QRadioButton* method : {form->SSD, form->SSDNorm})
    {
        method->setChecked(true);
        Press(form->Image1, Qt::LeftButton, QPoint(100, 100));
        EXPECT_EQ(form->LastMatch.Point, cv::Point(150, 266));
        EXPECT_EQ(form->LastMatch.MinLoc, cv::Point(146, 262));
    }
}

TEST_F(HandMatching, ARightButtonClickAlsoRepaintsBothViewsAndEmptiesTheChart)
{
    form->Points3D.Add(1, 2, 3, "0", platform::clRed);
    ASSERT_EQ(form->Points3D.Count(), 1);
    Press(form->Image1, Qt::RightButton, QPoint(160, 120));
    EXPECT_EQ(form->LastMatch.Point, cv::Point(240, 320));
    EXPECT_EQ(Left().Pixels, form->State.LeftBitmap.Pixels);
    EXPECT_EQ(Right().Pixels, form->State.RightBitmap.Pixels);
    EXPECT_EQ(form->Points3D.Count(), 0);
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), 0);
}

TEST_F(HandMatching, ARightViewClickLogsBothPositions)
{
    form->NCC->setChecked(true);
    Press(form->Image2, Qt::LeftButton, QPoint(160, 120));
    EXPECT_EQ(Memo().last(), "Matched points: [240 320] , [240 320]");
    EXPECT_EQ(form->LastMatch.MinLoc, cv::Point(236, 316));
}

TEST_F(HandMatching, ClicksAtTheBorderAreClipped)
{
    Press(form->Image1, Qt::LeftButton, QPoint(0, 0));
    Press(form->Image2, Qt::LeftButton, QPoint(319, 239));
    EXPECT_TRUE(Errors().empty());
    // The corner of the picture is flat background: any place of it matches.
    EXPECT_TRUE(Memo().last().startsWith("Matched points: [478 637] , ["))
        << Memo().last().toStdString();
    EXPECT_TRUE(cv::Rect(0, 0, 480, 640).contains(form->LastMatch.Point));
}

TEST_F(HandMatching, OtherCalibrationModesOnlyResetOnTheRightButton)
{
    form->ManCalBtn->setChecked(true);
    const platform::Picture before = Left();
    Press(form->Image1, Qt::LeftButton, QPoint(160, 120));
    Press(form->Image2, Qt::LeftButton, QPoint(160, 120));
    EXPECT_EQ(Left().Pixels, before.Pixels);
    EXPECT_EQ(Right().Pixels, before.Pixels);
    EXPECT_EQ(Memo(), QStringList{""});
    form->Points3D.Add(1, 2, 3, "0", platform::clRed);
    Press(form->Image1, Qt::RightButton, QPoint(160, 120));
    EXPECT_EQ(form->Points3D.Count(), 0);
}

TEST_F(HandMatching, ANonNumericWindowStopsAfterTheClickedMarker)
{
    form->MatchWindow->setText("abc");
    Press(form->Image1, Qt::LeftButton, QPoint(160, 120));
    EXPECT_EQ(Errors(), std::vector<QString>{"'abc' is not a valid integer value"});
    EXPECT_EQ(form->Image1->Canvas().GetPixel(240, 324), platform::clRed);
    EXPECT_EQ(Right().Pixels, form->State.RightBitmap.Pixels);
}

TEST_F(Workbench, ClicksBeforeTheImagesAreLoadedRefuseWithOneLine)
{
    OpenLeft(View(1));
    const platform::Picture before = Left();
    QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(160, 120));
    QTest::mouseClick(form->Image2, Qt::LeftButton, {}, QPoint(160, 120));
    EXPECT_EQ(Memo().size(), 3);
    EXPECT_EQ(Left().Pixels, before.Pixels);
    EXPECT_TRUE(Right().Empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Workbench, SadMethodsFallBackToPlainSsd)
{
    Tick(form->SAD);
    EXPECT_TRUE(form->SSD->isChecked());
    EXPECT_EQ(Memo().last(), "SAD not implemented now, SSD is used instead");
    Tick(form->SADNormed);
    EXPECT_TRUE(form->SSD->isChecked());
    EXPECT_EQ(Memo().last(), "Normalized SAD not implemented now, SSD is used instead");
}

} // namespace
} // namespace vistrel
