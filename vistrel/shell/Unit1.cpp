/*
 * Builds the main window in code and ties its controls to the loading, matching, calibration and
 * plotting functions. A handler reads the controls when it runs, works on the form's shared data
 * (State, Geometry, LastMatch, Refined) and draws on the canvases of the two views, followed by a
 * refresh that shows the drawing. The constructor creates the controls first, since the state, the
 * log and the chart writer are made from them, and connects the handlers last.
 */
#include "Unit1.h"

#include "ImageLoading.h"

#include "vistrel/calibration/CalibrationPipeline.h"
#include "vistrel/features/Correspondence.h"
#include "vistrel/geometry/ReconstructionPlots.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"
#include "platform/qt/BitmapFile.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtDataVisualization/Q3DInputHandler>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QValue3DAxis>

namespace vistrel
{

namespace
{

// Captions and patterns alternate, parted by bars. The pairs count from 0, so an entry put in
// before Bitmaps has to move BitmapsFilterIndex too.
constexpr const char* PictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|JPEG Image "
    "File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons "
    "(*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
constexpr int BitmapsFilterIndex = 3; // "Bitmaps (*.bmp)", the fourth entry

// Returns the pointer with its own type, so a control can be created, named and stored in one
// expression.
template <typename Widget> Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    return Named(new QPushButton(caption, parent), name);
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, const char* hint = "")
{
    auto* radio = Named(new QRadioButton(caption, parent), name);
    radio->setToolTip(hint);
    return radio;
}

// An edit with its label in front; the label names the edit for screen readers.
QLineEdit* LabeledEdit(QWidget* parent, QFormLayout* layout, const char* name, const char* label,
                       const char* text)
{
    auto* edit = Named(new QLineEdit(text, parent), name);
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(edit);
    layout->addRow(caption, edit);
    return edit;
}

// The chart rotates with a drag of the left button, as a rotate tool does, as well as the right.
class LeftDragRotates : public Q3DInputHandler
{
public:
    using Q3DInputHandler::Q3DInputHandler;
    void mousePressEvent(QMouseEvent* event, const QPoint& position) override
    {
        // The Qt handler rotates with the right button, so it is handed a left press as a right
        // one. Press and release have to be translated alike, or the base class would not see the
        // end of the drag it began. The temporary event lives until the call returns.
        Q3DInputHandler::mousePressEvent(AsRightButton(event).get(), position);
    }
    void mouseReleaseEvent(QMouseEvent* event, const QPoint& position) override
    {
        Q3DInputHandler::mouseReleaseEvent(AsRightButton(event).get(), position);
    }

private:
    static std::unique_ptr<QMouseEvent> AsRightButton(QMouseEvent* event)
    {
        const auto swap = [](Qt::MouseButton b)
        { return b == Qt::LeftButton ? Qt::RightButton : b; };
        // button() is the one that caused the event, buttons() are those held during it. A press
        // of the left button carries it in both, a release only in button(), so each is translated
        // by itself.
        Qt::MouseButtons buttons = event->buttons();
        if (buttons & Qt::LeftButton)
            buttons = (buttons & ~Qt::MouseButtons(Qt::LeftButton)) | Qt::RightButton;
        return std::make_unique<QMouseEvent>(event->type(), event->position(),
                                             event->globalPosition(), swap(event->button()),
                                             buttons, event->modifiers());
    }
};

} // namespace

void CloseUpComboBox::showPopup()
{
    // hidePopup may also be called while no list is open; the flag ties one close-up to each
    // opening.
    open = true;
    QComboBox::showPopup();
}

void CloseUpComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (!open)
        return;
    // Cleared before the call is queued, so a second hidePopup for the same opening queues
    // nothing.
    open = false;
    // The list hides before the combo box takes the chosen item, so the handler runs once the
    // current event is done and sees the new selection.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // Tested when the queued call runs, not when it is queued, because the form's
            // destructor may have emptied the handler in between.
            if (OnCloseUp)
                platform::RunHandler(OnCloseUp);
        },
        Qt::QueuedConnection);
}

