// SPDX-License-Identifier: BSD-3-Clause
#include "GlyphFont.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <deque>
#include <vector>

namespace graph3d
{

namespace
{

// The label font: cell height 20 and average width 16 in the logical units of its platform,
// that is a serif stretched to about twice its natural width. Where "Times New Roman" is absent
// its metric-compatible substitute is used.
QFont LabelFont(double pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

constexpr double ReferenceEm = 1000; // pixel size the outlines are taken at
constexpr double CellHeight = 20;    // requested cell height (ascent + descent)
constexpr double AverageWidth = 16;  // requested average character width
constexpr double Extrusion = 0.01;

using Point = std::array<GLdouble, 3>;

// Vertices made up by the tessellator where contours cross; kept until the list is compiled.
std::deque<Point> combined;

void GLAPIENTRY TessBegin(GLenum mode)
{
    glBegin(mode);
}
void GLAPIENTRY TessVertex(void* data)
{
    glVertex3dv(static_cast<const GLdouble*>(data));
}
void GLAPIENTRY TessEnd()
{
    glEnd();
}
void GLAPIENTRY TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out)
{
    combined.push_back({coords[0], coords[1], coords[2]});
    *out = combined.back().data();
}

template <class F> _GLUfuncptr Callback(F* f)
{
    return reinterpret_cast<_GLUfuncptr>(reinterpret_cast<void (*)()>(f));
}

// One face of a glyph at height z, tessellated into filled polygons.
void DrawFace(GLUtesselator* tess, const std::vector<std::vector<Point>>& contours)
{
    gluTessBeginPolygon(tess, nullptr);
    for (const auto& contour : contours)
    {
        gluTessBeginContour(tess);
        for (const Point& p : contour)
            gluTessVertex(tess, const_cast<GLdouble*>(p.data()), const_cast<GLdouble*>(p.data()));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
}

void DrawSides(const std::vector<std::vector<Point>>& contours)
{
    for (const auto& contour : contours)
    {
        glBegin(GL_QUAD_STRIP);
        for (std::size_t k = 0; k <= contour.size(); ++k)
        {
            const Point& p = contour[k % contour.size()];
            glVertex3d(p[0], p[1], 0);
            glVertex3d(p[0], p[1], -Extrusion);
        }
        glEnd();
    }
}

} // namespace

bool GlyphFont::Build()
{
    const QFont reference = LabelFont(ReferenceEm);
    const QFontMetricsF referenceMetrics(reference);
    // The em of a font whose cell is CellHeight, and the stretch that gives it AverageWidth.
    const double em =
        ReferenceEm * CellHeight / (referenceMetrics.ascent() + referenceMetrics.descent());
    const double naturalWidth = referenceMetrics.averageCharWidth() * em / ReferenceEm;
    const double stretch = naturalWidth > 0 ? AverageWidth / naturalWidth : 1;
    const QTransform toGlyphUnits = QTransform::fromScale(stretch / ReferenceEm, -1 / ReferenceEm);

    ListBase = glGenLists(256);
    if (ListBase == 0)
        return false;
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN, Callback(TessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX, Callback(TessVertex));
    gluTessCallback(tess, GLU_TESS_END, Callback(TessEnd));
    gluTessCallback(tess, GLU_TESS_COMBINE, Callback(TessCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);

    for (int code = 0; code < 255; ++code)
    {
        const QString text(QChar(static_cast<char16_t>(code)));
        QPainterPath path;
        if (code >= 32)
            path.addText(0, 0, reference, text);
        std::vector<std::vector<Point>> contours;
        for (const QPolygonF& polygon : path.toSubpathPolygons(toGlyphUnits))
        {
            std::vector<Point> contour;
            for (const QPointF& p : polygon)
                if (contour.empty() || contour.back()[0] != p.x() || contour.back()[1] != p.y())
                    contour.push_back({p.x(), p.y(), 0});
            if (contour.size() > 1 && contour.front() == contour.back())
                contour.pop_back();
            if (contour.size() >= 3)
                contours.push_back(std::move(contour));
        }
        auto back = contours;
        for (auto& contour : back)
            for (Point& p : contour)
                p[2] = -Extrusion;

        const QRectF box = toGlyphUnits.mapRect(path.boundingRect());
        const double advance =
            code >= 32 ? referenceMetrics.horizontalAdvance(text) * stretch / ReferenceEm : 0;
        metrics[code] = {static_cast<float>(box.width()), static_cast<float>(box.height()),
                         static_cast<float>(box.left()),  static_cast<float>(box.bottom()),
                         static_cast<float>(advance),     0.0f};

        glNewList(ListBase + code, GL_COMPILE);
        DrawFace(tess, contours);
        DrawFace(tess, back);
        DrawSides(contours);
        glTranslated(advance, 0, 0);
        glEndList();
        combined.clear();
    }
    gluDeleteTess(tess);
    return true;
}

void GlyphFont::Kill()
{
    if (ListBase != 0)
        glDeleteLists(ListBase, 256);
    ListBase = 0;
}

double GlyphFont::TextWidth(const char* text) const
{
    double width = 0;
    for (const char* c = text; *c != '\0'; ++c)
        width += metrics[static_cast<unsigned char>(*c)].CellIncX;
    return width;
}

void GlyphFont::TextOut(const char* text) const
{
    glPushAttrib(GL_LIST_BIT);
    glListBase(ListBase);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

} // namespace graph3d
