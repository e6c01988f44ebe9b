// SPDX-License-Identifier: BSD-3-Clause
// The workbench window opening, and loading its pictures.
#include "WorkbenchFixture.h"

#include "ImageLoading.h"
#include "platform/qt/BitmapFile.h"
#include "testing/OddNames.h"

namespace vistrel
{
namespace
{

TEST_F(Workbench, StartsWithEmptySlotsZeroCountsAndOneEmptyMemoLine)
{
    EXPECT_EQ(form->windowTitle(), "Vistrel");
    EXPECT_EQ(Memo(), QStringList{""});
    EXPECT_TRUE(form->State.LeftImage.empty() && form->State.MiddleImage.empty() &&
                form->State.RightImage.empty());
    EXPECT_EQ(form->State.CornerCount, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(form->State.CorrespondenceCount, 0);
    EXPECT_EQ(form->State.Capacity, 1000);
    for (const auto& table : form->State.Points)
        EXPECT_EQ(table.size(), 1000u);
    EXPECT_EQ(form->ImageLCBox->currentIndex(), 0);
    EXPECT_EQ(form->ImageRCBox->currentIndex(), -1);
    EXPECT_EQ(form->ImageRCBox->placeholderText(), "Image 1");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->PageControl1->tabText(0), "Matching");
    EXPECT_EQ(form->PageControl1->tabText(1), "Calibration");
    EXPECT_EQ(form->PageControl1->tabText(2), "Visualization");
    EXPECT_TRUE(form->NCC->isChecked() && form->AutoCalBtn->isChecked() &&
                form->EuclidRBtn->isChecked());
    EXPECT_EQ(form->Chart1Title->text(), "TChart");
}

TEST_F(Workbench, EveryControlCarriesItsNameAndCaption)
{
    const std::pair<const char*, const char*> captions[] = {
        {"OpenLeftBtn", "Open"},
        {"OpenRightBtn", "Open"},
        {"SaveLeftBtn", "Save"},
        {"SaveRightBtn", "Save"},
        {"ScanLeftBtn", "Scan"},
        {"ScanRightBtn", "Scan"},
        {"ReleaseLeftBtn", "Release"},
        {"ReleaseRightBtn", "Release"},
        {"FeaturesCBox", "Features"},
        {"CorrespondCBox", "Corresponding points"},
        {"EpilineCBox", "Epilines"},
        {"MatchBtn", "Matching"},
        {"NCC", "NCC"},
        {"SSD", "SSD"},
        {"SSDNorm", "SSD normed"},
        {"SAD", "SAD"},
        {"SADNormed", "SAD normed"},
        {"CalibrateButton", "Calibrate"},
        {"AutoCalBtn", "Automatic"},
        {"PatternCalBtn", "Calibration pattern"},
        {"ManCalBtn", "Known matrix K"},
        {"TwoViewPRBtn", "2View PR"},
        {"ThreeViewPRBtn", "3View PR"},
        {"EuclidRBtn", "3D ER"},
        {"MetricRefineCBox", "Metric refinement"},
        {"RefinedRBtn", "Refined"},
        {"ExportBtn", "Export…"},
    };
    for (const auto& [name, caption] : captions)
    {
        auto* button = form->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), caption) << name;
    }
    const std::tuple<const char*, const char*, const char*> edits[] = {
        {"MatchWindow", "   Matching Window", "4"},
        {"MinDistance", "min. distance [pixels]", "10"},
        {"Quality", "quality [-]", "1e-3"},
        {"SeparationEdit", "tile size [pixels^2]", "10"},
        {"MaxNumPoints", "max.# of points [-]", "1000"},
        {"LabeledEdit1", "Calibration parameters for camera  ", "1"},
    };
    for (const auto& [name, label, text] : edits)
    {
        auto* edit = form->findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_EQ(edit->text(), text) << name;
        bool labelled = false;
        for (auto* l : form->findChildren<QLabel*>())
            labelled |= l->buddy() == edit && l->text() == label;
        EXPECT_TRUE(labelled) << name;
    }
    for (const char* name :
         {"FocalLenght", "PixelSizeSx", "PixelSizesy", "PrincipalPointOx", "PrincipalPointOy",
          "SkewFactor", "Omega", "Beta", "Ka", "Bx", "By", "Bz"})
        EXPECT_NE(form->findChild<QLineEdit*>(name), nullptr) << name;
    EXPECT_EQ(form->MatchingMethods->title(), "Matching Methods");
    EXPECT_EQ(form->FeatureTracking->title(), "Feature Tracking");
    for (const char* name :
         {"Image1", "Image2", "ImageLCBox", "ImageRCBox", "Memo1", "PageControl1", "Chart1View"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form->Image1->size(), QSize(320, 240));
    EXPECT_EQ(form->Image2->size(), QSize(320, 240));
    EXPECT_EQ(form->EuclidRBtn->toolTip(), "Euklidean Reconstruction");
}

TEST_F(Workbench, ButtonsWithoutHandlersChangeNothing)
{
    OpenLeft(View(1));
    const platform::Picture before = Left();
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             form->SaveLeftBtn, form->SaveRightBtn, form->ScanLeftBtn, form->ScanRightBtn,
             form->ReleaseLeftBtn, form->ReleaseRightBtn})
        QTest::mouseClick(b, Qt::LeftButton);
    Tick(form->EpilineCBox);
    EXPECT_TRUE(form->EpilineCBox->isChecked());
    EXPECT_EQ(Memo(), QStringList{""});
    EXPECT_EQ(Left().Pixels, before.Pixels);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Workbench, OpeningShowsTheColourPictureAndKeepsItsGreyImage)
{
    OpenLeft(View(1));
    ASSERT_TRUE(Errors().empty());
    const platform::Bitmap file = platform::LoadBitmapFile(View(1));
    EXPECT_EQ(form->State.LeftBitmap.Pixels, file.Colour.Pixels);
    EXPECT_EQ(Left().Pixels, file.Colour.Pixels);
    EXPECT_EQ(form->Image1->Canvas().PenColor, platform::clBlack);
    EXPECT_EQ(form->State.LeftImage.type(), CV_8UC1);
    EXPECT_EQ(form->State.LeftImage.size(), cv::Size(480, 640));
    bool colour = false;
    for (std::uint32_t p : Left().Pixels)
        colour |= ((p >> 16) & 0xFF) != (p & 0xFF);
    EXPECT_TRUE(colour);

    OpenRight(View(3));
    EXPECT_EQ(Right().Pixels, platform::LoadBitmapFile(View(3)).Colour.Pixels);
    EXPECT_EQ(cv::norm(form->State.RightImage, form->State.RightImageCopy, cv::NORM_INF), 0);
    EXPECT_NE(form->State.RightImage.data, form->State.RightImageCopy.data);
}

