// The evaluator program; the build compiles it twice, once per variant (MERIVON_TITLED 1 or 0).
#include "EvaluatorWindow.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QScreen>

#ifndef MERIVON_TITLED
#error "MERIVON_TITLED must be 0 or 1"
#endif

int main(int argc, char** argv)
{
    constexpr merivon::Variant variant =
        MERIVON_TITLED ? merivon::TitledVariant : merivon::PlainVariant;
    return platform::RunGuiProgram(
        argc, argv, MERIVON_TITLED ? "merivon" : "merivon-plain",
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
            return app.exec();
        });
}
