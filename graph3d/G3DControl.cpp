// SPDX-License-Identifier: BSD-3-Clause
#include "G3DControl.h"

#include "G3DHelp.h"
#include "GGraph3D.h"
#include "KeypadCommands.h"
#include "PropertyValues.h"

#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtColors.h"
#include "platform/qt/VirtualKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <initializer_list>
#include <optional>

using platform::RunHandler;
using platform::TColor;

namespace
{

template <class W> W* Make(QWidget* parent, const char* name, QRect geometry)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

template <class W>
W* Captioned(QWidget* parent, const char* name, const char* caption, QRect geometry,
             const char* hint = nullptr)
{
    W* w = Make<W>(parent, name, geometry);
    w->setText(QString::fromLatin1(caption));
    if (hint != nullptr)
        w->setToolTip(QString::fromLatin1(hint));
    return w;
}

QSpinBox* SpinEdit(QWidget* parent, const char* name, QRect geometry, int step, int value)
{
    QSpinBox* spin = Make<QSpinBox>(parent, name, geometry);
    spin->setRange(0, 1000);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

std::string TextOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

void SetLabelColor(QLabel* label, TColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ToQColor(color));
    label->setPalette(palette);
}

} // namespace

TGG3DControl::TGG3DControl(QWidget* owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("G3DControl"));
    setWindowTitle(QStringLiteral("3D Graph properties"));
    setFixedSize(189, 436);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    Build();
    for (auto* dialog : {&ColorDialog1, &ColorDialog2, &ColorDialogX, &ColorDialogY, &ColorDialogZ,
                         &ColorDialogBg, &ColorDialogFont})
        *dialog = std::make_unique<platform::QtColorDialog>(this);
    // FormCreate: the help window belongs to this window.
    HelpForm = new TGG3DHelp(this);
}

TGG3DControl::~TGG3DControl()
{
    // FormDestroy
    delete HelpForm;
    HelpForm = nullptr;
}

// The window: its controls from top to bottom, then their wiring.
void TGG3DControl::Build()
{
    BuildDisplayControls();
    BuildAxisRows();
    BuildGridControls();
    Wire();
}

