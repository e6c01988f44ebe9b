// SPDX-License-Identifier: BSD-3-Clause
// The workbench window calibrating, refining, plotting and exporting.
#include "WorkbenchFixture.h"

#include "vistrel/export/ColmapDatabase.h"
#include "vistrel/export/ModelExport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTabBar>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <opencv2/imgcodecs.hpp>

namespace vistrel
{
namespace
{

TEST_F(Workbench, CalibratingTheSampleTripletLogsEveryStepAndPlotsTheEuclideanPoints)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    const platform::Picture plainLeft = Left();
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();

    const QStringList memo = Memo();
    EXPECT_TRUE(memo.contains("Found correspondences: 365 "));
    for (const char* title :
         {"rotation matrixs ", "transition vectors ", "PP1", "PP2", "P1 ", "P2 ", "matrix D",
          "matrix omega", "omega ", "t ", "Hp ", "inverse Hp ", "Perspective projection "})
        EXPECT_EQ(memo.count(title), 1) << title;
    EXPECT_TRUE(memo.contains("Euclidean projection 2"));
    EXPECT_NE(Left().Pixels, plainLeft.Pixels); // the epipolar lines

    // The chart shows the Euclidean points; the plot buttons replot the kept point sets.
    const int euclidean = form->Series1->dataProxy()->itemCount();
    EXPECT_GT(euclidean, 0);
    EXPECT_EQ(form->Chart1Title->text(), "Euclidean Reconstruction");
    Tick(form->ThreeViewPRBtn);
    EXPECT_EQ(form->Chart1Title->text(), "Three view Projective Reconstruction");
    EXPECT_EQ(static_cast<std::size_t>(form->Series1->dataProxy()->itemCount()),
              form->Points3D.Labels().size());
    Tick(form->EuclidRBtn);
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), euclidean);
    EXPECT_TRUE(Errors().empty());
}

// The check box only adds the refinement's block after the calibration's unchanged lines; the
// chart keeps the Euclidean points until the fourth plot button shows the refined ones.
TEST_F(Workbench, TheMetricRefinementAddsItsBlockAndItsPlot)
{
    EXPECT_FALSE(form->MetricRefineCBox->isChecked());
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    const QStringList linear = Memo().mid(1);
    EXPECT_FALSE(form->Refined.has_value());
    EXPECT_FALSE(linear.contains("Metric refinement"));
    const int euclidean = form->Series1->dataProxy()->itemCount();

    QTest::mouseClick(form->MetricRefineCBox, Qt::LeftButton, {},
                      QPoint(8, form->MetricRefineCBox->height() / 2));
    ASSERT_TRUE(form->MetricRefineCBox->isChecked());
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    const QStringList second = Memo().mid(1 + linear.size());
    ASSERT_GT(second.size(), linear.size());
    EXPECT_EQ(second.mid(0, linear.size()), linear);
    const QStringList block = second.mid(linear.size());
    ASSERT_EQ(block.size(), 29);
    EXPECT_EQ(block.first(), "Metric refinement");
    EXPECT_TRUE(block[2].startsWith("focal length: "));
    EXPECT_TRUE(block[3].startsWith("focal length sigma: "));
    EXPECT_EQ(block[4], "K 0");
    EXPECT_TRUE(block.last().startsWith("mean reprojection error: "));
    ASSERT_TRUE(form->Refined.has_value());
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), euclidean);
    EXPECT_EQ(form->Chart1Title->text(), "Euclidean Reconstruction");

    Tick(form->RefinedRBtn);
    EXPECT_EQ(form->Chart1Title->text(), RefinedPlotTitle);
    EXPECT_EQ(static_cast<std::size_t>(form->Series1->dataProxy()->itemCount()),
              form->Refined->Points.size());
    EXPECT_TRUE(Errors().empty());
}

