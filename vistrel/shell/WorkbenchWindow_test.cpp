// SPDX-License-Identifier: BSD-3-Clause
#include "WorkbenchWindow.h"

#include "ImageLoading.h"

#include "testing/TestFolder.h"
#include "testing/TrackerTexture.h"
#include "vistrel/export/ColmapDatabase.h"
#include "vistrel/export/ColmapModelText.h"
#include "vistrel/export/ModelExport.h"

#include "platform/qt/BitmapFile.h"
#include "testing/OddNames.h"
#include "testing/RecordingErrorBox.h"
#include "testing/TestData.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <deque>

namespace vistrel
{
namespace
{

// Stands in for a file dialog without opening a window. Answers are handed out in the order they
// were queued, so a test that triggers several dialogs through one object must queue them in the
// order the window will ask.
class ScriptedDialog : public platform::OpenFileDialog
{
public:
    std::optional<std::string> Choose() override
    {
        // Cancelled requests are counted too, so Asked tells whether a dialog was opened at all,
        // not whether it gave a file.
        ++Asked;
        // An exhausted queue acts as a cancel. Tests rely on this when they click a second time
        // without queueing anything, for instance to calibrate again with the Image 2 that is
        // already loaded.
        if (Answers.empty())
            return std::nullopt;
        auto answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // A nullopt entry is an explicit cancel; it has the same effect as an empty queue but states
    // the intent in the test.
    std::deque<std::optional<std::string>> Answers;
    int Asked = 0;
};

// The sample pictures are numbered from 1, and the tests load them as Image 1, 2 and 3 in that
// order: View(2) ends in "triplet-temple/view2.bmp" and is the middle view.
std::string View(int k)
{
    return testdata::Samples("triplet-temple/view" + std::to_string(k) + ".bmp");
}

// The fixture gives each test a fresh, shown window with scripted picture dialogs and a recording
// error box. The window owns the dialogs; dialog1 and dialog2 are plain pointers for queueing
// answers and are valid only as long as the form keeps those dialogs.
class Workbench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        // The raw pointers have to be taken before the moves below, because the unique_ptrs are
        // empty afterwards.
        auto first = std::make_unique<ScriptedDialog>();
        auto second = std::make_unique<ScriptedDialog>();
        dialog1 = first.get();
        dialog2 = second.get();
        form->OpenPictureDialog1 = std::move(first);
        form->OpenPictureDialog2 = std::move(second);
        // The dialogs are in place before the window is shown, so no click can reach a real one.
        // Waiting for exposure makes sure the window is on screen before a test sends it mouse
        // events.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The answer must be queued before the click, since the click runs the handler, which asks the
    // dialog at once. Passing nullopt plays a cancelled dialog. The same dialog1 also serves the
    // request for Image 2 during matching and calibration.
    void OpenLeft(std::optional<std::string> file)
    {
        dialog1->Answers.push_back(std::move(file));
        QTest::mouseClick(form->OpenLeftBtn, Qt::LeftButton);
    }
    // Loads Image 3, the right slot, through dialog2. Its queue is separate from that of Image 1
    // and 2, so the answers of the two cannot get mixed up.
    void OpenRight(std::optional<std::string> file)
    {
        dialog2->Answers.push_back(std::move(file));
        QTest::mouseClick(form->OpenRightBtn, Qt::LeftButton);
    }
    // Clicks 8 pixels from the left edge, at half height, where the indicator is. A check box or
    // radio button reacts only on its indicator and text, so the centre of a wide one could miss.
    // The click toggles a check box, hence a second Tick undoes the first.
    static void Tick(QAbstractButton* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Setting the index from code does not emit activated, which Qt reserves for a choice made by
    // the user, so the signal is emitted by hand to run the handler. Indices count from 0:
    // ChooseRight(2) selects Image 3.
    void ChooseRight(int index)
    {
        form->ImageRCBox->setCurrentIndex(index);
        emit form->ImageRCBox->activated(index);
    }
    // Sends the event straight to the edit, so the result does not depend on which widget or
    // window really has the focus. The event carries the default reason, which the window treats
    // as a new entering, unlike the window and popup reasons.
    void Focus(QWidget* edit)
    {
        QFocusEvent event(QEvent::FocusIn);
        QApplication::sendEvent(edit, &event);
    }
    // The model the export writes into dir, the folder dialog answering ask.
    colmaptext::Model Export(ScriptedDialog& ask, const std::string& dir)
    {
        // The folder answer is queued before the click. An error is reported but does not stop the
        // helper, so the reads that follow still run on whatever files are there.
        ask.Answers.push_back(dir);
        QTest::mouseClick(form->ExportBtn, Qt::LeftButton);
        EXPECT_TRUE(Errors().empty()) << Errors().front().toStdString();
        return colmaptext::Read(testfolder::Read(dir + "/cameras.txt"),
                                testfolder::Read(dir + "/images.txt"),
                                testfolder::Read(dir + "/points3D.txt"));
    }
    // The first entry is the empty line the memo starts with, so a test that expects one logged
    // line looks for a size of 2, and two lines for a size of 3.
    QStringList Memo() const { return form->Memo1->toPlainText().split('\n'); }
    std::vector<QString> Errors() const { return errors.Messages; }
    // Left and Right return references to the live canvas pictures. A test that wants to compare
    // with an earlier state has to copy the Picture first, or it would compare the canvas with
    // itself.
    const platform::Picture& Left() const { return form->Image1->Canvas().Image; }
    const platform::Picture& Right() const { return form->Image2->Canvas().Image; }

    // Declared before the form, so it is constructed first and destroyed after it: errors raised
    // while the window is being built or torn down are still recorded.
    testdata::RecordingErrorBox errors;
    std::unique_ptr<TForm1> form;
    ScriptedDialog* dialog1 = nullptr;
    ScriptedDialog* dialog2 = nullptr;
};

// Pins the state that the other tests start from. Three details are easy to break: the point
// tables have their full 1000 entries before any detection, the right selector shows a placeholder
// while its index is -1, and automatic calibration is preselected, which the clicks in the views
// depend on.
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

// Looks the controls up by object name instead of through the members, so a control that lost its
// name fails here even though the code still compiles.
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
        // A caption counts only if the label with that text is also the buddy of the edit.
        // Comparing the text alone would accept a label attached to another field.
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

// Clicks the buttons with a picture loaded, so that an accidental change would have something to
// alter. The Epilines box does keep its check mark, but checking it draws and logs nothing.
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
    // A grey pixel has equal red and blue bytes, so one pixel where the two differ proves that the
    // view shows the colour picture and not the grey image derived from it. Which of the two bytes
    // is red does not matter for this test.
    bool colour = false;
    for (std::uint32_t p : Left().Pixels)
        colour |= ((p >> 16) & 0xFF) != (p & 0xFF);
    EXPECT_TRUE(colour);

