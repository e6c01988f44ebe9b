// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/qt/Dialogs.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TGG3DHelp;
class TGGraph3D;

// The properties window of a TGGraph3D: shows every display setting of its graph, writes the
// user's edits back (Refresh), and turns, shifts and resets the view.
class TGG3DControl : public QWidget
{
    Q_OBJECT

public:
    explicit TGG3DControl(QWidget* owner);
    ~TGG3DControl() override;

    QCheckBox* InvXBox;
    QCheckBox* FillBox;
    QCheckBox* InvYBox;
    std::unique_ptr<platform::ColorDialog> ColorDialog1;
    QPushButton* ColorButton;
    std::unique_ptr<platform::ColorDialog> ColorDialog2;
    QPushButton* Color2Button;
    QLabel* Label1;
    QSpinBox* SizeEdit1;
    QLabel* Label2;
    QCheckBox* ShowAxes;
    QLineEdit* XF;
    QPushButton* RefreshButton;
    QLabel *Label3, *Label4, *Label5, *Label6;
    QLineEdit *XS, *XT, *YF;
    QLabel* Label7;
    QLineEdit *YS, *YT;
    QComboBox* ColorAxis;
    QLabel *XLabel, *YLabel, *ZLabel;
    QLabel* Label11;
    QCheckBox* XMinC;
    QLineEdit* XMin;
    QCheckBox* XMaxC;
    QLineEdit* XMax;
    QCheckBox* YMinC;
    QLineEdit* YMin;
    QCheckBox* YMaxC;
    QLineEdit* YMax;
    QCheckBox* ZMinC;
    QLineEdit* ZMin;
    QCheckBox* ZMaxC;
    QLineEdit* ZMax;
    QPushButton* HideButton;
    QToolButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn5, *BitBtn6, *BitBtn7, *BitBtn8,
        *BitBtn9, *BitBtn10, *BitBtn11, *BitBtn12;
    QPushButton* Reset;
    QSpinBox* ColorRepeats;
    QCheckBox* ShowData;
    QComboBox* TickCorner;
    std::unique_ptr<platform::ColorDialog> ColorDialogX, ColorDialogY, ColorDialogZ;
    QLabel* Label8;
    QCheckBox* InvZBox;
    QPushButton* TextColor;
    QPushButton* BgColor;
    std::unique_ptr<platform::ColorDialog> ColorDialogBg, ColorDialogFont;
    QCheckBox* CutPeriphery;

    TGG3DHelp* HelpForm = nullptr;
    bool Updating = false;
    TGGraph3D* Graph = nullptr;

    // Graph to window.
    void ControlUpdate();
    // Window to graph, then the graph's Refresh.
    void Refresh();
    void FormKeyDown(int virtualKey, Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseColor(platform::ColorDialog& dialog, int which,
                     const std::function<void(platform::TColor)>& store);
    // The colour each dialog opens with: its own last choice, not the graph's current colour.
    std::array<platform::TColor, 7> lastChoice{};
    void Build();
    void BuildDisplayControls();
    void BuildAxisRows();
    void BuildGridControls();
    void Wire();
};
