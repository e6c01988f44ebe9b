// SPDX-License-Identifier: BSD-3-Clause
#include "EvaluatorWindow.h"

#include "merivon/core/ViewDrawing.h"

#include "platform/SamplesFolder.h"
#include "platform/TextNumbers.h"
#include "platform/qt/BitmapFile.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtPaths.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

namespace merivon
{

namespace
{

QString IntegerBoxText(std::int64_t value)
{
    return QString::fromStdString(platform::IntegerText(value));
}

// A number box shows the start of its text when the text is wider than the box.
void Show(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

template <typename W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

Qt::CursorShape QtCursor(ViewCursor cursor)
{
    switch (cursor)
    {
    case ViewCursor::Move:
        return Qt::SizeAllCursor;
    case ViewCursor::SizeWE:
        return Qt::SizeHorCursor;
    case ViewCursor::SizeNS:
        return Qt::SizeVerCursor;
    case ViewCursor::Cross:
        return Qt::CrossCursor;
    case ViewCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

platform::OpenFileDialogSettings PictureDialogSettings()
{
    platform::OpenFileDialogSettings s;
    s.Title = "Open";
    s.Filter = "Bitmapové obrázky (*.bmp)|*.bmp";
    s.FilterIndex = 0;
    s.StartFolder = platform::PathToQt(platform::SamplesFolder("merivon"));
    s.DefaultSuffix = "BMP";
    s.MustExist = true;
    return s;
}

TForm1::TForm1(Variant variant, QWidget* parent) : QWidget(parent), variant(variant)
{
    setObjectName("Form1");
    BuildControls();
    Wire();
    // An empty picture until the first load; the view takes no mouse input before that.
    Image1->SetPicture(platform::Picture());
}

TForm1::~TForm1() = default;

// The window: the picture's area, the results' panel at its right and the levels' panel below.
void TForm1::BuildControls()
{
    setWindowTitle("Merivon");
    setFixedSize(801, 608);
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(180, 180, 180)); // the active window border's grey
    setPalette(pal);
    setAutoFillBackground(true);
    BuildPictureArea();
    BuildResultsPanel(font);
    BuildLevelsPanel();
}

// Form builder: the scrolled picture and the two splitters around it.
void TForm1::BuildPictureArea()
{
    ScrollBox1 = Named(new QScrollArea(this), "ScrollBox1");
    ScrollBox1->setGeometry(0, 0, 659, 498);
    ScrollBox1->setWidgetResizable(false);
    scrollContent = new QWidget;
    Image1 = Named(new platform::PictureView(platform::PictureView::Fit::Unscaled, scrollContent),
                   "Image1");
    Image1->move(2, 2);
    Image1->setEnabled(false);
    ScrollBox1->setWidget(scrollContent);

    Splitter1 = Named(new QFrame(this), "Splitter1");
    Splitter1->setFrameShape(QFrame::VLine);
    Splitter1->setGeometry(659, 0, 3, 498);
    Splitter2 = Named(new QFrame(this), "Splitter2");
    Splitter2->setFrameShape(QFrame::HLine);
    Splitter2->setGeometry(0, 498, 801, 3);
}

// Form builder: the open button, the modes, the reference and the measured area.
void TForm1::BuildResultsPanel(const QFont& font)
{
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setGeometry(662, 0, 139, 498);
    Button1 = Named(new QPushButton("Open Picture", Panel1), "Button1");
    Button1->setGeometry(8, 10, 123, 27);
    AreaButton = Named(new QRadioButton("Area", Panel1), "AreaButton");
    AreaButton->setGeometry(12, 50, 110, 20);
    AreaButton->setChecked(true);
    DistanceButton = Named(new QRadioButton("Distance", Panel1), "DistanceButton");
    DistanceButton->setGeometry(12, 74, 110, 20);

    QFont bold = font;
    bold.setBold(true);
    QFont plain = font; // the boxes inside the bold group boxes are not bold
    plain.setBold(false);
    auto box = [&](const char* name, const char* title, int y, int height)
    {
        auto* g = Named(new QGroupBox(title, Panel1), name);
        g->setGeometry(4, y, 131, height);
        g->setFont(bold);
        return g;
    };
    // A read-only number box with its label at its right, the label naming it for readers.
    auto numberBox = [&](QWidget* parent, const char* name, const char* label, int y, int height,
                         QLabel*& labelOut)
    {
        auto* e = Named(new QLineEdit(parent), name);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setFont(plain);
        e->setGeometry(6, y, 70, height);
        labelOut = Named(new QLabel(label, parent), (std::string(name) + "Label").c_str());
        labelOut->setFont(plain);
        labelOut->setGeometry(80, y, 50, height);
        labelOut->setBuddy(e);
        return e;
    };

    GroupBox2 = box("GroupBox2", "Reference Area", 106, 140);
    NewRefButton = Named(new QPushButton("New Ref", GroupBox2), "NewRefButton");
    NewRefButton->setFont(plain);
    NewRefButton->setGeometry(8, 24, 80, 27);
    NewRefButton->setToolTip("Click to save reference area");
    NewRefButton->setEnabled(false);
    NumRefPixEdit = numberBox(GroupBox2, "NumRefPixEdit", "Pixels", 62, 22, NumRefPixLabel);
    NumRefPixEdit1 = numberBox(GroupBox2, "NumRefPixEdit1", "Y pixels", 94, 22, NumRefPixLabel1);
    NumRefPixEdit1->hide();
    NumRefPixLabel1->hide();

    GroupBox3 = box("GroupBox3", "Measured Area", 256, 150);
    NumMeasPixEdit = numberBox(GroupBox3, "NumMeasPixEdit", "Pixels", 26, 22, NumMeasPixLabel);
    NumMeasPixEdit1 = numberBox(GroupBox3, "NumMeasPixEdit1", "Y Pixels", 58, 22, NumMeasPixLabel1);
    NumMeasPixEdit1->hide();
    NumMeasPixLabel1->hide();
    RatioEdit = numberBox(GroupBox3, "RatioEdit", "%", 96, 34, RatioLabel);
    RatioEdit->setGeometry(4, 96, 108, 34);
    RatioLabel->setGeometry(114, 96, 16, 34);
    QFont large = plain;
    large.setPixelSize(21);
    RatioEdit->setFont(large);
    RatioEdit->setToolTip("Result in % of reference area");
}

// Form builder: the two level bars with their boxes, the presets and the histogram.
void TForm1::BuildLevelsPanel()
{
    Panel2 = Named(new QFrame(this), "Panel2");
    Panel2->setFrameShape(QFrame::StyledPanel);
    Panel2->setGeometry(0, 501, 801, 107);
    auto levelBar = [&](const char* name, const char* hint, int position, int y)
    {
        auto* s = Named(new QScrollBar(Qt::Horizontal, Panel2), name);
        s->setRange(0, 255);
        s->setSingleStep(1);
        s->setPageStep(10);
        s->setValue(position);
        s->setToolTip(hint);
        s->setAccessibleName(hint);
        s->setGeometry(10, y, 300, 18);
        return s;
    };
    auto levelEdit = [&](const char* name, const char* hint, const char* text, int y)
    {
        auto* e = Named(new QLineEdit(text, Panel2), name);
        e->setToolTip(hint);
        e->setAccessibleName(hint);
        e->setGeometry(320, y, 50, 22);
        e->setEnabled(false);
        return e;
    };
    Down_lev = levelBar("Down_lev", "Lower Level", 0, 22);
    Edit2 = levelEdit("Edit2", "Lower Level", "0", 20);
    Up_lev = levelBar("Up_lev", "Upper Level", 150, 60);
    Edit1 = levelEdit("Edit1", "Upper Level", "150", 58);

    GroupBox1 = Named(new QGroupBox("Level Selector", Panel2), "GroupBox1");
    GroupBox1->setToolTip("Select Level to be measured");
    GroupBox1->setGeometry(390, 4, 110, 98);
    auto preset =
        [&](const char* name, const char* labelName, const char* caption, int y, QLabel*& label)
    {
        auto* r = Named(new QRadioButton(GroupBox1), name);
        r->setGeometry(12, y, 20, 20);
        r->setAccessibleName(caption);
        r->setEnabled(false);
        label = Named(new QLabel(caption, GroupBox1), labelName);
        label->setGeometry(34, y, 60, 20);
        label->setBuddy(r);
        return r;
    };
    White = preset("White", "Label1", "White", 20, Label1);
    Black = preset("Black", "Label2", "Black", 44, Label2);
    User = preset("User", "Label3", "User", 68, Label3);
    Black->setChecked(true);

    Chart1 = Named(new HistogramChart(Panel2), "Chart1");
    Chart1->setGeometry(801 - 278 - 8, 2, 278, 104);
    Chart1->setFrameShape(QFrame::NoFrame);
    Series1 = Chart1->Counts;
    Series2 = Chart1->MarkerSeries;
}

void TForm1::Wire()
{
    auto run = [](auto handler) { return [handler] { platform::RunHandler(handler); }; };
    connect(Button1, &QPushButton::clicked, this, run([this] { Button1Click(); }));
    connect(NewRefButton, &QPushButton::clicked, this, run([this] { NewRefButtonClick(); }));
    // A radio button's handler runs when it becomes selected, not when clicked again.
    auto onSelect = [](auto handler)
    {
        return [handler](bool checked)
        {
            if (checked)
                platform::RunHandler(handler);
        };
    };
    connect(AreaButton, &QRadioButton::toggled, this, onSelect([this] { AreaButtonClick(); }));
    connect(DistanceButton, &QRadioButton::toggled, this,
            onSelect([this] { DistanceButtonClick(); }));
    connect(White, &QRadioButton::toggled, this, onSelect([this] { WhiteClick(); }));
    connect(Black, &QRadioButton::toggled, this, onSelect([this] { BlackClick(); }));
    connect(User, &QRadioButton::toggled, this, onSelect([this] { UserClick(); }));
    // Qt notifies a changed value or text at once and an unchanged one not at all, by the user
    // or by a handler alike: the band handlers rely on exactly that.
    connect(Up_lev, &QScrollBar::valueChanged, this, run([this] { Up_levChange(); }));
    connect(Down_lev, &QScrollBar::valueChanged, this, run([this] { Down_levChange(); }));
    connect(Edit1, &QLineEdit::textChanged, this, run([this] { Edit1Change(); }));
    connect(Edit2, &QLineEdit::textChanged, this, run([this] { Edit2Change(); }));
    Image1->OnMouseDown = [this](QMouseEvent* e) { Image1MouseDown(e); };
    Image1->OnMouseMove = [this](QMouseEvent* e) { Image1MouseMove(e); };
    Image1->OnMouseUp = [this](QMouseEvent* e) { Image1MouseUp(e); };
}

int TForm1::Lower() const
{
    return Down_lev->value();
}

int TForm1::Upper() const
{
    return Up_lev->value();
}

MeasuringMode TForm1::Mode() const
{
    return AreaButton->isChecked() ? MeasuringMode::Area : MeasuringMode::Distance;
}

// Loading: the dialog, then the picture as chosen.
void TForm1::Button1Click()
{
    if (!PictureDialog)
        PictureDialog = std::make_unique<platform::QtOpenFileDialog>(this, PictureDialogSettings());
    LoadPicture(PictureDialog->Choose());
}

// The picture, a fresh view bitmap; the histogram in any case.
void TForm1::LoadPicture(const std::optional<std::string>& file)
{
    if (file)
    {
        State.PictureBitmap = platform::LoadBitmapFile(*file); // raises "Bitmap image is not valid"
        Image1->SetPicture(platform::Picture());
        if (variant.DoubleBuffersAfterLoad)
            doubleBuffered = true;
        Image1->setEnabled(true);
        const platform::Bitmap& b = State.PictureBitmap;
        Image1->SetPicture(platform::Picture(b.Width, b.Height));
        Image1->Canvas().ResetSettings();
        scrollContent->setFixedSize(b.Width + 2, b.Height + 2);
        measuring.ShowPicture();
    }
    Chart1->ShowCounts(Histogram(PictureLevels(State.PictureBitmap)));
    Chart1->ShowLevelMarker(Upper());
}

platform::Canvas& TForm1::View()
{
    return Image1->Canvas();
}

void TForm1::RefreshView()
{
    Image1->Refresh();
}

void TForm1::ShowViewCursor(ViewCursor cursor)
{
    Image1->setCursor(QtCursor(cursor));
}

void TForm1::ShowResult(ResultBox box, const std::string& text)
{
    QLineEdit* boxes[] = {NumRefPixEdit, NumRefPixEdit1, NumMeasPixEdit, NumMeasPixEdit1,
                          RatioEdit};
    QLineEdit* e = boxes[static_cast<int>(box)];
    if (text.empty())
        e->clear();
    else
        Show(e, QString::fromStdString(text));
}

void TForm1::EnableNewRef()
{
    NewRefButton->setEnabled(true);
}

void TForm1::EnableLevelControls(const LevelControlsEnabled& e)
{
    Down_lev->setEnabled(e.DownLev);
    Up_lev->setEnabled(e.UpLev);
    Edit2->setEnabled(e.Edit2);
    Edit1->setEnabled(e.Edit1);
    White->setEnabled(e.Presets);
    Black->setEnabled(e.Presets);
    User->setEnabled(e.Presets);
}

// The band: each scroll bar mirrors itself into its edit box once a region exists, each edit
// box sets its scroll bar; both recount.
void TForm1::Up_levChange()
{
    if (!State.RegionShown)
        return;
    Edit1->setText(IntegerBoxText(Upper()));
    measuring.Recount(Lower(), Upper());
    Chart1->ShowLevelMarker(Upper());
}

void TForm1::Down_levChange()
{
    if (!State.RegionShown)
        return;
    Edit2->setText(IntegerBoxText(Lower()));
    measuring.Recount(Lower(), Upper());
    Chart1->ShowLevelMarker(Lower());
}

void TForm1::Edit1Change()
{
    Up_lev->setValue(platform::TextToInt(Edit1->text().toStdString())); // the bar clamps
    measuring.Recount(Lower(), Upper());
}

void TForm1::Edit2Change()
{
    Down_lev->setValue(platform::TextToInt(Edit2->text().toStdString()));
    measuring.Recount(Lower(), Upper());
}

void TForm1::WhiteClick()
{
    ApplyPreset(Preset::White);
}

void TForm1::BlackClick()
{
    ApplyPreset(Preset::Black);
}

void TForm1::UserClick()
{
    ApplyPreset(Preset::User);
}

// The lower side first, then the upper one (User the other way round); each position or text
// that changes runs its own handler on the way. The final redraw, count and marker are the
// preset's own.
void TForm1::ApplyPreset(Preset preset)
{
    const PresetBand p = PresetSettings(preset);
    auto lowerSide = [&]
    {
        Down_lev->setEnabled(true);
        Down_lev->setValue(p.Lower);
        Down_lev->setEnabled(p.LowerEnabled);
        Edit2->setEnabled(p.LowerEnabled);
        Edit2->setText(IntegerBoxText(Lower()));
    };
    auto upperSide = [&]
    {
        Up_lev->setEnabled(true);
        Up_lev->setValue(p.Upper);
        Up_lev->setEnabled(p.UpperEnabled);
        Edit1->setEnabled(p.UpperEnabled);
        if (p.WritesUpperText)
            Edit1->setText(IntegerBoxText(Upper()));
    };
    if (preset == Preset::User)
    {
        upperSide();
        lowerSide();
    }
    else
    {
        lowerSide();
        upperSide();
    }
    measuring.Recount(Lower(), Upper());
    Chart1->ShowLevelMarker(p.MarkerAtLower ? Lower() : Upper());
}

} // namespace merivon