    OpenRight(View(3));
    EXPECT_EQ(Right().Pixels, platform::LoadBitmapFile(View(3)).Colour.Pixels);
    // The infinity norm is the largest difference of any pixel, so 0 means equal images. The next
    // line needs separate buffers: assigning a cv::Mat only shares its data, and a change to one
    // image would then show in the other.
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
    // Made-up counts serve as a marker: a successful load sets them to zero, so finding 4, 5, 6
    // afterwards shows that none of the three attempts got as far as changing the slot.
    form->State.CornerCount = {4, 5, 6};
    const uchar* grey = form->State.LeftImage.data;
    const platform::Picture shown = Left();

    // Three loads but two messages: cancelling is silent, while a file with the wrong content and
    // a truncated one each give an error box.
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
    // The grey image is read separately from the colour picture, so the two can disagree.
    // Replacing the reader makes it fail for a file that is a valid bitmap, which leaves the slot
    // with the new picture and no grey image.
    form->ReadGreyImage = [](const std::string&) { return cv::Mat(); };
    OpenLeft(View(2));
    EXPECT_EQ(Errors(), std::vector<QString>{QString::fromStdString(
                            "The picture " + View(2) + " cannot be read as a grey image")});
    // The old grey image must not survive here, or detection would run on view 1 while the window
    // shows view 2. The corner counts go back to zero for the same reason.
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
    // One line was added to the initial empty one: matching refuses because Image 1 has no grey
    // image, although Image 3 has one again. The single error still recorded is that of the failed
    // load.
    EXPECT_EQ(Memo().size(), 2);
    EXPECT_EQ(form->State.CorrespondenceCount, 0);
    EXPECT_EQ(Errors().size(), 1u);
}

// The corners are kept in State after detection, so checking the box again only redraws them. The
// memo shows the difference: it gains a line for each detection and none for a redraw.
TEST_F(Workbench, FeaturesAreDetectedOnceDrawnWhiteAndRemovedByUnchecking)
{
    OpenLeft(View(1));
    Tick(form->FeaturesCBox);
    ASSERT_TRUE(Errors().empty());
    EXPECT_EQ(Memo(), (QStringList{"", "Found corners in left image: 617 "}));
    const int count = form->State.CornerCount[0];
    ASSERT_EQ(count, 617);
    // Takes every fiftieth corner, 13 of the 617, indices 0 to 600. The pixel 2 below the rounded
    // corner lies on the marker drawn around it, so it must be white.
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
        // A user returning from an error box would otherwise trigger a new detection each time.
        // The memo therefore has to stay at 3 lines after both events.
        QFocusEvent back(QEvent::FocusIn, reason);
        QApplication::sendEvent(form->Quality, &back);
    }
    EXPECT_EQ(Memo().size(), 3);
}

// Both views show Image 1, so one log line means that the second view drew the corners found for
// the first instead of detecting them again.
TEST_F(Workbench, BothSelectorsOnOneImageDetectItOnceAndDrawOnBoth)
{
    OpenLeft(View(1));
    ChooseRight(0);
    Tick(form->FeaturesCBox);
    EXPECT_EQ(Memo(), (QStringList{"", "Found corners in left image: 617 "}));
    const cv::Point2f c = form->State.Points[5][0];
    EXPECT_EQ(form->Image2->Canvas().GetPixel(PixelOf(c.x), PixelOf(c.y) + 2), platform::clWhite);
}

// A request above the capacity is lowered, not refused: 5000 is an accepted number, yet only 1000
// corners are kept, because the point tables have 1000 entries and must not grow. The distance of
// 1 lets the picture yield enough corners to reach that limit.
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
    // Draws a marker that is not part of the stored picture. Its disappearance is the only sign of
    // a redraw, since the selected image stays the same; the assertion first confirms that the
    // marker changed the view.
    form->ViewCanvas(0).PenColor = platform::clRed;
    form->DrawMarker(100, 100, 5, 0);
    ASSERT_NE(Left().Pixels, form->State.LeftBitmap.Pixels);
    form->ImageLCBox->showPopup();
    form->ImageLCBox->hidePopup();
    // The redraw is waited for because the combo box reports the closing only once the chosen item
    // is current, which can be after hidePopup has returned.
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
        // Row 2 is Image 3, the picture that was opened on the right, so the left view has to end
        // up with RightBitmap. Redrawing with the index from before the choice would show
        // LeftBitmap instead.
        const QModelIndex third = list->model()->index(2, 0);
        if (byMouse)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(third).center());
        else
        {
            // Moving the highlight alone selects nothing in the combo box; the Return key confirms
            // it and closes the list. This path and the mouse path must both end in the same
            // redraw.
            list->setCurrentIndex(third);
            QTest::keyClick(list, Qt::Key_Return);
        }
        ASSERT_EQ(form->ImageLCBox->currentIndex(), 2);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Left().Pixels == form->State.RightBitmap.Pixels; }));
        EXPECT_FALSE(list->window()->isVisible());
    }
}