// Form builder: the colours, what is shown, the ticks and the colour scale.
void TGG3DControl::BuildDisplayControls()
{
    TextColor =
        Captioned<QPushButton>(this, "TextColor", "Text Color", {4, 4, 88, 22}, "Text Color");
    BgColor =
        Captioned<QPushButton>(this, "BgColor", "Bg Color", {97, 4, 88, 22}, "Background color");
    ShowData = Captioned<QCheckBox>(this, "ShowData", "Show Data", {4, 30, 90, 20});
    ShowAxes = Captioned<QCheckBox>(this, "ShowAxes", "Show Axes", {97, 30, 90, 20});
    ShowData->setChecked(true);
    ShowAxes->setChecked(true);
    TickCorner = Make<QComboBox>(this, "TickCorner", {4, 53, 108, 22});
    TickCorner->setToolTip(QStringLiteral("Ticks Location"));
    for (const char* digits : {"000", "001", "010", "011", "100", "101", "110", "111"})
        TickCorner->addItem(QStringLiteral("Corner ") + QString::fromLatin1(digits));
    TickCorner->addItem(QStringLiteral("No Ticks"));
    FillBox = Captioned<QCheckBox>(this, "FillBox", "Fill", {120, 54, 65, 20});
    FillBox->setChecked(true);
    ColorButton = Captioned<QPushButton>(this, "ColorButton", "Color 1", {4, 79, 88, 22});
    Color2Button = Captioned<QPushButton>(this, "Color2Button", "Color 2", {97, 79, 88, 22});
    ColorAxis = Make<QComboBox>(this, "ColorAxis", {4, 105, 88, 22});
    ColorAxis->addItems({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
    ColorAxis->setToolTip(QStringLiteral("Color Axis"));
    ColorRepeats = SpinEdit(this, "ColorRepeats", {97, 105, 88, 22}, 1, 1);
    ColorRepeats->setToolTip(QStringLiteral("Color Repeats"));
}

// Form builder: rotation, inversion and shift, one row per axis.
void TGG3DControl::BuildAxisRows()
{
    Label1 = Captioned<QLabel>(this, "Label1", "Rotate", {26, 131, 54, 16});
    Label8 = Captioned<QLabel>(this, "Label8", "Invert:", {82, 131, 40, 16});
    Label11 = Captioned<QLabel>(this, "Label11", "Shift:", {130, 131, 50, 16});
    QLabel** axisLabels[] = {&XLabel, &YLabel, &ZLabel};
    const char* axisNames[] = {"XLabel", "YLabel", "ZLabel"};
    const char* axisCaptions[] = {"X:", "Y:", "Z:"};
    const TColor designColors[] = {platform::clRed, platform::clLime, platform::clBlue};
    QToolButton** rotateMinus[] = {&BitBtn1, &BitBtn2, &BitBtn3};
    QToolButton** rotatePlus[] = {&BitBtn4, &BitBtn5, &BitBtn6};
    QToolButton** shiftMinus[] = {&BitBtn7, &BitBtn8, &BitBtn9};
    QToolButton** shiftPlus[] = {&BitBtn10, &BitBtn11, &BitBtn12};
    QCheckBox** invertBoxes[] = {&InvXBox, &InvYBox, &InvZBox};
    const char* invertNames[] = {"InvXBox", "InvYBox", "InvZBox"};
    for (int axis = 0; axis < 3; ++axis)
    {
        const int y = 148 + axis * 24;
        QLabel* label = Captioned<QLabel>(this, axisNames[axis], axisCaptions[axis], {6, y, 18, 22},
                                          "Click to change color");
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        SetLabelColor(label, designColors[axis]);
        label->installEventFilter(this);
        *axisLabels[axis] = label;
        const auto arrow = [&](const char* name, int x, Qt::ArrowType type)
        {
            QToolButton* b = Make<QToolButton>(this, name, {x, y, 24, 22});
            b->setArrowType(type);
            b->installEventFilter(this);
            return b;
        };
        const std::string n = std::to_string(axis + 1);
        *rotateMinus[axis] = arrow(("BitBtn" + n).c_str(), 26, Qt::LeftArrow);
        *rotatePlus[axis] =
            arrow(("BitBtn" + std::to_string(axis + 4)).c_str(), 52, Qt::RightArrow);
        *invertBoxes[axis] = Make<QCheckBox>(this, invertNames[axis], {90, y + 1, 20, 20});
        *shiftMinus[axis] =
            arrow(("BitBtn" + std::to_string(axis + 7)).c_str(), 130, Qt::LeftArrow);
        *shiftPlus[axis] =
            arrow(("BitBtn" + std::to_string(axis + 10)).c_str(), 156, Qt::RightArrow);
    }
}

// Form builder: the drawn window of the grid, the limits, the zoom and the buttons.
void TGG3DControl::BuildGridControls()
{
    Label4 = Captioned<QLabel>(this, "Label4", "From:", {24, 222, 50, 16});
    Label5 = Captioned<QLabel>(this, "Label5", "Step:", {79, 222, 50, 16});
    Label6 = Captioned<QLabel>(this, "Label6", "To:", {134, 222, 50, 16});
    Label3 = Captioned<QLabel>(this, "Label3", "X:", {6, 238, 16, 22});
    XF = Captioned<QLineEdit>(this, "XF", "0", {24, 238, 50, 22});
    XS = Captioned<QLineEdit>(this, "XS", "1", {79, 238, 50, 22});
    XT = Captioned<QLineEdit>(this, "XT", "0", {134, 238, 50, 22});
    Label7 = Captioned<QLabel>(this, "Label7", "Y:", {6, 262, 16, 22});
    YF = Captioned<QLineEdit>(this, "YF", "0", {24, 262, 50, 22});
    YS = Captioned<QLineEdit>(this, "YS", "1", {79, 262, 50, 22});
    YT = Captioned<QLineEdit>(this, "YT", "0", {134, 262, 50, 22});
    Label3->setBuddy(XF);
    Label7->setBuddy(YF);

    // The limits, a fixed box and its value each.
    struct Limit
    {
        QCheckBox** Box;
        QLineEdit** Edit;
        const char *BoxName, *EditName, *Hint;
    };
    const Limit limits[] = {
        {&XMinC, &XMin, "XMinC", "XMin", "Fix XMin value"},
        {&XMaxC, &XMax, "XMaxC", "XMax", "Fix XMax value"},
        {&YMinC, &YMin, "YMinC", "YMin", "Fix YMin value"},
        {&YMaxC, &YMax, "YMaxC", "YMax", "Fix YMax value"},
        {&ZMinC, &ZMin, "ZMinC", "ZMin", "Fix ZMin value"},
        {&ZMaxC, &ZMax, "ZMaxC", "ZMax", "Fix ZMax value"},
    };
    for (int k = 0; k < 6; ++k)
    {
        const int x = k % 2 == 0 ? 2 : 94;
        const int y = 290 + (k / 2) * 24;
        *limits[k].Box = Captioned<QCheckBox>(this, limits[k].BoxName, limits[k].EditName,
                                              {x, y, 53, 22}, limits[k].Hint);
        *limits[k].Edit = Captioned<QLineEdit>(this, limits[k].EditName, "0", {x + 53, y, 39, 22});
    }

    Label2 = Captioned<QLabel>(this, "Label2", "Zoom:", {6, 364, 40, 22});
    SizeEdit1 = SpinEdit(this, "SizeEdit1", {48, 364, 60, 22}, 10, 100);
    Label2->setBuddy(SizeEdit1);
    RefreshButton = Captioned<QPushButton>(this, "RefreshButton", "Refresh", {4, 389, 58, 22});
    RefreshButton->setDefault(true);
    Reset = Captioned<QPushButton>(this, "Reset", "Reset", {65, 389, 58, 22});
    HideButton = Captioned<QPushButton>(this, "HideButton", "Help", {127, 389, 58, 22});
    CutPeriphery = Captioned<QCheckBox>(this, "CutPeriphery", "Cut Periphery", {4, 413, 181, 20},
                                        "Don't show points out of limits");
}

// Every check box, the Refresh button and the value lists write back at once; the buttons run
// their commands on the graph.
void TGG3DControl::Wire()
{
    const auto refresh = [this] { RunHandler([this] { Refresh(); }); };
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, refresh);
    connect(RefreshButton, &QPushButton::clicked, this, refresh);
    connect(SizeEdit1, &QSpinBox::valueChanged, this, refresh);
    connect(ColorRepeats, &QSpinBox::valueChanged, this, refresh);
    connect(ColorAxis, &QComboBox::currentIndexChanged, this, refresh);
    connect(TickCorner, &QComboBox::currentIndexChanged, this, refresh);

    const auto onClick = [this](QAbstractButton* button, std::function<void()> handler)
    {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler]
                {
                    if (Graph != nullptr)
                        RunHandler(handler);
                });
    };
    onClick(TextColor, [this]
            { ChooseColor(*ColorDialogFont, 0, [this](TColor c) { Graph->TextColor = c; }); });
    onClick(BgColor,
            [this] { ChooseColor(*ColorDialogBg, 1, [this](TColor c) { Graph->BgColor = c; }); });
    onClick(ColorButton, [this]
            { ChooseColor(*ColorDialog1, 2, [this](TColor c) { Graph->SetDataColor1(c); }); });
    onClick(Color2Button, [this]
            { ChooseColor(*ColorDialog2, 3, [this](TColor c) { Graph->SetDataColor2(c); }); });
    onClick(HideButton, [this] { HelpForm->show(); });
    onClick(Reset,
            [this]
            {
                Graph->Zoom = 1;
                Graph->Reset();
            });
    QToolButton* rotateButtons[] = {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6};
    QToolButton* shiftButtons[] = {BitBtn7, BitBtn8, BitBtn9, BitBtn10, BitBtn11, BitBtn12};
    for (int k = 0; k < 6; ++k)
    {
        const int axis = k % 3;
        const double sign = k < 3 ? 1 : -1;
        onClick(rotateButtons[k],
                [this, axis, sign] { Graph->Rotate(10 * sign, axis == 0, axis == 1, axis == 2); });
        onClick(shiftButtons[k],
                [this, axis, sign] {
                    Graph->Shift(-0.1 * sign * (axis == 0), -0.1 * sign * (axis == 1),
                                 -0.1 * sign * (axis == 2));
                });
    }
}