// The initial values of State, Log and Points3D only hold the place until the controls exist. All
// three are replaced right after BuildControls and must not be used before.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ReadGreyImage(LoadGreyImage), State(0), Log(nullptr),
      Points3D(nullptr, nullptr)
{
    BuildControls();
    // The point tables take their capacity from the form's MaxNumPoints text, once.
    State = WorkbenchState(platform::TextToInt(MaxNumPoints->text().toStdString()));
    Log = MemoLog(Memo1);
    // Holds plain pointers to the series and the title and owns neither, so it may be used only as
    // long as the controls live.
    Points3D = ScatterPointSeries(Series1, Chart1Title);

    const QString samples = QString::fromStdString(platform::SamplesFolder());
    // This dialog serves image 1 and, through LoadMiddleImage, image 2 as well; the second one
    // serves image 3.
    OpenPictureDialog1 = std::make_unique<platform::QtOpenFileDialog>(
        this, platform::OpenFileDialogSettings{"Open", PictureFilter, BitmapsFilterIndex, samples,
                                               "bmp", true, true});
    OpenPictureDialog2 = std::make_unique<platform::QtOpenFileDialog>(
        this, platform::OpenFileDialogSettings{"Open", PictureFilter, BitmapsFilterIndex, samples,
                                               "bmp", true});
    // Comes last, so that no handler can run on a form whose state, log or dialogs are not set up
    // yet.
    Connect();
}

TForm1::~TForm1()
{
    // The controls outlive the state while the window is taken down: no handler may run then.
    ImageLCBox->OnCloseUp = nullptr;
    Image1->OnMouseDown = nullptr;
    Image2->OnMouseDown = nullptr;
    // The same four edits that Connect gave the filter. An edit can get focus events while the
    // window closes, and eventFilter would then call handlers that use the state.
    for (QLineEdit* edit : {MinDistance, Quality, SeparationEdit, MaxNumPoints})
        edit->removeEventFilter(this);
}