// The text is converted before any detection, so a failed conversion leaves neither a count nor a
// log line behind, only the message.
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
    // The distance limit comes from the picture: 480 x 640 pixels have a diagonal of sqrt(230400 +
    // 409600) = 800. The number of points has a fixed limit, and 100001 is the first value above
    // it. Such a number is refused, whereas 5000 is accepted and held to the capacity.
    const Case cases[] = {
        {form->MinDistance, "99999999999",
         "The minimum distance must be at most 800 pixels, the diagonal of the image"},
        {form->MaxNumPoints, "100001", "The number of points must be at most 100000"},
    };
    OpenLeft(View(1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case starts from an empty error list and valid texts in both edits. Without that,
        // the bad value of the previous case would answer for this one.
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

    // The correspondences are drawn on both views, so the right selector is set to Image 3 first.
    // They are lime, which tells them from the white corners, and the pen is red again afterwards.
    ChooseRight(2);
    Tick(form->CorrespondCBox);
    const cv::Point2f p = form->State.Points[0][0];
    EXPECT_EQ(form->Image1->Canvas().GetPixel(PixelOf(p.x), PixelOf(p.y) + 2), platform::clLime);
    EXPECT_EQ(form->Image1->Canvas().PenColor, platform::clRed);

    // Cancelling the Image 2 dialog tracks with the Image 2 already loaded.
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Memo().last(), "Found correspondences: 365 ");
    // The dialog was asked once for Image 1 and once in each of the two matching runs. The last
    // request found an empty queue and so was cancelled.
    EXPECT_EQ(dialog1->Asked, 3);
}

