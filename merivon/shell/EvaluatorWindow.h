// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "HistogramChart.h"
#include "merivon/core/BandPresets.h"
#include "merivon/core/EvaluatorState.h"
#include "merivon/core/MeasuringModes.h"

#include "platform/qt/Dialogs.h"
#include "platform/qt/PictureView.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QBarSeries;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;

namespace merivon
{

// How the two programs differ: one names the application and double-buffers the window once a
// picture is shown, the other does neither.
struct Variant
{
    bool SetsTitle = false;
    bool DoubleBuffersAfterLoad = false;
};

inline constexpr Variant TitledVariant{true, true};
inline constexpr Variant PlainVariant{false, false};

// The dialog "Open Picture" creates on its first use.
platform::OpenFileDialogSettings PictureDialogSettings();

// The evaluator window: the picture view, the mode buttons, the reference and measured boxes,
// the grey-level band and the histogram. It owns the widgets and passes each event to the
// measuring, the band controls or the chart.
class TForm1 : public QWidget, private MeasuringDisplay
{
    Q_OBJECT
public:
    explicit TForm1(Variant variant, QWidget* parent = nullptr);
    ~TForm1() override;

    // Handlers, named after control and event.
    void Button1Click();
    // What "Open Picture" does once its dialog has answered (nothing: cancelled); the program
    // opens a picture given on its command line through it too.
    void LoadPicture(const std::optional<std::string>& file);
    void Image1MouseDown(QMouseEvent* event);
    void Image1MouseMove(QMouseEvent* event);
    void Image1MouseUp(QMouseEvent* event);
    void NewRefButtonClick();
    void AreaButtonClick();
    void DistanceButtonClick();
    void Up_levChange();
    void Down_levChange();
    void Edit1Change();
    void Edit2Change();
    void WhiteClick();
    void BlackClick();
    void UserClick();

    bool DoubleBuffered() const { return doubleBuffered; }

    EvaluatorState State;
    // Created by the first "Open Picture"; a test may put its own in place before that.
    std::unique_ptr<platform::OpenFileDialog> PictureDialog;

    QScrollArea* ScrollBox1;
    platform::PictureView* Image1;
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Splitter1;
    QFrame* Splitter2;
    QPushButton* Button1;
    QRadioButton* AreaButton;
    QRadioButton* DistanceButton;
    QGroupBox* GroupBox2;
    QPushButton* NewRefButton;
    QLineEdit* NumRefPixEdit;
    QLineEdit* NumRefPixEdit1;
    QGroupBox* GroupBox3;
    QLineEdit* NumMeasPixEdit;
    QLineEdit* NumMeasPixEdit1;
    QLineEdit* RatioEdit;
    QLabel* NumRefPixLabel;
    QLabel* NumRefPixLabel1;
    QLabel* NumMeasPixLabel;
    QLabel* NumMeasPixLabel1;
    QLabel* RatioLabel;
    QScrollBar* Down_lev;
    QScrollBar* Up_lev;
    QLineEdit* Edit2;
    QLineEdit* Edit1;
    QGroupBox* GroupBox1;
    QRadioButton* White;
    QRadioButton* Black;
    QRadioButton* User;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    HistogramChart* Chart1;
    QLineSeries* Series1;
    QBarSeries* Series2;

private:
    void BuildControls();
    void BuildPictureArea();
    void BuildResultsPanel(const QFont& font);
    void BuildLevelsPanel();
    void BuildChart();
    void Wire();

    void ApplyPreset(Preset preset);
    MeasuringMode Mode() const;
    int Lower() const;
    int Upper() const;

    // What the measuring writes and draws.
    platform::Canvas& View() override;
    void RefreshView() override;
    void ShowViewCursor(ViewCursor cursor) override;
    void ShowResult(ResultBox box, const std::string& text) override;
    void EnableNewRef() override;
    void EnableLevelControls(const LevelControlsEnabled& enabled) override;

    Variant variant;
    bool doubleBuffered = false;
    QWidget* scrollContent;
    MeasuringModes measuring{State, *this};
};

} // namespace merivon