// Creates the controls and lays them out in a grid: row 0 holds the views, row 1 their buttons,
// row 2 the selectors, row 3 the overlay boxes and row 4 the pages. The log takes column 2 beside
// rows 0 to 3. The controls end up below the window in Qt's parent tree and are deleted with it,
// so the members that point to them need no clean-up.
void TForm1::BuildControls()
{
    setWindowTitle("Vistrel");
    setObjectName("Form1");
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* top = new QGridLayout(central);

    // The two views with their buttons and selectors.
    const auto imageColumn = [&](int column, platform::PictureView*& view, const char* viewName,
                                 QPushButton*& open, const char* openName, QPushButton*& save,
                                 const char* saveName, QPushButton*& scan, const char* scanName,
                                 QPushButton*& release, const char* releaseName)
    {
        auto* frame = new QFrame(central);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        auto* framed = new QVBoxLayout(frame);
        framed->setContentsMargins(1, 1, 1, 1);
        view =
            Named(new platform::PictureView(platform::PictureView::Fit::Stretch, frame), viewName);
        // ViewToImage converts clicks without being told the size of the view, so the widget must
        // not grow with the layout.
        view->setFixedSize(ViewWidth, ViewHeight);
        framed->addWidget(view);
        top->addWidget(frame, 0, column, Qt::AlignLeft);
        auto* buttons = new QHBoxLayout;
        open = Button(central, openName, "Open");
        save = Button(central, saveName, "Save");
        scan = Button(central, scanName, "Scan");
        release = Button(central, releaseName, "Release");
        for (auto* b : {open, save, scan, release})
            buttons->addWidget(b);
        top->addLayout(buttons, 1, column);
    };
    // The function fills the members through references, so both columns are built the same way:
    // image 1 goes to column 0, the right view to column 1.
    imageColumn(0, Image1, "Image1", OpenLeftBtn, "OpenLeftBtn", SaveLeftBtn, "SaveLeftBtn",
                ScanLeftBtn, "ScanLeftBtn", ReleaseLeftBtn, "ReleaseLeftBtn");
    imageColumn(1, Image2, "Image2", OpenRightBtn, "OpenRightBtn", SaveRightBtn, "SaveRightBtn",
                ScanRightBtn, "ScanRightBtn", ReleaseRightBtn, "ReleaseRightBtn");

    const QStringList items{"Image 1", "Image 2", "Image 3"};
    ImageLCBox = Named(new CloseUpComboBox(central), "ImageLCBox");
    ImageLCBox->addItems(items);
    ImageLCBox->setCurrentIndex(0);
    ImageRCBox = Named(new QComboBox(central), "ImageRCBox");
    ImageRCBox->addItems(items);
    ImageRCBox->setPlaceholderText("Image 1"); // shown while no item is selected
    // Adding the items has selected the first one, so the choice is taken back here. Until the
    // user picks an item, Selection() passes on -1 for the right view.
    ImageRCBox->setCurrentIndex(-1);
    top->addWidget(ImageLCBox, 2, 0);
    top->addWidget(ImageRCBox, 2, 1);

    auto* boxes = new QHBoxLayout;
    FeaturesCBox = Named(new QCheckBox("Features", central), "FeaturesCBox");
    CorrespondCBox = Named(new QCheckBox("Corresponding points", central), "CorrespondCBox");
    EpilineCBox = Named(new QCheckBox("Epilines", central), "EpilineCBox");
    for (auto* b : {FeaturesCBox, CorrespondCBox, EpilineCBox})
        boxes->addWidget(b);
    boxes->addStretch();
    top->addLayout(boxes, 3, 0, 1, 2);

    Memo1 = Named(new QPlainTextEdit(central), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setMinimumWidth(360);
    top->addWidget(Memo1, 0, 2, 4, 1);

    PageControl1 = Named(new QTabWidget(central), "PageControl1");
    top->addWidget(PageControl1, 4, 0, 1, 3);

    // Page "Matching"
    auto* matching = Named(new QWidget, "TabSheet1");
    auto* matchingLayout = new QHBoxLayout(matching);
    auto* matchColumn = new QVBoxLayout;
    MatchBtn = Button(matching, "MatchBtn", "Matching");
    matchColumn->addWidget(MatchBtn);
    auto* windowForm = new QFormLayout;
    MatchWindow = LabeledEdit(matching, windowForm, "MatchWindow", "   Matching Window", "4");
    matchColumn->addLayout(windowForm);
    matchColumn->addStretch();
    matchingLayout->addLayout(matchColumn);

    MatchingMethods = Named(new QGroupBox("Matching Methods", matching), "MatchingMethods");
    auto* methods = new QVBoxLayout(MatchingMethods);
    NCC = Radio(MatchingMethods, "NCC", "NCC");
    SSD = Radio(MatchingMethods, "SSD", "SSD");
    SSDNorm = Radio(MatchingMethods, "SSDNorm", "SSD normed");
    SAD = Radio(MatchingMethods, "SAD", "SAD");
    SADNormed = Radio(MatchingMethods, "SADNormed", "SAD normed");
    for (auto* r : {NCC, SSD, SSDNorm, SAD, SADNormed})
        methods->addWidget(r);
    // Checked in code, which sends no clicked signal. The buttons share the group box as parent
    // and so exclude each other.
    NCC->setChecked(true);
    matchingLayout->addWidget(MatchingMethods);

    FeatureTracking = Named(new QGroupBox("Feature Tracking", matching), "FeatureTracking");
    auto* tracking = new QFormLayout(FeatureTracking);
    MinDistance =
        LabeledEdit(FeatureTracking, tracking, "MinDistance", "min. distance [pixels]", "10");
    Quality = LabeledEdit(FeatureTracking, tracking, "Quality", "quality [-]", "1e-3");
    SeparationEdit =
        LabeledEdit(FeatureTracking, tracking, "SeparationEdit", "tile size [pixels^2]", "10");
    // The constructor turns this text into the capacity of the point tables, so it has to be a
    // valid integer: "1000" gives tables for 1000 points, and typing a larger number later does
    // not enlarge them.
    MaxNumPoints =
        LabeledEdit(FeatureTracking, tracking, "MaxNumPoints", "max.# of points [-]", "1000");
    matchingLayout->addWidget(FeatureTracking);
    matchingLayout->addStretch();
    // The page was made without a parent; the tab widget takes it over here.
    PageControl1->addTab(matching, "Matching");

    // Page "Calibration": the button, the modes and the parameter edits.
    auto* calibration = Named(new QWidget, "TabSheet2");
    auto* calibrationLayout = new QHBoxLayout(calibration);
    auto* modes = new QVBoxLayout;
    CalibrateButton = Button(calibration, "CalibrateButton", "Calibrate");
    modes->addWidget(CalibrateButton);
    MetricRefineCBox = Named(new QCheckBox("Metric refinement", calibration), "MetricRefineCBox");
    MetricRefineCBox->setToolTip("After the calibration, a bundle-adjusted metric reconstruction");
    modes->addWidget(MetricRefineCBox);
    AutoCalBtn = Radio(calibration, "AutoCalBtn", "Automatic");
    PatternCalBtn = Radio(calibration, "PatternCalBtn", "Calibration pattern");
    ManCalBtn = Radio(calibration, "ManCalBtn", "Known matrix K");
    for (auto* r : {AutoCalBtn, PatternCalBtn, ManCalBtn})
        modes->addWidget(r);
    // Clicks on the views look for matches only while this mode is checked.
    AutoCalBtn->setChecked(true);
    auto* cameraForm = new QFormLayout;
    LabeledEdit1 = LabeledEdit(calibration, cameraForm, "LabeledEdit1",
                               "Calibration parameters for camera  ", "1");
    modes->addLayout(cameraForm);
    modes->addStretch();
    calibrationLayout->addLayout(modes);

    IntrinsicParameters =
        Named(new QGroupBox("Intrinsic Parameters", calibration), "IntrinsicParameters");
    auto* intrinsic = new QFormLayout(IntrinsicParameters);
    FocalLenght = LabeledEdit(IntrinsicParameters, intrinsic, "FocalLenght", "focal length", "");
    PixelSizeSx = LabeledEdit(IntrinsicParameters, intrinsic, "PixelSizeSx", "pixel size sx", "");
    PixelSizesy = LabeledEdit(IntrinsicParameters, intrinsic, "PixelSizesy", "pixel size sy", "");
    PrincipalPointOx =
        LabeledEdit(IntrinsicParameters, intrinsic, "PrincipalPointOx", "principal point ox", "");
    PrincipalPointOy =
        LabeledEdit(IntrinsicParameters, intrinsic, "PrincipalPointOy", "principal point oy", "");
    SkewFactor = LabeledEdit(IntrinsicParameters, intrinsic, "SkewFactor", "skew factor", "");
    calibrationLayout->addWidget(IntrinsicParameters);

    ExtrinsicParameters =
        Named(new QGroupBox("Extrinsic Parameters", calibration), "ExtrinsicParameters");
    auto* extrinsic = new QFormLayout(ExtrinsicParameters);
    Omega = LabeledEdit(ExtrinsicParameters, extrinsic, "Omega", "omega", "");
    Beta = LabeledEdit(ExtrinsicParameters, extrinsic, "Beta", "beta", "");
    Ka = LabeledEdit(ExtrinsicParameters, extrinsic, "Ka", "kappa", "");
    Bx = LabeledEdit(ExtrinsicParameters, extrinsic, "Bx", "bx", "");
    By = LabeledEdit(ExtrinsicParameters, extrinsic, "By", "by", "");
    Bz = LabeledEdit(ExtrinsicParameters, extrinsic, "Bz", "bz", "");
    calibrationLayout->addWidget(ExtrinsicParameters);
    calibrationLayout->addStretch();
    PageControl1->addTab(calibration, "Calibration");

    // Page "Visualization": the 3D chart and the three plot modes.
    auto* visualization = Named(new QWidget, "TabSheet3");
    auto* visualizationLayout = new QHBoxLayout(visualization);
    auto* chartColumn = new QVBoxLayout;
    Chart1Title = Named(new QLabel("TChart", visualization), "Chart1Title");
    Chart1Title->setAlignment(Qt::AlignCenter);
    chartColumn->addWidget(Chart1Title);
    Chart1 = new Q3DScatter;
    Chart1->setObjectName("Chart1");
    Chart1->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    // Replaces the chart's default input handling; the chart owns the handler.
    Chart1->setActiveInputHandler(new LeftDragRotates(Chart1));
    const auto axis = [](QValue3DAxis* a, const char* title, bool reversed)
    {
        a->setTitle(title);
        a->setTitleVisible(true);
        a->setReversed(reversed);
    };
    axis(Chart1->axisX(), "X dimension", false);
    // Y is the upright axis of the Qt chart. Reversed, growing y runs downward, as rows do in an
    // image.
    axis(Chart1->axisY(), "Y dimension", true);
    axis(Chart1->axisZ(), "Z dimension", true);
    Series1 = new QScatter3DSeries;
    Series1->setObjectName("Series1");
    Series1->setMesh(QAbstract3DSeries::MeshSphere);
    // A size of 0 would let Qt choose the size from the number of points.
    Series1->setItemSize(0.05f);
    Series1->setBaseColor(Qt::red);
    Chart1->addSeries(Series1);
    // The chart is a window of its own, not a widget. The container lets it take part in the
    // layout and takes ownership of it.
    Chart1View = QWidget::createWindowContainer(Chart1, visualization);
    Chart1View->setObjectName("Chart1View");
    Chart1View->setMinimumSize(400, 220);
    chartColumn->addWidget(Chart1View, 1);
    visualizationLayout->addLayout(chartColumn, 1);
    auto* plots = new QVBoxLayout;
    TwoViewPRBtn =
        Radio(visualization, "TwoViewPRBtn", "2View PR", "Two View Projective Reconstruction");
    ThreeViewPRBtn =
        Radio(visualization, "ThreeViewPRBtn", "3View PR", "Three View Projective Reconstruction");
    EuclidRBtn = Radio(visualization, "EuclidRBtn", "3D ER", "Euklidean Reconstruction");
    RefinedRBtn = Radio(visualization, "RefinedRBtn", "Refined", RefinedPlotTitle);
    for (auto* r : {TwoViewPRBtn, ThreeViewPRBtn, EuclidRBtn, RefinedRBtn})
        plots->addWidget(r);
    // Only marks the mode: the plots hang on clicked, which setChecked does not send, so nothing
    // is plotted at the start.
    EuclidRBtn->setChecked(true);
    plots->addStretch();
    visualizationLayout->addLayout(plots);
    PageControl1->addTab(visualization, "Visualization");
    PageControl1->setCurrentIndex(0);
}

void TForm1::Connect()
{
    // Wraps a handler so that it runs inside RunHandler. The lambda takes no parameters, so
    // whatever the signal carries, such as the checked state or the chosen index, is dropped and
    // the handlers read the controls instead.
    const auto on = [](auto* sender, auto signal, auto handler)
    { QObject::connect(sender, signal, [handler] { platform::RunHandler(handler); }); };
    on(OpenLeftBtn, &QPushButton::clicked, [this] { OpenLeftBtnClick(); });
    on(OpenRightBtn, &QPushButton::clicked, [this] { OpenRightBtnClick(); });
    // Not wrapped here, since CloseUpComboBox calls it through RunHandler itself.
    ImageLCBox->OnCloseUp = [this] { ImageLCBoxCloseUp(); };
    // activated also comes when the item already shown is chosen again, so that choice redraws the
    // views too.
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
    for (QLineEdit* edit : {MinDistance, Quality, SeparationEdit, MaxNumPoints})
        edit->installEventFilter(this);
    // The position arrives in view pixels; the handler converts it to bitmap pixels.
    Image1->OnMouseDown = [this](QMouseEvent* e)
    { Image1MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y()); };
    Image2->OnMouseDown = [this](QMouseEvent* e)
    { Image2MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y()); };
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Focus that comes back when an error box or a list closes is no new entering of the edit:
    // reacting to it would raise the same error again and again.
    const auto entered = [event]
    {
        // The type has to be tested first, as only a focus event may be cast to QFocusEvent below.
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A mouse click or the Tab key counts as entering the edit.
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
    // The event is passed on whether a handler ran or not, so the edit still receives its focus. A
    // filter runs before the watched object, so the handler has finished by then.
    return QMainWindow::eventFilter(watched, event);
}

