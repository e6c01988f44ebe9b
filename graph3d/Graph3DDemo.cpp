// graph3d-demo: a host window for the surface-plot control with a sample surface. The keypad
// turns, shifts and zooms the view; a double click or Enter opens the properties window.
#include "DemoSurface.h"
#include "G3DControl.h"
#include "GGraph3D.h"

#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    return platform::RunGuiProgram(
        argc, argv, "graph3d-demo",
        [](QApplication& app)
        {
            app.setApplicationDisplayName(QStringLiteral("graph3d-demo"));
            const graph3d::DemoSurface surface = graph3d::MakeDemoSurface(60, 80);
            QWidget host;
            host.setObjectName(QStringLiteral("Form1"));
            host.setWindowTitle(QStringLiteral("3D surface"));
            host.setGeometry(40, 60, 640, 640);
            auto* graph = new TGGraph3D(&host);
            graph->Caption = QStringLiteral("Surface");
            graph->setGeometry(0, 0, 640, 640);
            graph->SetData(surface.RowPointers.data(), surface.X.data(),
                           static_cast<int>(surface.X.size()), surface.Y.data(),
                           static_cast<int>(surface.Y.size()));
            // A faster picture of the outlines on software OpenGL: each shared edge once.
            graph->OutlineEdgesOnce = app.arguments().contains(QStringLiteral("--edges-once"));
            host.show();
            graph->setFocus();
            if (app.arguments().contains(QStringLiteral("--properties")))
                graph->ShowControlPage();
            return app.exec();
        });
}