TEST_F(Workbench, CalibratingTheSampleTripletLogsEveryStepAndPlotsTheEuclideanPoints)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    dialog1->Answers.push_back(View(2));
    // A copy, taken before calibration, because calibration draws epipolar lines into the same
    // canvas.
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
    // The number of items in the chart must equal the number of labels, since each added point
    // brings one of each. Going back to the Euclidean plot then has to restore the first count,
    // which shows that its points were kept and not overwritten.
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
    // Drops the initial empty line, so linear holds exactly the lines of the first calibration.
    const QStringList linear = Memo().mid(1);
    EXPECT_FALSE(form->Refined.has_value());
    EXPECT_FALSE(linear.contains("Metric refinement"));
    const int euclidean = form->Series1->dataProxy()->itemCount();

    QTest::mouseClick(form->MetricRefineCBox, Qt::LeftButton, {},
                      QPoint(8, form->MetricRefineCBox->height() / 2));
    ASSERT_TRUE(form->MetricRefineCBox->isChecked());
    // The dialog has no answer left, so this run reuses the loaded Image 2 and works on the same
    // input as the first. Its lines can therefore be compared one by one with the linear ones.
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_TRUE(Errors().empty()) << Errors().front().toStdString();
    // Skips the empty line and the first run. What remains is the second run, whose beginning must
    // equal linear and whose rest is the block of the refinement.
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
    // An exact comparison is right here: a given focal length is held fixed, so it must come back
    // as typed and not merely close to it.
    EXPECT_EQ(form->Refined->Focal, 1525.9);
    EXPECT_TRUE(Memo().contains("focal length: 1525.9 (given)"));

    edit->clear();
    QTest::keyClicks(edit, "wide");
    const int lines = static_cast<int>(Memo().size());
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors().front(), "The focal length: 'wide' is not a valid floating point value");
    EXPECT_EQ(Memo().size(), lines);
    // The result of the earlier run is dropped even though this one stopped at the edit, so a
    // stale refinement can be neither plotted nor exported under the new settings.
    EXPECT_FALSE(form->Refined.has_value());

    // The same check as --focal: too short for a pinhole camera of these pictures.
    edit->clear();
    // The limit follows from the half diagonal: 400 pixels divided by tan(85 degrees), about
    // 11.43, is about 35. A focal length of 20 would give a view of about 174 degrees.
    QTest::keyClicks(edit, "20");
    QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors().back(), "The focal length must be at least 35 pixels for pictures of 480 x "
                               "640, not 20: a shorter one puts the picture's diagonal beyond 170 "
                               "degrees of view");
    EXPECT_EQ(Memo().size(), lines);

    // The edit still holds the refused 20. No third error appears because the text is read only
    // when the refinement is checked.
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

TEST_F(Workbench, MatchingWithoutImage2RefusesWithOneLine)
{
    OpenLeft(View(1));
    OpenRight(View(3));
    // No answer is queued, so the request for Image 2 is cancelled while its slot is still empty.
    // The zero counts show that matching refuses before it detects any corners.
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
    // One file fills all three slots, so there is no motion between the views. Detection still
    // succeeds and logs its line; the run stops after that, without a correspondence count in
    // State or in the memo.
    dialog1->Answers.push_back(file);
    QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
    EXPECT_EQ(Errors(), std::vector<QString>{"Invalid floating point operation"});
    EXPECT_EQ(form->State.CorrespondenceCount, 0);
    for (const QString& line : Memo())
        EXPECT_FALSE(line.startsWith("Found correspondences: "));
    EXPECT_TRUE(Memo().last().startsWith("Found corners in left image: "));
}

