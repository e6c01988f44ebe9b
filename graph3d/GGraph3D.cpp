// SPDX-License-Identifier: BSD-3-Clause
#include "GGraph3D.h"

#include "G3DControl.h"
#include "TickScale.h"

#include "platform/qt/ErrorBox.h"

#include <QOpenGLContext>
#include <QScreen>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

using namespace graph3d;
using platform::TColor;

TGGraph3D::TGGraph3D(QWidget* owner) : QOpenGLWidget(owner)
{
    setObjectName(QStringLiteral("GGraph3D"));
    resize(100, 100);
    setFocusPolicy(Qt::StrongFocus);
    // Double-buffered RGBA with 24 colour bits and the deepest depth buffer on offer up to 32.
    QSurfaceFormat surface = QSurfaceFormat::defaultFormat();
    surface.setRenderableType(QSurfaceFormat::OpenGL);
    surface.setProfile(QSurfaceFormat::CompatibilityProfile);
    surface.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    surface.setRedBufferSize(8);
    surface.setGreenBufferSize(8);
    surface.setBlueBufferSize(8);
    surface.setDepthBufferSize(32);
    setFormat(surface);
    if (owner != nullptr && owner->isWindow())
    {
        HostForm = owner;
        hostWatched = owner;
        owner->installEventFilter(this);
    }
}

TGGraph3D::~TGGraph3D()
{
    if (hostWatched)
        hostWatched->removeEventFilter(this);
    if (ControlPage != nullptr)
    {
        ControlPageCreated = false;
        ControlPage->hide();
        delete ControlPage;
        ControlPage = nullptr;
    }
    QObject::disconnect(contextGone);
    ReleaseGL();
}

void TGGraph3D::ReleaseGL()
{
    if (context() != nullptr && (Glyphs.Built() || cellList != 0))
    {
        makeCurrent();
        KillFont();
        if (cellList != 0)
            glDeleteLists(cellList, 1);
        doneCurrent();
    }
    cellList = 0;
    cellsFor.reset();
}

void TGGraph3D::KillFont()
{
    if (Glyphs.Built())
        Glyphs.Kill();
}

bool TGGraph3D::SetData(const float* const* z, const float* x, int nX, const float* y, int nY,
                        int xFrom, int xTo, int xStep, int yFrom, int yTo, int yStep)
{
    return graph3d::SetData(*this, z, x, nX, y, nY, xFrom, xTo, xStep, yFrom, yTo, yStep);
}

bool TGGraph3D::SetData(const float* const* z, const float* x, int nX, const float* y, int nY)
{
    return graph3d::SetData(*this, z, x, nX, y, nY);
}

QSize TGGraph3D::ClientSize() const
{
    return size() * devicePixelRatioF();
}

// ---- OpenGL set-up ------------------------------------------------------------------------------

void TGGraph3D::initializeGL()
{
    const bool firstAttempt = !GLInitDone;
    GLInitDone = true;
    GLReady = InitGL();
    if (!GLReady && firstAttempt)
        QMetaObject::invokeMethod(
            this, [this] { ReportInitFailure(); }, Qt::QueuedConnection);
}

void TGGraph3D::paintEvent(QPaintEvent* event)
{
    QOpenGLWidget::paintEvent(event);
    if (!GLInitDone) // no context could be created at all: initializeGL never ran
    {
        GLInitDone = true;
        ReportInitFailure();
    }
}

void TGGraph3D::ReportInitFailure()
{
    if (failureShown)
        return;
    failureShown = true;
    platform::CurrentErrorBox().Show(QStringLiteral("GGraph3D Error"),
                                     QStringLiteral("Error initializining OpenGL"));
}

