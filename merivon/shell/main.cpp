// SPDX-License-Identifier: BSD-3-Clause
// The evaluator program; the build compiles it twice, once per variant (MERIVON_TITLED 1 or 0).
#include "EvaluatorWindow.h"

#include "platform/WindowCommandLine.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QScreen>

#include <iostream>

#ifndef MERIVON_TITLED
#error "MERIVON_TITLED must be 0 or 1"
#endif

namespace
{

const platform::WindowCommandLine CommandLine{
    .Program = MERIVON_TITLED ? "merivon" : "merivon-plain",
    .Operands = "[PICTURE]",
    .OperandWords = "pictures",
    .MaxOperands = 1,
    .About =
        "Opens the evaluator window: an 8-bit grey picture with its histogram, the share of a\n"
        "grey-level band in a dragged rectangle, or a dragged line's length, each as a\n"
        "percentage of a stored reference. PICTURE (a Windows bitmap) is opened as if chosen\n"
        "with \"Open Picture\". The window needs a display; without one the program says so\n"
        "and exits with status 1.\n",
    .Switches = {}};

} // namespace

int main(int argc, char** argv)
{
    const auto start = platform::ReadWindowCommandLine(
        CommandLine, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    if (start.ExitStatus)
        return *start.ExitStatus;
    constexpr merivon::Variant variant =
        MERIVON_TITLED ? merivon::TitledVariant : merivon::PlainVariant;
    // Every argument is read above: Qt takes none of them for options of its own.
    return platform::RunGuiProgram(
        1, argv, CommandLine.Program,
        [&](QApplication& app)
        {
            // Without a title the application keeps Qt's default, the program file's base name.
            if (variant.SetsTitle)
                app.setApplicationDisplayName("Merivon");
            std::unique_ptr<merivon::TForm1> form;
            if (!platform::RunHandler([&] { form = std::make_unique<merivon::TForm1>(variant); }))
                return 1;
            const QRect desktop = app.primaryScreen()->availableGeometry();
            form->move(desktop.center() - form->rect().center());
            form->show();
            if (!start.Operands.empty())
                platform::RunHandler([&] { form->LoadPicture(start.Operands[0]); });
            return app.exec();
        });
}
