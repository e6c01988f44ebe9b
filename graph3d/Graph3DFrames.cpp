// SPDX-License-Identifier: BSD-3-Clause
// graph3d-frames OUTPUT_FOLDER: writes frames of the control on a 200 x 200 sample surface, filled,
// as outlines and as outlines with each shared edge once, in several views and after a change of
// the data in place followed by Refresh, as PNG files named after what they show. Two builds can
// then be compared picture by picture. Needs a display.
#include "DemoSurface.h"
#include "GGraph3D.h"

#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    return platform::RunGuiProgram(
        argc, argv, "graph3d-frames",
        [](QApplication& app)
        {
            const QStringList args = app.arguments();
            if (args.size() != 2 || args[1] == QStringLiteral("--help"))
            {
                std::puts("usage: graph3d-frames OUTPUT_FOLDER");
                return args.size() == 2 ? 0 : 1;
            }
            const QDir out(args[1]);
            if (!out.exists())
            {
                std::fprintf(stderr, "graph3d-frames: no folder %s\n", qPrintable(args[1]));
                return 1;
            }
            graph3d::DemoSurface surface = graph3d::MakeDemoSurface(200, 200);
            QWidget host;
            host.setGeometry(40, 60, 600, 600);
            auto* graph = new TGGraph3D(&host);
            graph->setGeometry(0, 0, 600, 600);
            graph->SetData(surface.RowPointers.data(), surface.X.data(), 200, surface.Y.data(),
                           200);
            host.show();
            if (!QTest::qWaitForWindowExposed(&host))
                return 1;
            const std::pair<const char*, std::function<void()>> views[] = {
                {"base", [] {}},
                {"turned", [&] { graph->Rotate(35, 0, 1, 0); }},
                {"tilted",
                 [&]
                 {
                     graph->Rotate(-70, 1, 0, 0);
                     graph->Rotate(20, 0, 0, 1);
                     graph->Shift(0.3, -0.2, 0.1);
                 }},
                {"changed",
                 [&] // values changed in the host's arrays, then Refresh
                 {
                     for (int i = 50; i < 120; ++i)
                         for (int j = 20; j < 90; ++j)
                             surface
                                 .Rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *=
                                 -1.5f;
                     graph->Refresh();
                 }},
            };
            struct Drawing
            {
                const char* Name;
                bool Fill, EdgesOnce;
            };
            constexpr Drawing drawings[] = {
                {"filled", true, false}, {"outlines", false, false}, {"edges-once", false, true}};
            for (const auto& [name, apply] : views)
            {
                apply();
                for (const Drawing& drawing : drawings)
                {
                    graph->Fill = drawing.Fill;
                    graph->OutlineEdgesOnce = drawing.EdgesOnce;
                    graph->grabFramebuffer(); // the direct drawing settles in its second frame
                    const QString file =
                        out.filePath(QStringLiteral("%1-%2.png")
                                         .arg(QLatin1String(name), QLatin1String(drawing.Name)));
                    if (!graph->grabFramebuffer().save(file))
                        return 1;
                }
            }
            return 0;
        });
}
