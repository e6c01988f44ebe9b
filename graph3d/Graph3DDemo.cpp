// SPDX-License-Identifier: BSD-3-Clause
// graph3d-demo: a host window for the surface-plot control with a sample surface. The keypad
// turns, shifts and zooms the view; a double click or Enter opens the properties window.
#include "DemoSurface.h"
#include "G3DControl.h"
#include "GGraph3D.h"

#include "platform/WindowCommandLine.h"

#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QWidget>

#include <iostream>

namespace
{

enum Switch
{
    EdgesOnce,
    Properties
};

const platform::WindowCommandLine CommandLine{
    .Program = "graph3d-demo",
    .Operands = "",
    .OperandWords = "operands (it takes none)",
    .MaxOperands = 0,
    .About = "Shows the surface-plot control on a 60 x 80 sample surface. The numeric keypad\n"
             "turns, shifts and zooms the view; Enter or a double click opens the properties\n"
             "window. The window needs a display; without one the program says so and exits\n"
             "with status 1.\n",
    .Switches = {
        {.Name = "edges-once",
         .Value = nullptr,
         .Help = "draw each edge two cells share once in outlines: faster, a few end pixels "
                 "otherwise"},
        {.Name = "properties", .Value = nullptr, .Help = "open the properties window at start"}}};

} // namespace

int main(int argc, char** argv)
{
    const auto start = platform::ReadWindowCommandLine(
        CommandLine, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    if (start.ExitStatus)
        return *start.ExitStatus;
    // Every argument is read above: Qt takes none of them for options of its own.
    return platform::RunGuiProgram(
        1, argv, CommandLine.Program,
        [&](QApplication& app)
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
            graph->OutlineEdgesOnce = start.Switches[EdgesOnce];
            host.show();
            graph->setFocus();
            if (start.Switches[Properties])
                graph->ShowControlPage();
            return app.exec();
        });
}