FeatureParameters TForm1::Parameters() const
{
    // Hands out functions rather than texts: an edit is read when the function is called, not
    // here, so a bad text matters only to code that asks for it. The results go in the order
    // quality, minimum distance, maximum number of points.
    const auto text = [](const QLineEdit* edit)
    { return [edit] { return edit->text().toStdString(); }; };
    return {text(Quality), text(MinDistance), text(MaxNumPoints)};
}

platform::Canvas& TForm1::ViewCanvas(int view)
{
    // View 0 is the left one, any other number the right one. Prepared gives a canvas without a
    // picture a blank one, so markers can be drawn before a file is opened; Views() hands out the
    // canvases without this step.
    return Prepared(view == 0 ? Image1->Canvas() : Image2->Canvas());
}

void TForm1::RefreshView(int view)
{
    (view == 0 ? Image1 : Image2)->Refresh();
}

ViewCanvases TForm1::Views()
{
    return {Image1->Canvas(), Image2->Canvas()};
}

ViewSelection TForm1::Selection() const
{
    return {ImageLCBox->currentIndex(), ImageRCBox->currentIndex()};
}

void TForm1::ResetCornerCounts()
{
    // Drops the corners of all three images by their counts alone. The table entries and the
    // correspondences stay as they are.
    State.CornerCount.fill(0);
}

