// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window loading pictures and counting their grey levels.
#include "EvaluatorFixture.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtPaths.h"
#include "testing/OddNames.h"
#include "testing/TestData.h"

#include <QBarSeries>
#include <QChartView>
#include <QFileInfo>
#include <QImage>
#include <QLineSeries>
#include <QScrollArea>
#include <QValueAxis>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace merivon
{
namespace
{

// --- Loading and the histogram ---------------------------------------------------------------

std::vector<double> Counts(const TForm1& f)
{
    std::vector<double> counts;
    const auto points = f.Series1->points();
    for (int k = 0; k < points.size(); ++k)
    {
        EXPECT_EQ(points[k].x(), k);
        counts.push_back(points[k].y());
    }
    return counts;
}

TEST_F(Evaluator, ACancelledDialogBeforeAnyLoadGives256ZeroCounts)
{
    form.Button1->click();
    EXPECT_EQ(dialog->Asked, 1u);
    EXPECT_EQ(Counts(form), std::vector<double>(256, 0.0));
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 150);
    EXPECT_EQ(form.Chart1->ShownMarker().Height, 0);
    EXPECT_EQ(form.Chart1->ShownMarker().Bars, 1);
    EXPECT_FALSE(form.Image1->isEnabled());
    EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(Evaluator, LoadingShowsThePictureAndCountsEveryGreyLevel)
{
    form.Up_lev->setValue(180);
    Load(testdata::Samples("grey/coins_384x303.bmp"));
    ASSERT_TRUE(errors.Messages.empty());
    EXPECT_TRUE(form.Image1->isEnabled());
    EXPECT_EQ(form.Image1->size(), QSize(384, 303));
    const QImage shown = form.Image1->ShownImage();
    const QImage file = QImage(QString::fromStdString(testdata::Samples("grey/coins_384x303.bmp")))
                            .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, file);

    std::ifstream list(testdata::Samples("grey/histograms.txt"));
    std::string word;
    while (list >> word && word != "coins_384x303.bmp")
        ;
    int w = 0, h = 0;
    list >> w >> h;
    std::vector<double> expected(256);
    for (double& c : expected)
        list >> c;
    EXPECT_EQ(Counts(form), expected);
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 180);
    EXPECT_EQ(form.Chart1->ShownMarker().Height,
              *std::max_element(expected.begin(), expected.end()));

    // A new view bitmap comes with black pen, copy mode and a solid white brush.
    const platform::Canvas& c = form.Image1->Canvas();
    EXPECT_EQ(c.PenColor, platform::clBlack);
    EXPECT_EQ(c.PenWidth, 1);
    EXPECT_EQ(c.Mode, platform::PenMode::Copy);
    EXPECT_EQ(c.Brush, platform::BrushStyle::Solid);
    EXPECT_EQ(c.BrushColor, platform::clWhite);
    EXPECT_TRUE(form.DoubleBuffered());
}