void TGG3DControl::ChooseColor(platform::ColorDialog& dialog, int which,
                               const std::function<void(TColor)>& store)
{
    if (const auto chosen = dialog.Choose(lastChoice[which]))
    {
        lastChoice[which] = *chosen;
        store(*chosen);
    }
    Refresh();
}

void TGG3DControl::ControlUpdate()
{
    if (Graph == nullptr)
        return;
    Updating = true;
    const TGGraph3D& g = *Graph;
    const auto integer = [](QLineEdit* edit, int v)
    { edit->setText(QString::fromStdString(platform::IntegerText(v))); };
    integer(XT, g.XTo);
    integer(YT, g.YTo);
    integer(XF, g.XFrom);
    integer(YF, g.YFrom);
    integer(XS, g.XStep);
    integer(YS, g.YStep);
    FillBox->setChecked(g.Fill);
    ShowAxes->setChecked(g.ShowAxes);
    ShowData->setChecked(g.ShowData);
    const auto limit = [](QLineEdit* edit, float v)
    { edit->setText(QString::fromStdString(graph3d::LimitText(v))); };
    limit(XMin, g.XMinValue);
    limit(XMax, g.XMaxValue);
    limit(YMin, g.YMinValue);
    limit(YMax, g.YMaxValue);
    limit(ZMin, g.ZMinValue);
    limit(ZMax, g.ZMaxValue);
    InvXBox->setChecked(g.InvertX);
    InvYBox->setChecked(g.InvertY);
    InvZBox->setChecked(g.InvertZ);
    XMinC->setChecked(g.FixXMin);
    XMaxC->setChecked(g.FixXMax);
    YMinC->setChecked(g.FixYMin);
    YMaxC->setChecked(g.FixYMax);
    ZMinC->setChecked(g.FixZMin);
    ZMaxC->setChecked(g.FixZMax);
    CutPeriphery->setChecked(g.CutPeriphery);
    SizeEdit1->setValue(graph3d::ZoomPercent(g.Zoom));
    SetLabelColor(XLabel, g.XAxisColor);
    SetLabelColor(YLabel, g.YAxisColor);
    SetLabelColor(ZLabel, g.ZAxisColor);
    ColorRepeats->setValue(g.ColorRepeats);
    ColorAxis->setCurrentIndex(g.ColorAxis >= 0 && g.ColorAxis < 3 ? g.ColorAxis : -1);
    TickCorner->setCurrentIndex(g.TickCorner);
    Updating = false;
}

