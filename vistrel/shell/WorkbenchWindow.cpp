// SPDX-License-Identifier: BSD-3-Clause
// The workbench window: its handlers and what they reach the logic through. The controls are
// built in WorkbenchControls.cpp.
#include "WorkbenchWindow.h"

#include "ImageLoading.h"

#include "vistrel/calibration/CalibrationPipeline.h"
#include "vistrel/export/CalibrationJson.h"
#include "vistrel/export/ModelExport.h"
#include "vistrel/features/Correspondence.h"
#include "vistrel/geometry/ReconstructionPlots.h"

#include "platform/PlatformError.h"
#include "platform/SamplesFolder.h"
#include "platform/TextNumbers.h"
#include "platform/qt/BitmapFile.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtPaths.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <sstream>

namespace vistrel
{

namespace
{

// Caption and pattern alternate, separated by bars, and a semicolon separates the patterns within
// one entry. Both picture dialogs use this text.
constexpr const char* PictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|JPEG Image "
    "File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons "
    "(*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
// Counts caption and pattern pairs from zero: All is 0, *.jpg 1, *.jpeg 2 and *.bmp 3. An entry
// added ahead of Bitmaps has to raise this number.
constexpr int BitmapsFilterIndex = 3; // "Bitmaps (*.bmp)", the fourth entry

} // namespace

// The values in the initializer list are placeholders. State, Log and Points3D need controls that
// exist only after BuildControls, so they are assigned again in the body. Connect comes last, when
// the dialogs and the state its handlers use are in place.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ReadGreyImage(LoadGreyImage), State(0), Log(nullptr),
      Points3D(nullptr, nullptr)
{
    BuildControls();
    // The point tables take their capacity from the form's MaxNumPoints text, once.
    State = WorkbenchState(platform::TextToInt(MaxNumPoints->text().toStdString()));
    Log = MemoLog(Memo1);
    Points3D = ScatterPointSeries(Series1, Chart1Title);
    // The 3D chart is built when first shown: it costs more than the whole first page to draw.
    Chart1View->installEventFilter(this);

    const QString samples = platform::PathToQt(platform::SamplesFolder("vistrel"));
    // This dialog serves both Image 1 and Image 2, through OpenLeftBtnClick and LoadMiddleImage;
    // the second one serves Image 3.
    OpenPictureDialog1 = std::make_unique<platform::QtOpenFileDialog>(
        this, platform::OpenFileDialogSettings{"Open", PictureFilter, BitmapsFilterIndex, samples,
                                               "bmp", true, true});
    OpenPictureDialog2 = std::make_unique<platform::QtOpenFileDialog>(
        this, platform::OpenFileDialogSettings{"Open", PictureFilter, BitmapsFilterIndex, samples,
                                               "bmp", true});
    ExportFolderDialog = std::make_unique<platform::QtFolderDialog>(this, "Export", samples);
    Connect();
}

TForm1::~TForm1()
{
    // The controls outlive the state while the window is taken down: no handler may run then.
    ImageLCBox->OnCloseUp = nullptr;
    Image1->OnMouseDown = nullptr;
    Image2->OnMouseDown = nullptr;
    for (QWidget* watched : std::initializer_list<QWidget*>{MinDistance, Quality, SeparationEdit,
                                                            MaxNumPoints, Chart1View})
        watched->removeEventFilter(this);
}

// Binds each control to its handler and must run once, since a second run would make each signal
// connection twice. The buttons use clicked, which code calling setChecked does not emit, so a
// handler can change a radio button without setting off another. NCC, SSD and the calibration
// modes have no handler here: their state is read when a view is clicked.
void TForm1::Connect()
{
    // Each handler goes through RunHandler instead of being called straight from the signal.
    // ImageLCBox is assigned directly because CloseUpComboBox already makes that call itself.
    const auto on = [](auto* sender, auto signal, auto handler)
    { QObject::connect(sender, signal, [handler] { platform::RunHandler(handler); }); };
    on(OpenLeftBtn, &QPushButton::clicked, [this] { OpenLeftBtnClick(); });
    on(OpenRightBtn, &QPushButton::clicked, [this] { OpenRightBtnClick(); });
    ImageLCBox->OnCloseUp = [this] { ImageLCBoxCloseUp(); };
    on(ImageRCBox, &QComboBox::activated, [this] { ImageRCBoxClick(); });
    on(FeaturesCBox, &QCheckBox::clicked, [this] { FeaturesCBoxClick(); });
    on(CorrespondCBox, &QCheckBox::clicked, [this] { CorrespondCBoxClick(); });
    on(MatchBtn, &QPushButton::clicked, [this] { MatchBtnClick(); });
    on(SAD, &QRadioButton::clicked, [this] { SADClick(); });
    on(SADNormed, &QRadioButton::clicked, [this] { SADNormedClick(); });
    on(CalibrateButton, &QPushButton::clicked, [this] { CalibrateButtonClick(); });
    on(TwoViewPRBtn, &QRadioButton::clicked, [this] { TwoViewPRBtnClick(); });
    on(ThreeViewPRBtn, &QRadioButton::clicked, [this] { ThreeViewPRBtnClick(); });
    on(EuclidRBtn, &QRadioButton::clicked, [this] { EuclidRBtnClick(); });
    on(RefinedRBtn, &QRadioButton::clicked, [this] { RefinedRBtnClick(); });
    on(ExportBtn, &QPushButton::clicked, [this] { ExportBtnClick(); });
    for (QLineEdit* edit : {MinDistance, Quality, SeparationEdit, MaxNumPoints})
        edit->installEventFilter(this);
    // The position is relative to the view, and toPoint rounds it to the nearest whole pixel, so
    // 10.6 becomes 11.
    Image1->OnMouseDown = [this](QMouseEvent* e)
    { Image1MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y()); };
    Image2->OnMouseDown = [this](QMouseEvent* e)
    { Image2MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y()); };
}