// Both views show the same picture, so a window of one has an exact match at the same place in the
// other. This lets the tests expect the clicked pixel itself as the result.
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
    // The view of 320 x 240 shows a picture of 480 x 640, so a click is scaled by 1.5 across and
    // by 640 / 240 down: 160 becomes 240 and 120 becomes 320. Fractions are cut off: 100 down
    // gives 266.67 and so 266.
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
        // MinLoc is the upper left corner of the matched window and Point is its centre. With the
        // window setting of 4 they differ by 4 in both directions: (150 - 4, 266 - 4) = (146,
        // 262).
        EXPECT_EQ(form->LastMatch.MinLoc, cv::Point(146, 262));
    }
}

TEST_F(HandMatching, ARightButtonClickAlsoRepaintsBothViewsAndEmptiesTheChart)
{
    // A point added by hand, so that emptying the chart has a visible effect without running a
    // calibration first.
    form->Points3D.Add(1, 2, 3, "0", platform::clRed);
    ASSERT_EQ(form->Points3D.Count(), 1);
    Press(form->Image1, Qt::RightButton, QPoint(160, 120));
    EXPECT_EQ(form->LastMatch.Point, cv::Point(240, 320));
    // The match is still computed, but the repaint removes its markers, so both views equal the
    // stored pictures again. A left click leaves the markers standing.
    EXPECT_EQ(Left().Pixels, form->State.LeftBitmap.Pixels);
    EXPECT_EQ(Right().Pixels, form->State.RightBitmap.Pixels);
    EXPECT_EQ(form->Points3D.Count(), 0);
    EXPECT_EQ(form->Series1->dataProxy()->itemCount(), 0);
}

// Matching also works from Image 3 to Image 1, and this direction logs the pair. NCC gives its
// place in MinLoc too, as the upper left corner: (240 - 4, 320 - 4) = (236, 316).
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
    // The last pixel of the view maps to (478, 637), since 319 * 1.5 = 478.5 and 239 * 640 / 240 =
    // 637.3. A window reaching 4 pixels further would leave the picture at column 482 and row 641,
    // so it has to be cut at the border.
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
    // One copy is enough for both comparisons because the two views show the same picture.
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
    // The click's marker is drawn before the window text is converted, so it stays in Image 1 when
    // the conversion fails. Image 2 is untouched because no match was found to mark.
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
    // Each of the two clicks logs one refusal after the initial empty line. Image 1 is loaded, but
    // matching needs the picture on the other side as well, whichever view is clicked.
    EXPECT_EQ(Memo().size(), 3);
    EXPECT_EQ(Left().Pixels, before.Pixels);
    EXPECT_TRUE(Right().Empty());
    EXPECT_TRUE(Errors().empty());
}

// The choice is moved to SSD at once, so the radio buttons show the method that is really used and
// a later match cannot run with an unimplemented one.
TEST_F(Workbench, SadMethodsFallBackToPlainSsd)
{
    Tick(form->SAD);
    EXPECT_TRUE(form->SSD->isChecked());
    EXPECT_EQ(Memo().last(), "SAD not implemented now, SSD is used instead");
    Tick(form->SADNormed);
    EXPECT_TRUE(form->SSD->isChecked());
    EXPECT_EQ(Memo().last(), "Normalized SAD not implemented now, SSD is used instead");
}

// Checks the path from the adapter to the Qt series: position and label are kept in the order of
// adding, and the colour of the points becomes the base colour of the whole series.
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
            // The comparison yields 0 or 1. Red must be more than twice green and blue, which no
            // grey can satisfy: (200, 200, 200) fails and (200, 40, 40) counts. The minimum of 100
            // leaves out very dark pixels.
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
    // The series exists without a chart and already holds the points. The same number has to be
    // found again once the chart has taken it over.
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
    // The container that embeds the chart is the only child widget. A second build would add
    // another one, which is why the count is checked again after the page was revisited.
    ASSERT_EQ(container().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return container().front()->isVisible(); }));
    const QSize size = form->Chart1View->size();
    EXPECT_GT(RedPixels(form->Chart1->renderToImage(0, size)), 0);

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    Q3DScatter* const built = form->Chart1;
    // A direct call on a built chart must do nothing. A new chart would change the pointer
    // compared on the next line and leave the series with two claimants.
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
    // Does not use the fixture, because the window must not be shown. Its destructor runs at the
    // end of the test, with no chart to take ownership of the series.
    const TForm1 closedAtOnce;
    EXPECT_EQ(closedAtOnce.Chart1, nullptr);
}

} // namespace
} // namespace vistrel