// A picture given on the command line goes through what the dialog's answer goes through: the
// same picture, view, histogram and marker, the dialog not yet made, and a file that is no
// bitmap shown in the error box with nothing changed.
TEST(CommandLinePicture, OpensAsIfChosenInTheDialog)
{
    testdata::RecordingErrorBox errors;
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    TForm1 given(TitledVariant), chosen(TitledVariant);
    for (TForm1* form : {&given, &chosen})
    {
        form->Up_lev->setValue(180);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    auto dialog = std::make_unique<AnsweringDialog>();
    dialog->Answers = {coins};
    chosen.PictureDialog = std::move(dialog);
    chosen.Button1->click();
    // As the program does with its argument.
    EXPECT_TRUE(platform::RunHandler([&] { given.LoadPicture(coins); }));
    ASSERT_TRUE(errors.Messages.empty());

    EXPECT_EQ(given.PictureDialog, nullptr); // "Open Picture" still makes it on its first click
    EXPECT_EQ(given.State.PictureBitmap.Width, 384);
    EXPECT_EQ(given.State.PictureBitmap.Values, chosen.State.PictureBitmap.Values);
    EXPECT_EQ(given.Image1->ShownImage(), chosen.Image1->ShownImage());
    EXPECT_EQ(given.Image1->size(), QSize(384, 303));
    EXPECT_TRUE(given.Image1->isEnabled());
    EXPECT_TRUE(given.DoubleBuffered());
    EXPECT_EQ(Counts(given), Counts(chosen));
    EXPECT_GT(Counts(given)[100], 0);
    EXPECT_EQ(given.Chart1->ShownMarker().Level, 180);
    EXPECT_EQ(given.Chart1->ShownMarker().Height, chosen.Chart1->ShownMarker().Height);

    const QImage before = given.Image1->ShownImage();
    EXPECT_FALSE(
        platform::RunHandler([&] { given.LoadPicture(testdata::Samples("grey/histograms.txt")); }));
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_EQ(errors.Messages[0], "Bitmap image is not valid");
    EXPECT_EQ(given.Image1->ShownImage(), before);
    EXPECT_EQ(Counts(given), Counts(chosen));
}

TEST_F(Evaluator, APictureOfOnePixelMarksItsLevelAtFullHeight)
{
    Load(GreyPicture(1, 1, [](int, int) { return 200; }));
    const auto counts = Counts(form);
    EXPECT_EQ(counts[200], 1);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0.0), 1);
    EXPECT_EQ(form.Chart1->ShownMarker().Level, 150);
    EXPECT_EQ(form.Chart1->ShownMarker().Height, 1);
}

TEST_F(Evaluator, AFileThatIsNoBitmapShowsTheErrorAndChangesNothing)
{
    Load(GreyPicture(30, 20, [](int x, int) { return x; }));
    const QImage before = form.Image1->ShownImage();
    const auto countsBefore = Counts(form);

    const QString png = dir.filePath("picture.bmp");
    ASSERT_TRUE(QImage(50, 40, QImage::Format_RGB32).save(png, "PNG"));
    Load(png.toStdString());
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_EQ(errors.Messages[0], "Bitmap image is not valid");
    EXPECT_EQ(form.Image1->ShownImage(), before);
    EXPECT_EQ(form.Image1->size(), QSize(30, 20));
    EXPECT_EQ(Counts(form), countsBefore);
    EXPECT_EQ(form.State.PictureBitmap.Width, 30);
}

// As the dialog gives them, names that are not UTF-8 are the bytes of the file: it loads.
TEST_F(Evaluator, LoadsAPictureWhoseNameIsNotUtf8)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const QImage expected = QImage(platform::PathToQt(coins)).convertToFormat(QImage::Format_RGB32);
    for (const auto& name : testdata::NamesNotInUtf8())
    {
        const std::string picture = platform::PathFromQt(dir.path()) + "/" + name + ".bmp";
        ASSERT_TRUE(std::filesystem::copy_file(coins, picture));
        Load(GreyPicture(3, 2, [](int, int) { return 0; })); // another picture first
        Load(picture);
        EXPECT_TRUE(errors.Messages.empty()) << name;
        EXPECT_EQ(form.Image1->size(), QSize(384, 303));
        EXPECT_EQ(form.Image1->ShownImage(), expected);
    }
}

TEST_F(Evaluator, ALargePictureIsShownUnscaledWithScrollBars)
{
    Load(testdata::Samples("grey/camera_x4_2048x2048.bmp"));
    EXPECT_EQ(form.Image1->size(), QSize(2048, 2048));
    QTest::qWait(20);
    EXPECT_TRUE(form.ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form.ScrollBox1->verticalScrollBar()->isVisible());
}