// Watches the chart's holder and the four feature tracking edits. It acts before the watched
// widget handles the event, then returns the base class's answer, so the edit still receives its
// focus. The trigger is entering an edit, not typing in it.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Chart1View && event->type() == QEvent::Show)
        BuildChart();
    // Focus that comes back when an error box or a list closes is no new entering of the edit:
    // reacting to it would raise the same error again and again.
    const auto entered = [event]
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        // The cast is valid because the type was checked just above; other events are not
        // QFocusEvent objects.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    };
    if (entered())
    {
        if (watched == MinDistance)
            platform::RunHandler([this] { MinDistanceEnter(); });
        else if (watched == Quality)
            platform::RunHandler([this] { QualityEnter(); });
        else if (watched == SeparationEdit)
            platform::RunHandler([this] { SeparationEditEnter(); });
        else if (watched == MaxNumPoints)
            platform::RunHandler([this] { MaxNumPointsEnter(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

FeatureParameters TForm1::Parameters() const
{
    return {{},
            [this](std::string CornerTexts::*text)
            {
                const QLineEdit* edit = text == &CornerTexts::Quality       ? Quality
                                        : text == &CornerTexts::MinDistance ? MinDistance
                                                                            : MaxNumPoints;
                return edit->text().toStdString();
            }};
}

// View 0 is the left one and any other number means the right one. These are views, not image
// slots: Image 3 has slot 2 in ImageFiles but is opened into view 1.
platform::Canvas& TForm1::ViewCanvas(int view)
{
    return Prepared(view == 0 ? Image1->Canvas() : Image2->Canvas());
}

void TForm1::RefreshView(int view)
{
    (view == 0 ? Image1 : Image2)->Refresh();
}

// Hands out both canvases as they are, without the Prepared step that ViewCanvas adds.
ViewCanvases TForm1::Views()
{
    return {Image1->Canvas(), Image2->Canvas()};
}

// An index of -1 means that nothing is selected, which is how the right selector starts.
ViewSelection TForm1::Selection() const
{
    return {ImageLCBox->currentIndex(), ImageRCBox->currentIndex()};
}

// Drops the counts of all three images, so that none found with an earlier picture or setting is
// carried on.
void TForm1::ResetCornerCounts()
{
    State.CornerCount.fill(0);
}

// Turns a refusal text into a yes or no. An empty text means go ahead and logs nothing; any other
// text goes to the log, and true tells the caller to stop.
bool TForm1::Refused(const std::string& reason)
{
    if (reason.empty())
        return false;
    Log.Add(reason);
    return true;
}

// Image 1: the dialog, then the file as chosen.
void TForm1::OpenLeftBtnClick()
{
    if (const auto file = OpenPictureDialog1->Choose())
        LoadLeftFile(*file); // cancelled: nothing changes
}

// Image 3: the dialog, then the file as chosen.
void TForm1::OpenRightBtnClick()
{
    if (const auto file = OpenPictureDialog2->Choose())
        LoadRightFile(*file);
}

// Image 2: the dialog, then the file as chosen.
void TForm1::LoadMiddleImage()
{
    if (const auto file = OpenPictureDialog1->Choose())
        LoadMiddleFile(*file); // cancelled: the slot keeps what it holds
}

// The display bitmap, the view's picture, the grey image, then the counters.
void TForm1::LoadLeftFile(const std::string& file)
{
    State.LeftBitmap = platform::LoadBitmapFile(file).Colour; // raises "Bitmap image is not valid"
    Image1->SetPicture(State.LeftBitmap);
    ImageFiles[0] = file;
    Image1->Canvas().ResetSettings(); // a freshly loaded picture draws in black
    State.LeftImage = ReadGreyImage(file);
    ResetCornerCounts();
    if (State.LeftImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(file));
}

// Image 2 is shown only when a selector chooses it, so no view picture changes here.
void TForm1::LoadMiddleFile(const std::string& file)
{
    State.MiddleBitmap = platform::LoadBitmapFile(file).Colour;
    ImageFiles[1] = file;
    State.MiddleImage = ReadGreyImage(file);
    State.CornerCount[1] = 0;
    if (State.MiddleImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(file));
}

// As Image 1, with the copy that right-view clicks cut their templates from.
void TForm1::LoadRightFile(const std::string& file)
{
    State.RightBitmap = platform::LoadBitmapFile(file).Colour;
    Image2->SetPicture(State.RightBitmap);
    ImageFiles[2] = file;
    Image2->Canvas().ResetSettings();
    State.RightImage = ReadGreyImage(file);
    State.RightImageCopy = State.RightImage.clone();
    ResetCornerCounts();
    if (State.RightImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(file));
}

void TForm1::LoadGivenFiles(const std::vector<std::string>& files)
{
    const std::array<void (TForm1::*)(const std::string&), 3> loaders{
        &TForm1::LoadLeftFile, &TForm1::LoadMiddleFile, &TForm1::LoadRightFile};
    for (std::size_t k = 0; k < files.size() && k < loaders.size(); ++k)
        platform::RunHandler([&] { (this->*loaders[k])(files[k]); });
}

// The common redraw behind the selectors, the two check boxes and the four edits. It reads the
// controls afresh on each call, so callers pass nothing and only need to update State beforehand.
void TForm1::RefreshViews()
{
    // Whatever was drawn before a failure is shown too.
    struct Repaint
    {
        // The destructor runs on a normal return and also when RedrawViews throws, which is why
        // the repainting sits there and not after the call.
        TForm1* form;
        ~Repaint()
        {
            form->Image1->Refresh();
            form->Image2->Refresh();
        }
    } repaint{this};
    RedrawViews(State, Views(), Selection(), FeaturesCBox->isChecked(), CorrespondCBox->isChecked(),
                Parameters(), Log);
}

void TForm1::ImageLCBoxCloseUp()
{
    RefreshViews();
}

void TForm1::ImageRCBoxClick()
{
    RefreshViews();
}

void TForm1::FeaturesCBoxClick()
{
    RefreshViews();
}

void TForm1::CorrespondCBoxClick()
{
    RefreshViews();
}

// Takes image coordinates and paints with the pen the canvas has at that moment. A caller that
// wants a certain colour sets it first, as Image1MouseDown does.
void TForm1::DrawMarker(int x, int y, int radius, int view)
{
    PaintMarker(ViewCanvas(view), x, y, radius);
    RefreshView(view);
}

// The counts are cleared before the redraw so that it does not start from corners counted earlier.
// The other three Enter handlers follow the same order.
void TForm1::MinDistanceEnter()
{
    ResetCornerCounts();
    RefreshViews();
}

void TForm1::QualityEnter()
{
    ResetCornerCounts();
    RefreshViews();
}

void TForm1::SeparationEditEnter()
{
    ResetCornerCounts();
    RefreshViews();
}

void TForm1::MaxNumPointsEnter()
{
    ResetCornerCounts();
    RefreshViews();
}

// The result is shown by the next redraw of the views.
void TForm1::MatchBtnClick()
{
    FindCorrespondences(State, State.LeftImage, State.RightImage, 3, Parameters(), Log,
                        [this] { LoadMiddleImage(); });
}

// The whole calibration; the views are repainted however it ends, so the epipolar lines drawn
// before an error are shown too.
void TForm1::CalibrateButtonClick()
{
    struct RepaintViews
    {
        TForm1& form;
        ~RepaintViews()
        {
            form.RefreshView(0);
            form.RefreshView(1);
            form.ExportBtn->setEnabled(form.Exportable.has_value());
        }
    } repaint{*this};
    Exportable.reset();
    Refined.reset();
    // Read only for the refinement: the linear calibration alone does not need it.
    const bool refine = MetricRefineCBox->isChecked();
    const double focal = refine ? KnownFocalFromText(RefineFocalEdit->text().toStdString(),
                                                     "The focal length", State.LeftImage.size())
                                : 0;
    const auto result = CalibrateThreeViews(Geometry, State, {Parameters(), refine, focal},
                                            {Log, &Points3D, &ViewCanvas(0), &ViewCanvas(1)},
                                            [this] { LoadMiddleImage(); });
    if (result.Refinement)
        Refined = result.Refinement->Result;
    if (Refined)
        Exportable = RefinedExport{
            *result.Linear,
            PointColours(*Refined, {BgrImageOf(State.LeftBitmap), BgrImageOf(State.MiddleBitmap),
                                    BgrImageOf(State.RightBitmap)}),
            ImageFiles, result.ImageSize, result.Features};
}

void TForm1::ExportBtnClick()
{
    if (!Exportable || !Refined)
        return;
    const auto folder = ExportFolderDialog->Choose();
    if (!folder)
        return; // cancelled: nothing is written
    std::ostringstream json;
    WriteJson(json, Geometry, Exportable->Run, &*Refined);
    std::array<std::string, 3> names;
    std::vector<platform::NamedFile> inputs;
    for (std::size_t k = 0; k < names.size(); ++k)
    {
        names[k] = ImageNameOf(Exportable->Files[k]);
        inputs.push_back({"Image " + std::to_string(k + 1), Exportable->Files[k]});
    }
    ExportModelFolder(*folder, {*Refined, Exportable->ImageSize, names, &Exportable->Features},
                      Exportable->Colours, json.str(), inputs);
    Log.Add("Exported the refined model to " + *folder);
}

void TForm1::TwoViewPRBtnClick()
{
    vistrel::PlotTwoViewPoints(Geometry, State.CorrespondenceCount, Points3D);
}

void TForm1::ThreeViewPRBtnClick()
{
    vistrel::PlotThreeViewPoints(Geometry, State.CorrespondenceCount, Points3D);
}

void TForm1::EuclidRBtnClick()
{
    vistrel::PlotEuclideanPoints(Geometry, State.CorrespondenceCount, Points3D);
}

// Refined may be empty, before a calibration or after one without refinement; it is passed on as
// it is, and PlotRefinedPoints has to deal with that case.
void TForm1::RefinedRBtnClick()
{
    PlotRefinedPoints(Points3D, Refined);
}

// Marks the clicked point in the left view, looks for it in the right image and marks the match
// there. A right click does this too, then wipes the markers and the chart.
void TForm1::Image1MouseDown(Qt::MouseButton button, int viewX, int viewY)
{
    const cv::Point at = ViewToImage(viewX, viewY, State.LeftBitmap.Width, State.LeftBitmap.Height);
    // The mode is tested first, so no refusal is logged in the other modes. The window size is
    // passed as 0 here because it has not been read yet; MatchWindowAt asks again with the real
    // one. The left marker is thus drawn even when no match follows.
    if (AutoCalBtn->isChecked() && !Refused(MatchRefusal(State.LeftImage, State.RightImage, 0)))
    {
        ViewCanvas(0).PenColor = platform::clRed;
        DrawMarker(at.x, at.y, 5, 0);
        if (MatchWindowAt(at.x, at.y, State.LeftImage, State.RightImage))
        {
            ViewCanvas(1).PenColor = platform::clRed;
            DrawMarker(LastMatch.Point.x, LastMatch.Point.y, 5, 1);
        }
    }
    // Stands outside the mode test, so a right click clears the views in every calibration mode.
    // It must come after the matching, because the plain pictures are drawn over the markers just
    // made.
    if (button == Qt::RightButton)
    {
        // Back to the plain pictures, whatever the selectors show, and an empty chart.
        ViewCanvas(0).Draw(0, 0, State.LeftBitmap);
        ViewCanvas(1).Draw(0, 0, State.RightBitmap);
        RefreshView(0);
        RefreshView(1);
        Points3D.Clear();
    }
}

// The opposite direction: the template comes from the copy of the right image and is searched for
// in the left one. The button does not matter, and the found pair is written to the log.
void TForm1::Image2MouseDown(Qt::MouseButton, int viewX, int viewY)
{
    const cv::Point at =
        ViewToImage(viewX, viewY, State.RightBitmap.Width, State.RightBitmap.Height);
    if (!AutoCalBtn->isChecked() || Refused(MatchRefusal(State.RightImageCopy, State.LeftImage, 0)))
        return;
    DrawMarker(at.x, at.y, 10, 1);
    const int n = platform::TextToInt(MatchWindow->text().toStdString());
    if (!MatchRightClick(at.x, at.y, n, State.RightImageCopy, State.LeftImage))
        return;
    // LastMatch belongs to this click only because MatchRightClick returned true; on false it
    // still holds an earlier match.
    const cv::Point matched = LastMatch.Point;
    // The right view's point comes first. A click at (120, 80) matched at (97, 81) is logged as
    // "Matched points: [120 80] , [97 81]".
    Log.Add("Matched points: [" + platform::IntegerText(at.x) + " " + platform::IntegerText(at.y) +
            "] , [" + platform::IntegerText(matched.x) + " " + platform::IntegerText(matched.y) +
            "]");
    DrawMarker(matched.x, matched.y, 10, 0);
}

// Matches with the window size and method set on the form. It returns true only after storing the
// result in LastMatch; on false, LastMatch is left as it was.
bool TForm1::MatchWindowAt(int x, int y, const cv::Mat& source, const cv::Mat& target)
{
    const int n = platform::TextToInt(MatchWindow->text().toStdString());
    // The last case covers SSDNorm. The two SAD buttons have no case of their own, because their
    // click handlers move the choice to SSD.
    const MatchMethod method = NCC->isChecked()   ? MatchMethod::NormedCorrelationCoefficient
                               : SSD->isChecked() ? MatchMethod::SquaredDifference
                                                  : MatchMethod::NormedSquaredDifference;
    // The two tests differ in what the user sees: a refusal is logged, while a point for which
    // TemplateWindow gives no window ends without a message.
    if (Refused(MatchRefusal(source, target, n)) || !TemplateWindow(source.size(), x, y, n))
        return false;
    LastMatch = LocateWindow(x, y, n, source, target, method);
    return true;
}

// Like MatchWindowAt, but with the method fixed to the squared difference, whatever the radio
// buttons say, and with n already read by the caller.
bool TForm1::MatchRightClick(int x, int y, int n, const cv::Mat& source, const cv::Mat& target)
{
    if (Refused(MatchRefusal(source, target, n)) || !TemplateWindow(source.size(), x, y, n))
        return false;
    LastMatch = LocateWindow(x, y, n, source, target, MatchMethod::SquaredDifference);
    return true;
}

// Checking SSD unchecks SAD, since both are in one group, so SAD does not stay selected and each
// new click logs the note again. SSD has no click handler, and setChecked would not call one
// anyway.
void TForm1::SADClick()
{
    if (!SAD->isChecked())
        return;
    Log.Add("SAD not implemented now, SSD is used instead");
    SSD->setChecked(true);
}

// Falls back to plain SSD as the message says, not to the normed variant.
void TForm1::SADNormedClick()
{
    if (!SADNormed->isChecked())
        return;
    Log.Add("Normalized SAD not implemented now, SSD is used instead");
    SSD->setChecked(true);
}

} // namespace vistrel
