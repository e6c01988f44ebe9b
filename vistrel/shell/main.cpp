#include "WorkbenchWindow.h"

#include "platform/OutputFiles.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    platform::TakeTerminatingSignals(); // for the Export's files, before Qt starts its threads
    return platform::RunGuiProgram(argc, argv, "Vistrel",
                                   [](QApplication& app)
                                   {
                                       // An error that escapes is shown in the error box; the
                                       // program still ends normally.
                                       platform::RunHandler(
                                           [&]
                                           {
                                               vistrel::TForm1 form;
                                               form.show();
                                               app.exec();
                                           });
                                       return 0;
                                   });
}