void TGG3DControl::Refresh()
{
    if (Graph == nullptr || Updating)
        return;
    Updating = true;
    // A conversion error stops the write-back; the window keeps answering afterwards.
    struct ClearOnExit
    {
        bool& Flag;
        ~ClearOnExit() { Flag = false; }
    } clear{Updating};
    TGGraph3D& g = *Graph;

    // A limit confirmed with Enter in its edit becomes fixed.
    const std::pair<QLineEdit*, QCheckBox*> limitPairs[] = {
        {XMin, XMinC}, {XMax, XMaxC}, {YMin, YMinC}, {YMax, YMaxC}, {ZMin, ZMinC}, {ZMax, ZMaxC}};
    for (const auto& [edit, box] : limitPairs)
        if (focusWidget() == edit)
            box->setChecked(true);

    using platform::TextToInt;
    g.XFrom = graph3d::ClampIndex(TextToInt(TextOf(XF)), g.XCount);
    g.YFrom = graph3d::ClampIndex(TextToInt(TextOf(YF)), g.YCount);
    g.XTo = graph3d::ClampIndex(TextToInt(TextOf(XT)), g.XCount);
    g.YTo = graph3d::ClampIndex(TextToInt(TextOf(YT)), g.YCount);
    g.XStep = TextToInt(TextOf(XS));
    g.YStep = TextToInt(TextOf(YS));

    g.InvertX = InvXBox->isChecked();
    g.InvertY = InvYBox->isChecked();
    g.InvertZ = InvZBox->isChecked();
    g.CutPeriphery = CutPeriphery->isChecked();
    g.Fill = FillBox->isChecked();
    g.ShowAxes = ShowAxes->isChecked();
    g.ShowData = ShowData->isChecked();

    const auto limit = [](QCheckBox* box, QLineEdit* edit, bool& fixed, float& value)
    {
        fixed = box->isChecked();
        if (fixed) // a number beyond the single-precision range is refused, not stored as infinite
            value = static_cast<float>(
                platform::CheckFinite(static_cast<float>(platform::TextToFloat(TextOf(edit)))));
    };
    limit(XMinC, XMin, g.FixXMin, g.XMinValue);
    limit(XMaxC, XMax, g.FixXMax, g.XMaxValue);
    limit(YMinC, YMin, g.FixYMin, g.YMinValue);
    limit(YMaxC, YMax, g.FixYMax, g.YMaxValue);
    limit(ZMinC, ZMin, g.FixZMin, g.ZMinValue);
    limit(ZMaxC, ZMax, g.FixZMax, g.ZMaxValue);

    const auto integerOf = [](const QSpinBox* spin) -> std::optional<int>
    {
        try
        {
            return platform::TextToInt(spin->cleanText().toStdString());
        }
        catch (const platform::PlatformError&)
        {
            return std::nullopt;
        }
    };
    if (const auto repeats = integerOf(ColorRepeats))
        g.ColorRepeats = *repeats;
    g.ColorAxis = ColorAxis->currentIndex();
    if (TickCorner->currentIndex() >= 0)
        g.TickCorner = static_cast<graph3d::GGraphCorner>(TickCorner->currentIndex());
    if (const auto percent = integerOf(SizeEdit1))
        g.Zoom = static_cast<float>(*percent * 0.01);

    Updating = false;
    g.Refresh();
}