bool TGGraph3D::InitGL()
{
    QOpenGLContext* gl = context();
    if (gl == nullptr || !gl->isValid() || gl->isOpenGLES() ||
        gl->format().profile() == QSurfaceFormat::CoreProfile)
        return false; // legacy immediate mode and display lists are needed
    while (glGetError() != GL_NO_ERROR)
    {
    }
    const QSize client = ClientSize();
    ViewWidth = client.width();
    ViewHeight = client.height();
    ReSizeGLScene();
    // A context made again (after reparenting) takes the user's view back.
    if (hasSavedView)
        glLoadMatrixd(savedView.data());
    else
        glGetDoublev(GL_MODELVIEW_MATRIX, savedView.data());
    glPushMatrix();
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (!Glyphs.Build())
        return false;
    // A new context holds none of the compiled cells.
    cellList = 0;
    cellsFor.reset();
    QObject::disconnect(contextGone);
    contextGone = connect(gl, &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseGL(); });
    return glGetError() == GL_NO_ERROR;
}

void TGGraph3D::ReSizeGLScene()
{
    if (ViewHeight == 0)
        ViewHeight = 1;
    glViewport(0, 0, ViewWidth, ViewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.1f, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0.5f, -8);
    glRotatef(45, 1, 0, 0);
    glRotatef(-45, 0, 1, 0);
    const float h = BaseSize * 0.5f;
    glTranslatef(h, h, h);
    GetMinMax();
}

// ---- Drawing ------------------------------------------------------------------------------------

void TGGraph3D::Paint()
{
    GetMinMax();
    repaint();
}

void TGGraph3D::paintGL()
{
    GetMinMax();
    if (!GLReady)
        return;
    if (depthBits == 0)
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    const QSize client = ClientSize();
    if (client.width() != ViewWidth || client.height() != ViewHeight)
    {
        ViewWidth = client.width();
        ViewHeight = client.height();
        ReSizeGLScene(); // reloads the working copy only; the saved view stays
    }
    DrawGLScene();
}

void TGGraph3D::FreshFrame()
{
    glPopMatrix();
    glPushMatrix();
    glTranslatef(-CubeSize / 2, -CubeSize / 2, -CubeSize / 2);
}

void TGGraph3D::GLColor(TColor c)
{
    const Rgb rgb = ColorOf(c);
    glColor3f(rgb.R, rgb.G, rgb.B);
}

void TGGraph3D::GLVertex(float x, float y, float z)
{
    if (const auto v = VertexOf(*this, x, y, z))
    {
        glColor3f(v->Color.R, v->Color.G, v->Color.B);
        glVertex3f(v->X, v->Y, v->Z);
    }
}

int TGGraph3D::DrawGLScene()
{
    XStep = std::max(XStep, 1);
    YStep = std::max(YStep, 1);
    const Rgb bg = ColorOf(BgColor);
    glClearColor(bg.R, bg.G, bg.B, 1);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    CubeSize = graph3d::CubeSize(*this);
    FreshFrame();
    if (ShowAxes)
    {
        DrawBox();
        if (TickCorner != GCornerNone)
        {
            int counter = 0;
            TickPass(GXAxis, XAxisStart, XAxisEnd, XAxisColor, counter);
            TickPass(GYAxis, YAxisStart, YAxisEnd, YAxisColor, counter);
            TickPass(GZAxis, ZAxisStart, ZAxisEnd, ZAxisColor, counter);
        }
    }
    FreshFrame();
    if (ZData == nullptr)
        return 0;
    if (!ShowData)
        return 1;
    switch (Cells)
    {
    case CellDrawing::Immediate:
        DrawCells();
        break;
    case CellDrawing::DisplayList:
        ReplayCells();
        break;
    case CellDrawing::VertexArrays:
        DrawCellArrays();
        break;
    }
    return 1;
}

void TGGraph3D::DrawCells()
{
    if (!Fill && OutlineEdgesOnce)
    {
        // Each shared edge once: the segments the compiled ways draw, sent vertex by vertex.
        CellBatch segments;
        BuildCellBatch(*this, false, segments);
        glBegin(GL_LINES);
        for (std::size_t k = 0; k < segments.Positions.size(); k += 3)
        {
            glColor3f(segments.Colours[k], segments.Colours[k + 1], segments.Colours[k + 2]);
            glVertex3f(segments.Positions[k], segments.Positions[k + 1], segments.Positions[k + 2]);
        }
        glEnd();
        return;
    }
    const GLenum mode = Fill ? GL_QUADS : GL_LINE_LOOP;
    ForEachCell(*this,
                [&](const DataPoint& a, const DataPoint& b, const DataPoint& c, const DataPoint& d)
                {
                    glBegin(mode);
                    for (const DataPoint* p : {&a, &b, &c, &d})
                        GLVertex(p->X, p->Y, p->Z);
                    glEnd();
                });
}