// The edit beside the check box: empty estimates the focal length, a number holds it, anything
// else is an error before any work, and without the refinement it is not read.
TEST_F(Workbench, TheFocalEditHoldsAKnownFocalLength)
{
    auto* edit = form->findChild<QLineEdit*>("RefineFocalEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->text().isEmpty());
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    form->MetricRefineCBox->setChecked(true);
    QTest::keyClicks(edit, "1525.9");
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    ASSERT_TRUE(form->Refined.has_value());
    EXPECT_EQ(form->Refined->Focal, 1525.9);
    EXPECT_TRUE(Memo().contains("focal length: 1525.9 (given)"));

    edit->clear();
    QTest::keyClicks(edit, "wide");
    const int lines = static_cast<int>(Memo().size());
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors().front(), "The focal length: 'wide' is not a valid floating point value");
    EXPECT_EQ(Memo().size(), lines);
    EXPECT_FALSE(form->Refined.has_value());

    // The same check as --focal: too short for a pinhole camera of these pictures.
    edit->clear();
    QTest::keyClicks(edit, "20");
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors().back(), "The focal length must be at least 35 pixels for pictures of 480 x "
                               "640, not 20: a shorter one puts the picture's diagonal beyond 170 "
                               "degrees of view");
    EXPECT_EQ(Memo().size(), lines);

    form->MetricRefineCBox->setChecked(false);
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(Workbench, CalibratingWithoutImage3RefusesWithOneLineAndNoError)
{
    OpenLeft(View(1));
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Memo(), (QStringList{"", "Calibration needs Image 1 and Image 3"}));
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), 0);
}

// "Export…" is enabled by a refined result only, asks for a folder and writes the model, the
// coloured PLY and the JSON there; a failure is one error box and leaves the folder as it was.
TEST_F(Workbench, TheExportWritesTheRefinedModelIntoTheChosenFolder)
{
    const testfolder::Folder folder("workbench-export");
    auto owned = std::make_unique<ScriptedDialog>();
    ScriptedDialog* ask = owned.get();
    form->ExportFolderDialog = std::move(owned);
    EXPECT_FALSE(form->ExportBtn->isEnabled());
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    EXPECT_FALSE(form->ExportBtn->isEnabled()); // the linear calibration alone
    Tick(form->MetricRefineCBox);
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    ASSERT_TRUE(form->Refined.has_value());
    ASSERT_TRUE(form->ExportBtn->isEnabled());

    ask->Answers.push_back(std::nullopt); // cancelled: nothing written
    QTest::mouseClick(form->ExportBtn, Qt::LeftButton);
    EXPECT_EQ(ask->Asked, 1);
    EXPECT_TRUE(testfolder::Snapshot(folder.Dir).empty());

    const std::string dir = folder / "model";
    const auto model = Export(*ask, dir);
    ASSERT_EQ(model.Images.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(model.Images[v].Name, "view" + std::to_string(v + 1) + ".bmp");
    ASSERT_EQ(model.Points.size(), form->Refined->Points.size());
    EXPECT_NEAR(colmaptext::Mean(colmaptext::ObservationErrors(model)),
                form->Refined->MeanReprojectionError, 1e-6);
    // The colours of the pictures as loaded, in red, green, blue order.
    const auto colours = PointColours(
        *form->Refined, {cv::imread(View(1)), cv::imread(View(2)), cv::imread(View(3))});
    for (std::size_t i = 0; i < model.Points.size(); ++i)
        EXPECT_EQ(model.Points[i].Rgb, cv::Vec3i(colours[i])) << i;
    const std::string ply = testfolder::Read(dir + "/points.ply");
    EXPECT_NE(ply.find("property uchar red\nproperty uchar green\nproperty uchar blue\n"),
              std::string::npos);
    QJsonParseError error;
    const auto json = QJsonDocument::fromJson(
        QByteArray::fromStdString(testfolder::Read(dir + "/calibration.json")), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(json.object()["metricRefinement"].toObject()["inliers"].toInt(),
              static_cast<int>(model.Points.size()));
    // Every feature the refinement detected is in the database, not only the model's.
    ASSERT_TRUE(form->Exportable.has_value());
    EXPECT_GT(form->Exportable->Features.Keys[0].size(), model.Points.size());
    const ExportScene scene{*form->Refined,
                            cv::imread(View(1)).size(),
                            {"view1.bmp", "view2.bmp", "view3.bmp"},
                            &form->Exportable->Features};
    EXPECT_EQ(testfolder::Read(dir + "/database.db"), ColmapDatabase(scene));
    EXPECT_EQ(testfolder::Read(dir + "/images.bin"), ColmapImagesBinary(scene));
    EXPECT_EQ(testfolder::Snapshot(dir).size(), 9u);
    EXPECT_EQ(Memo().last().toStdString(), "Exported the refined model to " + dir);

    // A target that cannot be written: one error box, the folder as it was.
    const std::string blocked = folder / "blocked";
    std::filesystem::create_directories(blocked + "/points.ply");
    const auto before = testfolder::Snapshot(blocked);
    ask->Answers.push_back(blocked);
    QTest::mouseClick(form->ExportBtn, Qt::LeftButton);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors().front().toStdString(),
              "cannot write the export " + blocked +
                  "/points.ply: it is a folder, not a regular file");
    EXPECT_EQ(testfolder::Snapshot(blocked), before);

    // A calibration without the refinement disables it again.
    Tick(form->MetricRefineCBox);
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    EXPECT_FALSE(form->ExportBtn->isEnabled());
}

TEST_F(Workbench, ThePointSeriesAdapterWritesTheChart)
{
    form->Points3D.Add(1, 2, 3, "0", platform::clRed);
    form->Points3D.Add(4, 5, 6, "1", platform::clRed);
    form->Points3D.SetTitle("Euclidean Reconstruction");
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), 2);
    EXPECT_EQ(form->Series1->dataProxy()->itemAt(1)->position(), QVector3D(4, 5, 6));
    EXPECT_EQ(form->Points3D.Labels(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(form->Chart1Title->text(), "Euclidean Reconstruction");
    EXPECT_EQ(form->Series1->baseColor(), QColor(255, 0, 0));
}

// The red of the chart's points, lit and shaded: the axes, grid and labels are grey.
int RedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 100 && c.red() > 2 * c.green() && c.red() > 2 * c.blue();
        }
    return count;
}

