// SPDX-License-Identifier: BSD-3-Clause
#include "EvaluatorWindow.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtPaths.h"
#include "testing/OddNames.h"
#include "testing/RecordingErrorBox.h"
#include "testing/TestData.h"

#include <QApplication>
#include <QBarSeries>
#include <QChartView>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

namespace merivon
{
namespace
{

// Answers the picture dialog from a list; nothing means the user cancelled.
class AnsweringDialog : public platform::OpenFileDialog
{
public:
    std::vector<std::optional<std::string>> Answers;
    std::size_t Asked = 0;
    std::optional<std::string> Choose() override
    {
        const std::size_t at = Asked++;
        return at < Answers.size() ? Answers[at] : std::nullopt;
    }
};

class Evaluator : public ::testing::Test
{
protected:
    explicit Evaluator(Variant variant = TitledVariant) : form(variant)
    {
        auto d = std::make_unique<AnsweringDialog>();
        dialog = d.get();
        form.PictureDialog = std::move(d);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // An 8-bit grey picture whose grey level at (x, y) is level(x, y), saved as a bitmap file.
    std::string GreyPicture(int w, int h, const std::function<int(int, int)>& level)
    {
        QImage image(w, h, QImage::Format_Indexed8);
        QList<QRgb> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.append(qRgb(i, i, i));
        image.setColorTable(ramp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, static_cast<uint>(level(x, y)));
        const QString path = dir.filePath(QString("picture%1.bmp").arg(++pictures));
        EXPECT_TRUE(image.save(path, "BMP"));
        return path.toStdString();
    }

    void Load(const std::string& path)
    {
        dialog->Answers.push_back(path);
        form.Button1->click();
    }

    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(form.Image1, b, {}, QPoint(x, y));
        held = true;
    }
    // QTest moves the real cursor when no button is held, which reaches the view only some time
    // later; a hover move is therefore sent to the view the way QTest sends a drag move.
    void Move(int x, int y)
    {
        const QPoint p(x, y);
        if (QApplication::mouseButtons() != Qt::NoButton || held)
        {
            QTest::mouseMove(form.Image1, p);
            return;
        }
        QMouseEvent hover(QEvent::MouseMove, p, form.Image1->mapToGlobal(p), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form.Image1, &hover);
    }
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(form.Image1, b, {}, QPoint(x, y));
        held = false;
    }
    void Drag(int x0, int y0, int x1, int y1)
    {
        Move(x0, y0);
        Press(x0, y0);
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Release(x1, y1);
    }
    QString Text(QLineEdit* e) const { return e->text(); }

    testdata::RecordingErrorBox errors;
    QTemporaryDir dir;
    int pictures = 0;
    bool held = false;
    TForm1 form;
    AnsweringDialog* dialog = nullptr;
};

// --- The window as it opens --------------------------------------------------------------------

TEST_F(Evaluator, OpensWithEveryControlNamedCaptionedAndInItsStartingState)
{
    EXPECT_EQ(form.windowTitle(), "Merivon");
    EXPECT_EQ(form.size(), QSize(801, 608));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.ScrollBox1->size(), QSize(659, 498));
    EXPECT_EQ(form.Chart1->size(), QSize(278, 104));
    const char* names[] = {
        "ScrollBox1",     "Image1",         "Panel1",         "Panel2",          "Button1",
        "AreaButton",     "DistanceButton", "GroupBox2",      "NewRefButton",    "NumRefPixEdit",
        "NumRefPixEdit1", "GroupBox3",      "NumMeasPixEdit", "NumMeasPixEdit1", "RatioEdit",
        "Down_lev",       "Up_lev",         "Edit2",          "Edit1",           "GroupBox1",
        "White",          "Black",          "User",           "Label1",          "Label2",
        "Label3",         "Chart1",         "Splitter1",      "Splitter2"};
    for (const char* name : names)
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;