TEST_F(Evaluator, ASecondPictureChangesOnlyTheViewAndTheHistogram)
{
    Load(GreyPicture(100, 100, [](int x, int) { return x < 50 ? 0 : 255; }));
    Drag(20, 20, 80, 60);
    form.NewRefButton->click();
    form.User->click();
    const EvaluatorState before = form.State;
    const QString ref = Text(form.NumRefPixEdit), ratio = Text(form.RatioEdit);
    Load(GreyPicture(60, 50, [](int, int) { return 150; }));
    EXPECT_EQ(form.State.Region, before.Region);
    EXPECT_TRUE(form.State.RegionShown);
    EXPECT_EQ(form.State.NumRefPix, before.NumRefPix);
    EXPECT_EQ(form.State.NumMeasPix, before.NumMeasPix);
    EXPECT_EQ(Text(form.NumRefPixEdit), ref);
    EXPECT_EQ(Text(form.RatioEdit), ratio);
    EXPECT_EQ(form.Down_lev->value(), 100);
    EXPECT_EQ(form.Up_lev->value(), 180);
    EXPECT_TRUE(form.AreaButton->isChecked());
    EXPECT_EQ(form.Image1->size(), QSize(60, 50));
    EXPECT_EQ(Counts(form)[150], 3000);
    // The region now reaches beyond the smaller picture: the count stays inside it.
    form.Up_lev->setValue(181);
    EXPECT_EQ(form.State.NumMeasPix, 40 * 30);
}

// The count axis is labelled in whole counts: below a highest count of 2 (no picture yet, an
// empty or one-pixel histogram) it has ticks at its ends only, for a middle one would repeat a
// label.
TEST_F(Evaluator, TheCountAxisNeverRepeatsALabel)
{
    const auto ticks = [&]
    {
        const auto axes = form.Chart1->chart()->axes(Qt::Vertical);
        const auto* axis = axes.isEmpty() ? nullptr : qobject_cast<const QValueAxis*>(axes[0]);
        return axis ? std::pair(axis->tickCount(), axis->max()) : std::pair(0, 0.0);
    };
    EXPECT_EQ(ticks(), std::pair(2, 1.0)) << "before any picture";
    Load(GreyPicture(1, 1, [](int, int) { return 7; }));
    EXPECT_EQ(ticks(), std::pair(2, 1.0)) << "one pixel";
    Load(GreyPicture(2, 2, [](int, int) { return 7; }));
    EXPECT_EQ(ticks(), std::pair(3, 4.0)) << "four pixels of one level";
}

TEST_F(Evaluator, PicturesOfOtherDepthsAreReadAsGreyLevels)
{
    // 24 bits: the grey level of each pixel, not the bytes of the left third of each row.
    QImage colour(40, 10, QImage::Format_RGB32);
    colour.fill(QColor(200, 40, 10));
    const QString deep = dir.filePath("colour.bmp");
    ASSERT_TRUE(colour.save(deep, "BMP"));
    Load(deep.toStdString());
    ASSERT_TRUE(errors.Messages.empty());
    EXPECT_EQ(Counts(form)[qGray(200, 40, 10)], 400);

    // 1 bit: converted to grey levels.
    QImage mono(16, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    for (int x = 0; x < 6; ++x)
        mono.setPixel(x, 0, 0);
    const QString shallow = dir.filePath("mono.bmp");
    ASSERT_TRUE(mono.save(shallow, "BMP"));
    Load(shallow.toStdString());
    ASSERT_TRUE(errors.Messages.empty());
    EXPECT_EQ(Counts(form)[0], 6);
    EXPECT_EQ(Counts(form)[255], 58);
}

TEST(PictureDialog, OffersBitmapsFromTheSamplesFolder)
{
    const auto s = PictureDialogSettings();
    EXPECT_EQ(s.Filter, "Bitmapové obrázky (*.bmp)|*.bmp");
    EXPECT_EQ(s.DefaultSuffix, "BMP");
    EXPECT_TRUE(s.MustExist);
    EXPECT_TRUE(QFileInfo::exists(s.StartFolder + "/grey/coins_384x303.bmp"))
        << s.StartFolder.toStdString();
}

class PlainEvaluator : public Evaluator
{
protected:
    PlainEvaluator() : Evaluator(PlainVariant) {}
};

TEST_F(PlainEvaluator, NeverDoubleBuffers)
{
    Load(GreyPicture(10, 10, [](int, int) { return 3; }));
    EXPECT_TRUE(form.Image1->isEnabled());
    EXPECT_FALSE(form.DoubleBuffered());
}

} // namespace
} // namespace merivon
