// SPDX-License-Identifier: BSD-3-Clause
#include "WorkbenchWindow.h"

#include "platform/OutputFiles.h"
#include "platform/WindowCommandLine.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>

#include <iostream>

namespace
{

const platform::WindowCommandLine CommandLine{
    .Program = "vistrel",
    .Operands = "[IMAGE1 [IMAGE2 [IMAGE3]]]",
    .OperandWords = "pictures",
    .MaxOperands = 3,
    .About = "Opens the workbench that reconstructs a scene in 3D from three photographs of it.\n"
             "IMAGE1, IMAGE2 and IMAGE3 (Windows bitmaps) are loaded into Image 1, 2 and 3 as\n"
             "the \"Open\" buttons and the \"Matching\" dialog load them; \"Matching\" and\n"
             "\"Calibrate\" still ask for Image 2, and Cancel there keeps the one given. The\n"
             "window needs a display; without one the program says so and exits with status 1.\n",
    .Switches = {}};

} // namespace

int main(int argc, char** argv)
{
    const auto start = platform::ReadWindowCommandLine(
        CommandLine, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    if (start.ExitStatus)
        return *start.ExitStatus;
    platform::TakeTerminatingSignals(); // for the Export's files, before Qt starts its threads
    // Every argument is read above: Qt takes none of them for options of its own.
    return platform::RunGuiProgram(1, argv, "Vistrel",
                                   [&](QApplication& app)
                                   {
                                       // An error that escapes is shown in the error box; the
                                       // program still ends normally.
                                       platform::RunHandler(
                                           [&]
                                           {
                                               vistrel::TForm1 form;
                                               form.show();
                                               form.LoadGivenFiles(start.Operands);
                                               app.exec();
                                           });
                                       return 0;
                                   });
}