void TGG3DControl::FormKeyDown(int virtualKey, Qt::KeyboardModifiers modifiers)
{
    if (Graph == nullptr)
        return;
    Graph->Execute(graph3d::KeypadCommand(virtualKey, modifiers.testFlag(Qt::AltModifier),
                                          modifiers.testFlag(Qt::ControlModifier),
                                          graph3d::KeySet::KeypadOnly));
}

void TGG3DControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RunHandler([this] { ControlUpdate(); }); // FormShow
}

void TGG3DControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        RefreshButton->click(); // the window's default button
        return;
    }
    // The window, its check boxes and buttons take the keypad; edits, lists and spin edits not.
    QWidget* focus = focusWidget();
    if (focus == nullptr || focus == this || qobject_cast<QAbstractButton*>(focus) != nullptr)
        RunHandler(
            [&] {
                FormKeyDown(platform::VirtualKeyFromQt(event->key(), event->modifiers()),
                            event->modifiers());
            });
}

void TGG3DControl::mousePressEvent(QMouseEvent*)
{
    RunHandler([this] { Refresh(); });
}

bool TGG3DControl::eventFilter(QObject* watched, QEvent* event)
{
    // The second press of a quick pair arrives as a double click; on an arrow it is a press too.
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((!press && event->type() != QEvent::MouseButtonDblClick) || Graph == nullptr)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Axis labels: a click chooses the axis colour.
    const std::pair<QLabel*, int> labels[] = {{XLabel, 0}, {YLabel, 1}, {ZLabel, 2}};
    for (const auto& [label, axis] : labels)
        if (press && watched == label && mouse->button() == Qt::LeftButton)
        {
            platform::ColorDialog* dialogs[] = {ColorDialogX.get(), ColorDialogY.get(),
                                                ColorDialogZ.get()};
            TColor* colors[] = {&Graph->XAxisColor, &Graph->YAxisColor, &Graph->ZAxisColor};
            const int k = axis; // clang before 16 cannot capture a structured binding
            RunHandler([&] { ChooseColor(*dialogs[k], 4 + k, [&](TColor c) { *colors[k] = c; }); });
            return true;
        }
    // Rotation arrows: the right button turns by one degree.
    const std::pair<QToolButton*, double> arrows[] = {{BitBtn1, 1},  {BitBtn2, 1},  {BitBtn3, 1},
                                                      {BitBtn4, -1}, {BitBtn5, -1}, {BitBtn6, -1}};
    for (int k = 0; k < 6; ++k)
        if (watched == arrows[k].first && mouse->button() == Qt::RightButton)
        {
            const int axis = k % 3;
            RunHandler([&] { Graph->Rotate(arrows[k].second, axis == 0, axis == 1, axis == 2); });
            return true;
        }
    return false;
}