// Turns a reason text into an answer: an empty text means the step may go on, any other is written
// to the log and gives true. Refusals handled this way raise no exception, and the caller simply
// stops.
bool TForm1::Refused(const std::string& reason)
{
    if (reason.empty())
        return false;
    Log.Add(reason);
    return true;
}

// Image 1: the dialog, the display bitmap, the view's picture, the grey image, then the counters.
void TForm1::OpenLeftBtnClick()
{
    const auto file = OpenPictureDialog1->Choose();
    if (!file)
        return;                                                // cancelled: nothing changes
    // If loading throws, nothing has been assigned yet and the earlier picture, grey image and
    // counts remain.
    State.LeftBitmap = platform::LoadBitmapFile(*file).Colour; // raises "Bitmap image is not valid"
    Image1->SetPicture(State.LeftBitmap);
    Image1->Canvas().ResetSettings(); // a freshly loaded picture draws in black
    // The file is read a second time for the grey image: the colour bitmap is for display, the
    // grey one for matching.
    State.LeftImage = ReadGreyImage(*file);
    ResetCornerCounts();
    // Raised last, when the picture is already on show and the counts are reset. The colour bitmap
    // is then new while the grey image is empty.
    if (State.LeftImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(*file));
}

// Image 3: as Image 1, with the copy that right-view clicks cut their templates from.
void TForm1::OpenRightBtnClick()
{
    const auto file = OpenPictureDialog2->Choose();
    if (!file)
        return;
    State.RightBitmap = platform::LoadBitmapFile(*file).Colour;
    Image2->SetPicture(State.RightBitmap);
    Image2->Canvas().ResetSettings();
    State.RightImage = ReadGreyImage(*file);
    // clone copies the pixels; a plain assignment of a cv::Mat would share them with RightImage.
    State.RightImageCopy = State.RightImage.clone();
    ResetCornerCounts();
    if (State.RightImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(*file));
}