    EXPECT_EQ(form.Button1->text(), "Open Picture");
    EXPECT_EQ(form.AreaButton->text(), "Area");
    EXPECT_TRUE(form.AreaButton->isChecked());
    EXPECT_EQ(form.DistanceButton->text(), "Distance");
    EXPECT_FALSE(form.DistanceButton->isChecked());
    EXPECT_EQ(form.GroupBox2->title(), "Reference Area");
    EXPECT_TRUE(form.GroupBox2->font().bold());
    EXPECT_EQ(form.GroupBox3->title(), "Measured Area");
    EXPECT_EQ(form.GroupBox1->title(), "Level Selector");
    EXPECT_EQ(form.GroupBox1->toolTip(), "Select Level to be measured");
    EXPECT_EQ(form.NewRefButton->text(), "New Ref");
    EXPECT_EQ(form.NewRefButton->toolTip(), "Click to save reference area");
    EXPECT_FALSE(form.NewRefButton->isEnabled());
    EXPECT_EQ(form.RatioEdit->toolTip(), "Result in % of reference area");
    EXPECT_EQ(form.RatioEdit->font().pixelSize(), 21);
    EXPECT_EQ(form.NumRefPixLabel->text(), "Pixels");
    EXPECT_EQ(form.NumRefPixLabel->buddy(), form.NumRefPixEdit);
    EXPECT_EQ(form.NumRefPixLabel1->text(), "Y pixels");
    EXPECT_EQ(form.NumMeasPixLabel->text(), "Pixels");
    EXPECT_EQ(form.NumMeasPixLabel1->text(), "Y Pixels");
    EXPECT_EQ(form.RatioLabel->text(), "%");
    EXPECT_TRUE(form.NumRefPixEdit->isVisible());
    EXPECT_FALSE(form.NumRefPixEdit1->isVisible());
    EXPECT_FALSE(form.NumMeasPixEdit1->isVisible());
    for (QLineEdit* e : {form.NumRefPixEdit, form.NumMeasPixEdit, form.RatioEdit})
    {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_TRUE(e->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(form.Label1->text(), "White");
    EXPECT_EQ(form.Label1->buddy(), form.White);
    EXPECT_EQ(form.Label2->text(), "Black");
    EXPECT_EQ(form.Label3->text(), "User");
    EXPECT_TRUE(form.Black->isChecked());

    for (QScrollBar* s : {form.Down_lev, form.Up_lev})
    {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 255);
        EXPECT_EQ(s->pageStep(), 10);
        EXPECT_EQ(s->singleStep(), 1);
    }
    EXPECT_EQ(form.Down_lev->value(), 0);
    EXPECT_EQ(form.Down_lev->toolTip(), "Lower Level");
    EXPECT_EQ(form.Up_lev->value(), 150);
    EXPECT_EQ(form.Up_lev->toolTip(), "Upper Level");
    EXPECT_EQ(form.Edit2->text(), "0");
    EXPECT_EQ(form.Edit2->toolTip(), "Lower Level");
    EXPECT_EQ(form.Edit1->text(), "150");
    EXPECT_EQ(form.Edit1->toolTip(), "Upper Level");

    EXPECT_FALSE(form.Image1->isEnabled());
    EXPECT_EQ(form.Image1->parentWidget()->parentWidget(), form.ScrollBox1->viewport());
    EXPECT_EQ(form.Image1->pos(), QPoint(2, 2));
    EXPECT_EQ(form.State.Region, Rect{});
    EXPECT_FALSE(form.State.RegionShown);
}

// The enabled states of the seven level controls, in the order Down_lev, Up_lev, Edit2, Edit1,
// presets, as each moment leaves them.
LevelControlsEnabled Enabled(const TForm1& f)
{
    const bool presets = f.White->isEnabled();
    EXPECT_EQ(f.Black->isEnabled(), presets);
    EXPECT_EQ(f.User->isEnabled(), presets);
    return {f.Down_lev->isEnabled(), f.Up_lev->isEnabled(), f.Edit2->isEnabled(),
            f.Edit1->isEnabled(), presets};
}

TEST_F(Evaluator, LevelControlsFollowTheEnabledTable)
{
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, true, false, false, false}));
    Load(GreyPicture(100, 100, [](int, int) { return 0; }));
    Drag(10, 10, 40, 40);
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, true, false, true, true}));
    EXPECT_TRUE(form.NewRefButton->isEnabled());
    form.User->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, true, true, true, true}));
    form.DistanceButton->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, false, false, false, false}));
    form.AreaButton->click(); // the Black row, whichever preset is selected
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, true, false, true, true}));
    EXPECT_TRUE(form.User->isChecked());
    form.White->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, false, true, false, true}));
}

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