// As the dialogs give them, names that are not UTF-8 are the bytes of the files: the three
// pictures load in colour and in grey, and the export writes into such a folder, naming them.
TEST_F(Workbench, LoadsAndExportsPicturesWhoseNamesAreNotUtf8)
{
    const testfolder::Folder folder("workbench-names");
    const auto names = testdata::NamesNotInUtf8();
    std::vector<std::string> views; // view1 and view3 under the first name, view2 the second
    for (int k = 1; k <= 3; ++k)
    {
        views.push_back(folder / (names[k == 2 ? 1 : 0] + "-view" + std::to_string(k) + ".bmp"));
        std::filesystem::copy_file(View(k), views.back());
    }
    OpenLeft(views[0]);
    OpenRight(views[2]);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    EXPECT_EQ(Left().Pixels, platform::LoadBitmapFile(View(1)).Colour.Pixels);
    EXPECT_EQ(Right().Pixels, platform::LoadBitmapFile(View(3)).Colour.Pixels);
    EXPECT_EQ(cv::norm(form->State.LeftImage, LoadGreyImage(View(1)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(form->State.RightImage, LoadGreyImage(View(3)), cv::NORM_INF), 0);

    auto owned = std::make_unique<ScriptedDialog>();
    ScriptedDialog* ask = owned.get();
    form->ExportFolderDialog = std::move(owned);
    dialog1->Answers.push_back(views[1]);
    Tick(form->MetricRefineCBox);
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    EXPECT_EQ(cv::norm(form->State.MiddleImage, LoadGreyImage(View(2)), cv::NORM_INF), 0);
    ASSERT_TRUE(form->ExportBtn->isEnabled());
    const std::string dir = folder / (names[1] + "-model");
    const auto model = Export(*ask, dir);
    ASSERT_EQ(model.Images.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(model.Images[v].Name, std::filesystem::path(views[v]).filename().string());
    EXPECT_EQ(testfolder::Snapshot(dir).size(), 9u);
}

// Files given on the command line fill Image 1, 2 and 3 as the "Open" buttons and the
// "Matching" dialog fill them; a file that cannot be loaded is shown in the error box, as the
// button shows it, and the files after it still load.
TEST_F(Workbench, FilesGivenOnTheCommandLineLoadAsTheDialogsLoadThem)
{
    OpenLeft(View(1));
    dialog1->Answers.push_back(View(2));
    form->LoadMiddleImage(); // what "Matching" asks for before it tracks
    OpenRight(View(3));
    ASSERT_TRUE(Errors().empty());

    TForm1 given;
    given.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&given));
    given.LoadGivenFiles({View(1), View(2), View(3)});
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    const auto same = [](const cv::Mat& a, const cv::Mat& b)
    { return a.size() == b.size() && !a.empty() && cv::norm(a, b, cv::NORM_INF) == 0; };
    EXPECT_TRUE(same(given.State.LeftImage, form->State.LeftImage));
    EXPECT_TRUE(same(given.State.MiddleImage, form->State.MiddleImage));
    EXPECT_TRUE(same(given.State.RightImage, form->State.RightImage));
    EXPECT_TRUE(same(given.State.RightImageCopy, form->State.RightImageCopy));
    EXPECT_EQ(given.State.MiddleBitmap.Pixels, form->State.MiddleBitmap.Pixels);
    EXPECT_EQ(given.Image1->Canvas().Image.Pixels, Left().Pixels);
    EXPECT_EQ(given.Image2->Canvas().Image.Pixels, Right().Pixels);
    EXPECT_EQ(given.ImageFiles, form->ImageFiles);
    EXPECT_EQ(given.ImageFiles[1], View(2));

    TForm1 refused;
    refused.LoadGivenFiles({testdata::Fixture("bad/jpeg_renamed.bmp"), View(2)});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Bitmap image is not valid");
    EXPECT_TRUE(refused.State.LeftImage.empty());
    EXPECT_TRUE(same(refused.State.MiddleImage, form->State.MiddleImage));
    EXPECT_TRUE(refused.State.RightImage.empty());
}

TEST_F(Workbench, CancelledOrRefusedLoadsLeaveTheSlotAsItWas)
{
    OpenLeft(View(1));
    form->State.CornerCount = {4, 5, 6};
    const uchar* grey = form->State.LeftImage.data;
    const platform::Picture shown = Left();

    OpenLeft(std::nullopt);
    OpenLeft(testdata::Fixture("bad/jpeg_renamed.bmp"));
    OpenRight(testdata::Fixture("bad/truncated.bmp"));
    EXPECT_EQ(Errors(),
              (std::vector<QString>{"Bitmap image is not valid", "Bitmap image is not valid"}));
    EXPECT_EQ(form->State.LeftImage.data, grey);
    EXPECT_EQ(Left().Pixels, shown.Pixels);
    EXPECT_EQ(form->State.CornerCount, (std::array<int, 3>{4, 5, 6}));
    EXPECT_TRUE(form->State.RightImage.empty());
    EXPECT_TRUE(form->State.RightBitmap.Empty());
    EXPECT_EQ(Memo(), QStringList{""});
}

TEST_F(Workbench, ABitmapThatOpenCvCannotReadLeavesTheGreySlotEmpty)
{
    OpenLeft(View(1));
    form->State.CornerCount = {4, 5, 6};
    form->ReadGreyImage = [](const std::string&) { return cv::Mat(); };
    OpenLeft(View(2));
    EXPECT_EQ(Errors(), std::vector<QString>{QString::fromStdString(
                            "The picture " + View(2) + " cannot be read as a grey image")});
    EXPECT_TRUE(form->State.LeftImage.empty());
    EXPECT_EQ(form->State.LeftBitmap.Pixels, platform::LoadBitmapFile(View(2)).Colour.Pixels);
    EXPECT_EQ(form->State.CornerCount, (std::array<int, 3>{0, 0, 0}));

    // Later operations that need the image refuse or skip it.
    Tick(form->FeaturesCBox);
    EXPECT_EQ(Memo(), QStringList{""});
    form->ReadGreyImage = LoadGreyImage;
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Memo().size(), 2);
    EXPECT_EQ(form->State.CorrespondenceCount, 0);
    EXPECT_EQ(Errors().size(), 1u);
}

} // namespace
} // namespace vistrel