// Image 2 is shown only when a selector chooses it, so no view picture changes here.
void TForm1::LoadMiddleImage()
{
    // Called back from the search for correspondences and from the calibration. It asks through
    // the same dialog as image 1.
    const auto file = OpenPictureDialog1->Choose();
    if (!file)
        return; // the slot keeps what it holds
    State.MiddleBitmap = platform::LoadBitmapFile(*file).Colour;
    State.MiddleImage = ReadGreyImage(*file);
    // Index 1 is image 2. The counts of images 1 and 3 stay, unlike after opening one of those.
    State.CornerCount[1] = 0;
    if (State.MiddleImage.empty())
        throw platform::PlatformError(GreyImageUnreadableMessage(*file));
}

void TForm1::RefreshViews()
{
    // Whatever was drawn before a failure is shown too.
    struct Repaint
    {
        TForm1* form;
        // Runs on a normal return and also while an exception leaves the function.
        ~Repaint()
        {
            form->Image1->Refresh();
            form->Image2->Refresh();
        }
    } repaint{this};
    // The qualified name is needed: inside the class a plain RefreshViews would mean this method.
    vistrel::RefreshViews(State, Views(), Selection(), FeaturesCBox->isChecked(),
                          CorrespondCBox->isChecked(), Parameters(), Log);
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

void TForm1::DrawMarker(int x, int y, int radius, int view)
{
    // x and y are bitmap pixels, so a click has to go through ViewToImage first.
    vistrel::DrawMarker(ViewCanvas(view), x, y, radius);
    RefreshView(view);
}

void TForm1::MinDistanceEnter()
{
    // Runs when the edit receives the focus, before anything is typed, so the redraw works with
    // the text as it stands at that moment. The other three feature edits behave alike.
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
    RunFindCorrespondences();
}

void TForm1::RunFindCorrespondences()
{
    // Images 1 and 3 are passed in directly, while image 2 can be asked for through the callback.
    // If the user cancels that dialog, the slot stays as it was.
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
        // Refreshes through the view numbers that ViewCanvas uses as well: 0 left, 1 right.
        ~RepaintViews()
        {
            form.RefreshView(0);
            form.RefreshView(1);
        }
    } repaint{*this};
    // Dropped first, so that after an error or a run without refinement the "Refined" plot cannot
    // show the result of an earlier calibration.
    Refined.reset();
    const auto result = CalibrateThreeViews(
        Geometry, State, {Parameters(), MetricRefineCBox->isChecked()},
        {Log, Points3D, ViewCanvas(0), ViewCanvas(1)}, [this] { LoadMiddleImage(); });
    // Without a refinement in the result, Refined stays empty.
    if (result.Refinement)
        Refined = result.Refinement->Result;
}

