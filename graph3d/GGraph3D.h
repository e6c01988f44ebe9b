// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GlyphFont.h"
#include "GraphState.h"
#include "KeypadCommands.h"
#include "SurfaceCells.h"

#include <QOpenGLWidget>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class TGG3DControl;

// How the surface cells reach OpenGL: drawn vertex by vertex every frame, compiled once into a
// display list and replayed, or built once into client vertex arrays and drawn from them in one
// call. The arrays give the picture of the direct drawing pixel for pixel and are the fastest;
// the list does so for outlines, but filled cells come out of it split into triangles on the
// other diagonal where the rasteriser would split them otherwise (Mesa). The benchmark and the
// tests compare the three.
enum class CellDrawing
{
    Immediate,
    DisplayList,
    VertexArrays
};

// A surface z = f(x, y) on a rectilinear grid inside a rotatable, ticked box, drawn with legacy
// OpenGL. The host creates it with itself as owner, hands it its arrays with SetData (used in
// place, never copied) and shows it. When the owner is a window, the control watches that
// window's key and hide events (and passes every one of them on): the numeric keypad then turns,
// shifts and zooms the view, and Enter or a double click opens the properties window.
//
// The display settings are the public fields of GraphState: plain stored values, drawn at the
// next Refresh.
class TGGraph3D : public QOpenGLWidget, public graph3d::GraphState
{
    Q_OBJECT

public:
    explicit TGGraph3D(QWidget* owner);
    ~TGGraph3D() override;

    bool SetData(const float* const* z, const float* x, int nX, const float* y, int nY, int xFrom,
                 int xTo, int xStep, int yFrom, int yTo, int yStep);
    bool SetData(const float* const* z, const float* x, int nX, const float* y, int nY);
    void GetMinMax() { graph3d::GetMinMax(*this); }
    bool InsideCube(float x, float y, float z) const { return graph3d::InsideCube(*this, x, y, z); }
    platform::TColor GetDataColor1() const { return DataColor1; }
    void SetDataColor1(platform::TColor c) { DataColor1 = c; }
    platform::TColor GetDataColor2() const { return DataColor2; }
    void SetDataColor2(platform::TColor c) { DataColor2 = c; }

    // View commands: degrees about a data-axis direction; view units along the data axes; back
    // to the base view (the zoom stays). Nothing happens without a usable OpenGL context.
    void Rotate(double angle, double x, double y, double z);
    void Shift(double dx, double dy, double dz);
    void Reset();
    // Recomputes the ranges, repaints at once, and updates a visible properties window.
    void Refresh();
    void Paint();
    // Creates (once), places and shows the properties window; false when creating it failed.
    bool ShowControlPage();
    // Runs one keypad command on this graph (the properties window uses it too).
    void Execute(const graph3d::KeyCommand& command);

    // The handlers chained into the host window.
    void GGraph3DKeyDown(QKeyEvent* event);
    void GGraph3DDblClick();
    void GGraph3DHide();

    // The saved view: base view with the user's rotations and shifts (column-major).
    const std::array<double, 16>& SavedView() const { return savedView; }
    // The depth buffer bits of the context, once it exists.
    int DepthBits() const { return depthBits; }
    bool GLInitDone = false;
    bool GLReady = false; // the context exists and draws legacy OpenGL
    QString Caption = QStringLiteral("3D Graph");
    QWidget* HostForm = nullptr;
    TGG3DControl* ControlPage = nullptr;
    bool ControlPageCreated = false;
    int ViewWidth = 0, ViewHeight = 0;
    float CubeSize = 0;
    graph3d::GlyphFont Glyphs;
    CellDrawing Cells = CellDrawing::VertexArrays;
    // How often the cells were compiled (into the list or the arrays) since construction.
    int CellBuilds() const { return cellBuilds; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int, int) override {}
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InitGL();
    void ReSizeGLScene();
    int DrawGLScene();
    void FreshFrame();
    void DrawBox();
    bool TickPass(graph3d::GGraphAxis axis, float start, float end, platform::TColor color,
                  int& counter);
    void DrawCells();
    void ReplayCells();
    void DrawCellArrays();
    void DrawCellBatch();
    bool CellsStale();
    void GLVertex(float x, float y, float z);
    static void GLColor(platform::TColor c);
    void ChangeSavedView(const std::function<void()>& change);
    void ReportInitFailure();
    QSize ClientSize() const;
    void KillFont();
    void ReleaseGL();
    QMetaObject::Connection contextGone;

    // The compiled cells and the inputs they were compiled from; none after a Refresh or a new
    // context, so the next frame compiles again.
    std::optional<graph3d::CellInputs> cellsFor;
    CellDrawing cellsKind = CellDrawing::Immediate;
    unsigned cellList = 0;
    graph3d::CellBatch cellBatch;
    int cellBuilds = 0;

    QPointer<QWidget> hostWatched;
    std::array<double, 16> savedView{};
    bool hasSavedView = false;
    bool failureShown = false;
    int depthBits = 0;
};
