// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MemoLog.h"
#include "Overlays.h"
#include "ScatterPointSeries.h"

#include "vistrel/features/FeatureParameters.h"
#include "vistrel/features/TemplateMatching.h"
#include "vistrel/features/WorkbenchState.h"
#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/refinement/MetricRefinement.h"
#include "vistrel/refinement/SiftTracks.h"

#include "platform/qt/Dialogs.h"
#include "platform/qt/PictureView.h"

#include <QComboBox>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScatter3DSeries;
class QTabWidget;
class Q3DScatter;

namespace vistrel
{

// A drop-down list that reports when its list closes, whether or not the selection changed, once
// the item chosen in the list is the current one.
class CloseUpComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
    std::function<void()> OnCloseUp;

private:
    bool open = false; // hiding the window also hides a list that was never shown
};

// The workbench window: the two image views with their slots, the overlays, the matching page
// and the calibration and visualization pages.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the user's documentation names them.
    platform::PictureView *Image1, *Image2;
    QPushButton *OpenLeftBtn, *OpenRightBtn, *SaveLeftBtn, *SaveRightBtn, *ScanLeftBtn,
        *ScanRightBtn, *ReleaseLeftBtn, *ReleaseRightBtn;
    CloseUpComboBox* ImageLCBox;
    QComboBox* ImageRCBox;
    QCheckBox *FeaturesCBox, *CorrespondCBox, *EpilineCBox;
    QPlainTextEdit* Memo1;
    QTabWidget* PageControl1;
    // Page "Matching"
    QPushButton* MatchBtn;
    QLineEdit* MatchWindow;
    QGroupBox* MatchingMethods;
    QRadioButton *NCC, *SSD, *SSDNorm, *SAD, *SADNormed;
    QGroupBox* FeatureTracking;
    QLineEdit *MinDistance, *Quality, *SeparationEdit, *MaxNumPoints;
    // Page "Calibration"
    QPushButton* CalibrateButton;
    QCheckBox* MetricRefineCBox; // off: "Calibrate" is the linear calibration alone
    QLineEdit* RefineFocalEdit;  // beside it: a known focal length in pixels; empty: estimated
    QRadioButton *AutoCalBtn, *PatternCalBtn, *ManCalBtn;
    QGroupBox *IntrinsicParameters, *ExtrinsicParameters;
    QLineEdit *FocalLenght, *PixelSizeSx, *PixelSizesy, *PrincipalPointOx, *PrincipalPointOy,
        *SkewFactor;
    QLineEdit *Omega, *Beta, *Ka, *Bx, *By, *Bz;
    QLineEdit* LabeledEdit1;
    // Page "Visualization"
    Q3DScatter* Chart1 = nullptr; // built by BuildChart when Chart1View is first shown
    QWidget* Chart1View;          // holds the chart's window container
    QLabel* Chart1Title;
    QScatter3DSeries* Series1;
    QRadioButton *TwoViewPRBtn, *ThreeViewPRBtn, *EuclidRBtn, *RefinedRBtn;
    QPushButton* ExportBtn; // the refined model, its PLY and its JSON into a folder

    // The picture dialogs: Image 1 and 2, Image 3. Tests put their own in.
    std::unique_ptr<platform::OpenFileDialog> OpenPictureDialog1, OpenPictureDialog2;

    // The folder that "Export…" writes into. Tests put their own in.
    std::unique_ptr<platform::OpenFileDialog> ExportFolderDialog;

    // Reads a picture file as the grey image of a slot (empty when it cannot); tests replace it.
    std::function<cv::Mat(const std::string&)> ReadGreyImage;

    WorkbenchState State;
    GeometryState Geometry; // the results of the last calibration, for the plots
    MatchResult LastMatch;  // of the last hand match
    // The metric refinement of the last calibration, when MetricRefineCBox was checked for it.
    std::optional<MetricReconstruction> Refined;
    // The files Image 1, 2 and 3 were loaded from.
    std::array<std::string, 3> ImageFiles;
    // What "Export…" writes besides Refined, kept from the calibration that refined it: the run
    // (its observations and the JSON's linear results), the points' colours from the pictures
    // then loaded, the picture files and their size.
    struct RefinedExport
    {
        CalibrationRun Run;
        std::vector<cv::Vec3b> Colours;
        std::array<std::string, 3> Files;
        cv::Size ImageSize;
        SiftFeatures Features; // for the model's feature database
    };
    std::optional<RefinedExport> Exportable;

    // What the logic reaches the window through.
    MemoLog Log;                          // appends to Memo1
    ScatterPointSeries Points3D;          // Series1 and the chart's title
    FeatureParameters Parameters() const; // the texts of Quality, MinDistance, MaxNumPoints
    // The drawing surface of view 0 (Image1) or 1 (Image2), given a blank picture if it has none;
    // call RefreshView after drawing.
    platform::Canvas& ViewCanvas(int view);
    void RefreshView(int view);

    // Handlers
    void OpenLeftBtnClick();
    void OpenRightBtnClick();
    void LoadMiddleImage(); // "load Image 2", run by the automatic correspondence
    // What the three above do once their dialog has answered with a file.
    void LoadLeftFile(const std::string& file);
    void LoadMiddleFile(const std::string& file);
    void LoadRightFile(const std::string& file);
    // The files given on the command line into Image 1, 2 and 3 in that order, each as its own
    // handler: an error is shown in the error box and the next file still loads.
    void LoadGivenFiles(const std::vector<std::string>& files);
    void ImageLCBoxCloseUp();
    void ImageRCBoxClick();
    void FeaturesCBoxClick();
    void CorrespondCBoxClick();
    void RefreshViews();
    void DrawMarker(int x, int y, int radius, int view);
    void MinDistanceEnter();
    void QualityEnter();
    void SeparationEditEnter();
    void MaxNumPointsEnter();
    // The automatic correspondence of Image 1 and Image 3 of the slots over three views, Image 2
    // asked for in OpenPictureDialog1.
    void MatchBtnClick();
    void Image1MouseDown(Qt::MouseButton button, int viewX, int viewY);
    void Image2MouseDown(Qt::MouseButton button, int viewX, int viewY);
    // Hand matching of the window around (x, y) of source over target; false (with a log line)
    // when the images or the window do not allow it.
    bool MatchWindowAt(int x, int y, const cv::Mat& source, const cv::Mat& target);
    bool MatchRightClick(int x, int y, int n, const cv::Mat& source, const cv::Mat& target);
    void SADClick();
    void SADNormedClick();
    void CalibrateButtonClick();
    void TwoViewPRBtnClick();
    void ThreeViewPRBtnClick();
    void EuclidRBtnClick();
    void RefinedRBtnClick();
    // Asks ExportFolderDialog for a folder and writes the refined model there, all or nothing.
    void ExportBtnClick();

    // Builds the 3D chart around Series1, once; the window has it built when Chart1View is first
    // shown.
    void BuildChart();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildViews(QWidget* central, QGridLayout* top);
    QWidget* BuildMatchingPage();
    QWidget* BuildCalibrationPage();
    QWidget* BuildVisualizationPage();
    void Connect();
    ViewCanvases Views();
    ViewSelection Selection() const;
    void ResetCornerCounts();
    bool Refused(const std::string& reason);
};

} // namespace vistrel