void TForm1::TwoViewPRBtnClick()
{
    // Plots from the Geometry the form already holds; choosing another plot does not start a
    // calibration.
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

void TForm1::RefinedRBtnClick()
{
    // Passes Refined on even when it is empty, so the plotting function has to deal with that
    // case.
    PlotRefinedPoints(Points3D, Refined);
}

void TForm1::Image1MouseDown(Qt::MouseButton button, int viewX, int viewY)
{
    // With a bitmap of 640 x 480 a click at (160, 120) in the view becomes pixel (320, 240).
    const cv::Point at = ViewToImage(viewX, viewY, State.LeftBitmap.Width, State.LeftBitmap.Height);
    // The mode is tested first, so in the other modes a click logs no refusal. The window size is
    // given as 0 because the edit has not been read yet; MatchWindowAt asks again with the real
    // one.
    if (AutoCalBtn->isChecked() && !Refused(MatchRefusal(State.LeftImage, State.RightImage, 0)))
    {
        ViewCanvas(0).PenColor = platform::clRed;
        // Drawn before the window size is read, so the clicked point is marked even if that text
        // is no integer or the window does not fit.
        DrawMarker(at.x, at.y, 5, 0);
        if (MatchWindowAt(at.x, at.y, State.LeftImage, State.RightImage))
        {
            // LastMatch belongs to this click only if MatchWindowAt returned true; otherwise it
            // still holds an earlier match.
            ViewCanvas(1).PenColor = platform::clRed;
            DrawMarker(LastMatch.Point.x, LastMatch.Point.y, 5, 1);
        }
    }
    // Comes after the matching, so in automatic mode a right click first matches like any other
    // button and then wipes the markers. LastMatch keeps the new match.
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

void TForm1::Image2MouseDown(Qt::MouseButton, int viewX, int viewY)
{
    // The reverse of a click on the left view: the template is cut from the copy of image 3 and
    // searched for in image 1. The button is ignored, so each of them does the same.
    const cv::Point at =
        ViewToImage(viewX, viewY, State.RightBitmap.Width, State.RightBitmap.Height);
    if (!AutoCalBtn->isChecked() || Refused(MatchRefusal(State.RightImageCopy, State.LeftImage, 0)))
        return;
    DrawMarker(at.x, at.y, 10, 1);
    // Read only after the clicked point is marked; a text that is no integer ends the handler here
    // by an exception.
    const int n = platform::TextToInt(MatchWindow->text().toStdString());
    if (!MatchRightClick(at.x, at.y, n, State.RightImageCopy, State.LeftImage))
        return;
    const cv::Point matched = LastMatch.Point;
    // A click at (12, 34) matched at (15, 30) logs "Matched points: [12 34] , [15 30]".
    Log.Add("Matched points: [" + platform::IntegerText(at.x) + " " + platform::IntegerText(at.y) +
            "] , [" + platform::IntegerText(matched.x) + " " + platform::IntegerText(matched.y) +
            "]");
    DrawMarker(matched.x, matched.y, 10, 0);
}

bool TForm1::MatchWindowAt(int x, int y, const cv::Mat& source, const cv::Mat& target)
{
    const int n = platform::TextToInt(MatchWindow->text().toStdString());
    // The last case stands for "SSD normed". The two SAD buttons do not need one, because a click
    // on either is turned into SSD at once.
    const MatchMethod method = NCC->isChecked()   ? MatchMethod::NormedCorrelationCoefficient
                               : SSD->isChecked() ? MatchMethod::SquaredDifference
                                                  : MatchMethod::NormedSquaredDifference;
    // A refusal is logged, while a window that does not fit around the point ends the call without
    // a word. In both cases LastMatch keeps its old value.
    if (Refused(MatchRefusal(source, target, n)) || !TemplateWindow(source.size(), x, y, n))
        return false;
    LastMatch = vistrel::MatchWindowAt(x, y, n, source, target, method);
    return true;
}

bool TForm1::MatchRightClick(int x, int y, int n, const cv::Mat& source, const cv::Mat& target)
{
    if (Refused(MatchRefusal(source, target, n)) || !TemplateWindow(source.size(), x, y, n))
        return false;
    // Uses the squared difference whatever method is checked, so the radio buttons affect only
    // clicks on the left view. The window size comes from the caller, which has already read the
    // edit.
    LastMatch = vistrel::MatchWindowAt(x, y, n, source, target, MatchMethod::SquaredDifference);
    return true;
}

void TForm1::SADClick()
{
    if (!SAD->isChecked())
        return;
    Log.Add("SAD not implemented now, SSD is used instead");
    // Checking SSD unchecks SAD, as the buttons of the group exclude each other. setChecked sends
    // no clicked signal, so no further handler runs.
    SSD->setChecked(true);
}

void TForm1::SADNormedClick()
{
    if (!SADNormed->isChecked())
        return;
    Log.Add("Normalized SAD not implemented now, SSD is used instead");
    // Falls back to plain SSD as well, not to "SSD normed", as the log line says.
    SSD->setChecked(true);
}

} // namespace vistrel