bool TGGraph3D::CellsStale()
{
    CellInputs now = CellInputsOf(*this);
    if (cellsFor && cellsKind == Cells && *cellsFor == now)
        return false;
    cellsFor = now;
    cellsKind = Cells;
    ++cellBuilds;
    return true;
}

void TGGraph3D::ReplayCells()
{
    if (cellList == 0)
        cellList = glGenLists(1);
    if (cellList == 0) // no list to be had: draw them directly
    {
        DrawCells();
        return;
    }
    if (CellsStale())
    {
        BuildCellBatch(*this, Fill, cellBatch);
        glNewList(cellList, GL_COMPILE);
        DrawCellBatch();
        glEndList();
        cellBatch = {}; // the list holds its own copy
    }
    glCallList(cellList);
}

void TGGraph3D::DrawCellArrays()
{
    if (CellsStale())
        BuildCellBatch(*this, Fill, cellBatch);
    DrawCellBatch();
}

void TGGraph3D::DrawCellBatch()
{
    if (cellBatch.Positions.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, cellBatch.Positions.data());
    glColorPointer(3, GL_FLOAT, 0, cellBatch.Colours.data());
    glDrawArrays(Fill ? GL_QUADS : GL_LINES, 0,
                 static_cast<GLsizei>(cellBatch.Positions.size() / 3));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void TGGraph3D::DrawBox()
{
    const float s = CubeSize;
    glBegin(GL_LINES);
    // Each edge in the colour of the data axis it runs along: data Y on x, Z on y, X on z.
    GLColor(YAxisColor);
    for (const auto& [y, z] : {std::pair{0.f, 0.f}, {s, 0.f}, {0.f, s}, {s, s}})
    {
        glVertex3f(0, y, z);
        glVertex3f(s, y, z);
    }
    GLColor(ZAxisColor);
    for (const auto& [x, z] : {std::pair{0.f, 0.f}, {s, 0.f}, {0.f, s}, {s, s}})
    {
        glVertex3f(x, 0, z);
        glVertex3f(x, s, z);
    }
    GLColor(XAxisColor);
    for (const auto& [x, y] : {std::pair{0.f, 0.f}, {s, 0.f}, {0.f, s}, {s, s}})
    {
        glVertex3f(x, y, 0);
        glVertex3f(x, y, s);
    }
    glEnd();
}

bool TGGraph3D::TickPass(GGraphAxis axis, float start, float end, TColor color, int& counter)
{
    const double length = CubeSize / TickFrameScale;
    const double zeroHeight = Glyphs.GlyphMetrics('0').BlackBoxY;
    return ForEachTick(start, end, length, counter,
                       [&](double t, double p, double labelStep)
                       {
                           const LabelText label = GPrintF(t, static_cast<float>(labelStep));
                           const double w = Glyphs.TextWidth(label.data());
                           const TickPlacement place =
                               PlaceTick(axis, TickCorner, CubeSize, p, w, zeroHeight);
                           FreshFrame();
                           glTranslated(place.Corner.X, place.Corner.Y, place.Corner.Z);
                           glScalef(0.3f, 0.3f, 0.3f);
                           GLColor(color);
                           glBegin(GL_LINES);
                           glVertex3d(place.MarkFrom.X, place.MarkFrom.Y, place.MarkFrom.Z);
                           glVertex3d(place.MarkTo.X, place.MarkTo.Y, place.MarkTo.Z);
                           glEnd();
                           glTranslated(place.Label.X, place.Label.Y, place.Label.Z);
                           if (place.TurnLabel)
                               glRotatef(90, 0, 1, 0);
                           GLColor(TextColor);
                           if (0.5 < p && p < length - 0.5)
                               Glyphs.TextOut(label.data());
                       });
}
