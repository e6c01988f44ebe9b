// SPDX-License-Identifier: BSD-3-Clause
// The workbench window's controls: their names, captions, layout and the chart's set-up.
#include "WorkbenchWindow.h"

#include <QCheckBox>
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

#include "platform/qt/ErrorBox.h"

namespace vistrel
{

namespace
{

// Hands back the same pointer with its own type, so a control can be created, named and stored in
// its member in a single expression.
template <typename Widget> Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// The button belongs to the given parent, which also deletes it; the caller still has to put it
// into a layout.
QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    return Named(new QPushButton(caption, parent), name);
}

// Radio buttons with the same parent exclude one another, so the parent passed here also decides
// the group. The matching methods, the calibration modes and the plots form three separate groups
// because each has a parent of its own.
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
    // The base handler rotates on the right button and uses the left one for selecting. It is
    // given a translated press, so a left drag begins a rotation. The release below must be
    // translated in the same way, or the base would see a right press end with a left release.
    void mousePressEvent(QMouseEvent* event, const QPoint& position) override
    {
        // The translated event is a temporary that lives until the base call returns, so the base
        // must not keep the pointer. Whatever the base marks on the event stays on the copy and
        // does not reach the original.
        Q3DInputHandler::mousePressEvent(AsRightButton(event).get(), position);
    }
    void mouseReleaseEvent(QMouseEvent* event, const QPoint& position) override
    {
        Q3DInputHandler::mouseReleaseEvent(AsRightButton(event).get(), position);
    }

private:
    // Builds a copy in which left has become right, both in the button that caused the event and
    // in the set of buttons held down. A left press with nothing else down goes from button left,
    // buttons {left} to button right, buttons {right}. Its release arrives with an empty set and
    // leaves as button right, still with an empty set. The middle button passes unchanged.
    static std::unique_ptr<QMouseEvent> AsRightButton(QMouseEvent* event)
    {
        const auto swap = [](Qt::MouseButton b)
        { return b == Qt::LeftButton ? Qt::RightButton : b; };
        Qt::MouseButtons buttons = event->buttons();
        // The left bit is cleared before the right one is set. With left and right both held, the
        // set therefore shrinks to {right}.
        if (buttons & Qt::LeftButton)
            buttons = (buttons & ~Qt::MouseButtons(Qt::LeftButton)) | Qt::RightButton;
        return std::make_unique<QMouseEvent>(event->type(), event->position(),
                                             event->globalPosition(), swap(event->button()),
                                             buttons, event->modifiers());
    }
};

} // namespace

// Notes that the list is open, so that hidePopup can tell a real closing from a call made while no
// list is showing.
void CloseUpComboBox::showPopup()
{
    open = true;
    QComboBox::showPopup();
}

// Runs OnCloseUp once for each time the list was shown, whether or not another item was picked. A
// choice of the same item, or closing the list without choosing, counts too.
void CloseUpComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // A hide without a show before it, or a second hide for the same show, ends here; otherwise
    // the handler would run again for one closing.
    if (!open)
        return;
    open = false;
    // The list hides before the combo box takes the chosen item, so the handler runs once the
    // current event is done and sees the new selection.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // Tested when the queued call runs and not when it is posted, so a call still waiting
            // after OnCloseUp has been cleared does nothing. Because the combo box is the context
            // object, Qt drops the call if the box is destroyed first.
            if (OnCloseUp)
                platform::RunHandler(OnCloseUp);
        },
        Qt::QueuedConnection);
}

// The window: the views and the log above the three pages.
void TForm1::BuildControls()
{
    setWindowTitle("Vistrel");
    setObjectName("Form1");
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* top = new QGridLayout(central);
    BuildViews(central, top);
    PageControl1 = Named(new QTabWidget(central), "PageControl1");
    top->addWidget(PageControl1, 4, 0, 1, 3);
    PageControl1->addTab(BuildMatchingPage(), "Matching");
    PageControl1->addTab(BuildCalibrationPage(), "Calibration");
    PageControl1->addTab(BuildVisualizationPage(), "Visualization");
    PageControl1->setCurrentIndex(0);
}

// Form builder: the two views with their buttons and selectors, the overlay boxes and the log.
void TForm1::BuildViews(QWidget* central, QGridLayout* top)
{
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
}