// The chart is built when its page is first shown, not with the window: the first page is drawn
// without it, the calibration plots into the series meanwhile, and the chart built later takes
// the series over and shows its points. It is built once, however often the page is shown.
TEST_F(Workbench, TheChartIsBuiltWhenItsPageIsFirstShownAndShowsThePointsPlottedBefore)
{
    QTest::qWait(50); // the first page drawn, events handled
    EXPECT_EQ(form->Chart1, nullptr);
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    EXPECT_EQ(form->Chart1, nullptr);
    const int plotted = form->Series1->dataProxy()->itemCount();
    ASSERT_GT(plotted, 0);

    QTabBar* const tabs = form->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_EQ(form->PageControl1->currentIndex(), 2);
    ASSERT_NE(form->Chart1, nullptr);
    EXPECT_EQ(form->Chart1->seriesList(), QList<QScatter3DSeries*>{form->Series1});
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), plotted);
    EXPECT_EQ(form->Chart1Title->text(), "Euclidean Reconstruction");
    const auto container = [this] { return form->Chart1View->findChildren<QWidget*>(); };
    ASSERT_EQ(container().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return container().front()->isVisible(); }));
    const QSize size = form->Chart1View->size();
    EXPECT_GT(RedPixels(form->Chart1->renderToImage(0, size)), 0);

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    Q3DScatter* const built = form->Chart1;
    form->BuildChart();
    EXPECT_EQ(form->Chart1, built);
    EXPECT_EQ(container().size(), 1);
    // The right click in Image 1 empties the chart: no point is drawn any more.
    QTest::mouseClick(form->Image1, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(RedPixels(form->Chart1->renderToImage(0, size)), 0);
    EXPECT_TRUE(Errors().empty());
}

// A window closed before its chart's page was shown takes its series down with it.
TEST(WorkbenchChart, AWindowNeverShowingItsChartNeverBuildsIt)
{
    const TForm1 closedAtOnce;
    EXPECT_EQ(closedAtOnce.Chart1, nullptr);
}

} // namespace
} // namespace vistrel