// Form builder: page "Matching".
QWidget* TForm1::BuildMatchingPage()
{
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
    NCC->setChecked(true);
    matchingLayout->addWidget(MatchingMethods);

    FeatureTracking = Named(new QGroupBox("Feature Tracking", matching), "FeatureTracking");
    auto* tracking = new QFormLayout(FeatureTracking);
    MinDistance =
        LabeledEdit(FeatureTracking, tracking, "MinDistance", "min. distance [pixels]", "10");
    Quality = LabeledEdit(FeatureTracking, tracking, "Quality", "quality [-]", "1e-3");
    SeparationEdit =
        LabeledEdit(FeatureTracking, tracking, "SeparationEdit", "tile size [pixels^2]", "10");
    MaxNumPoints =
        LabeledEdit(FeatureTracking, tracking, "MaxNumPoints", "max.# of points [-]", "1000");
    matchingLayout->addWidget(FeatureTracking);
    matchingLayout->addStretch();
    return matching;
}

// Form builder: page "Calibration": the button, the modes and the parameter edits.
QWidget* TForm1::BuildCalibrationPage()
{
    auto* calibration = Named(new QWidget, "TabSheet2");
    auto* calibrationLayout = new QHBoxLayout(calibration);
    auto* modes = new QVBoxLayout;
    CalibrateButton = Button(calibration, "CalibrateButton", "Calibrate");
    modes->addWidget(CalibrateButton);
    MetricRefineCBox = Named(new QCheckBox("Metric refinement", calibration), "MetricRefineCBox");
    MetricRefineCBox->setToolTip("After the calibration, a bundle-adjusted metric reconstruction");
    auto* refinement = new QHBoxLayout;
    refinement->addWidget(MetricRefineCBox);
    RefineFocalEdit = Named(new QLineEdit(calibration), "RefineFocalEdit");
    RefineFocalEdit->setPlaceholderText("focal: estimate");
    RefineFocalEdit->setToolTip(
        "A known focal length in pixels, held by the metric refinement; empty: estimated");
    refinement->addWidget(RefineFocalEdit);
    modes->addLayout(refinement);
    AutoCalBtn = Radio(calibration, "AutoCalBtn", "Automatic");
    PatternCalBtn = Radio(calibration, "PatternCalBtn", "Calibration pattern");
    ManCalBtn = Radio(calibration, "ManCalBtn", "Known matrix K");
    for (auto* r : {AutoCalBtn, PatternCalBtn, ManCalBtn})
        modes->addWidget(r);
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
    return calibration;
}

// Form builder: page "Visualization": the 3D chart and the plot modes.
QWidget* TForm1::BuildVisualizationPage()
{
    auto* visualization = Named(new QWidget, "TabSheet3");
    auto* visualizationLayout = new QHBoxLayout(visualization);
    auto* chartColumn = new QVBoxLayout;
    Chart1Title = Named(new QLabel("TChart", visualization), "Chart1Title");
    Chart1Title->setAlignment(Qt::AlignCenter);
    chartColumn->addWidget(Chart1Title);
    // The chart itself is built when its view is first shown (BuildChart); the series takes the
    // points meanwhile.
    Series1 = new QScatter3DSeries(this);
    Series1->setObjectName("Series1");
    Series1->setMesh(QAbstract3DSeries::MeshSphere);
    Series1->setItemSize(0.05f);
    Series1->setBaseColor(Qt::red);
    Chart1View = Named(new QWidget(visualization), "Chart1View");
    Chart1View->setMinimumSize(400, 220);
    (new QVBoxLayout(Chart1View))->setContentsMargins(0, 0, 0, 0);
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
    EuclidRBtn->setChecked(true);
    plots->addStretch();
    ExportBtn = Button(visualization, "ExportBtn", "Export…");
    ExportBtn->setEnabled(false); // until a calibration has a refined result
    plots->addWidget(ExportBtn);
    visualizationLayout->addLayout(plots);
    return visualization;
}

// Called from eventFilter whenever Chart1View is shown, which happens again on each return to its
// page. The first call builds the chart and the later ones stop at the check below. Without that
// check a second chart would be created and Series1 moved into it.
void TForm1::BuildChart()
{
    if (Chart1 != nullptr)
        return;
    // The chart is a window and not a widget, so it cannot go into a layout directly. It has no
    // owner until createWindowContainer, at the end, wraps it in a widget that takes it over.
    Chart1 = new Q3DScatter;
    Chart1->setObjectName("Chart1");
    Chart1->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    Chart1->setActiveInputHandler(new LeftDragRotates(Chart1));
    const auto axis = [](QValue3DAxis* a, const char* title, bool reversed)
    {
        a->setTitle(title);
        a->setTitleVisible(true);
        a->setReversed(reversed);
    };
    axis(Chart1->axisX(), "X dimension", false);
    // Reversed, so larger y values lie lower in the chart, as rows do in an image.
    axis(Chart1->axisY(), "Y dimension", true);
    axis(Chart1->axisZ(), "Z dimension", true);
    Chart1->addSeries(Series1); // the chart takes the series over, with its points
    Chart1View->layout()->addWidget(QWidget::createWindowContainer(Chart1, Chart1View));
}

} // namespace vistrel
