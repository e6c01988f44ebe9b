// SPDX-License-Identifier: BSD-3-Clause
// Shows the window in both modes on a shipped picture, driven the way a user drives it, and
// saves each as a PNG: merivon-screenshots OUTPUT_FOLDER.
#include "EvaluatorWindow.h"

#include "platform/SamplesFolder.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>

namespace
{

class FixedDialog : public platform::OpenFileDialog
{
public:
    explicit FixedDialog(std::string path) : path(std::move(path)) {}
    std::optional<std::string> Choose() override { return path; }

private:
    std::string path;
};

void Send(QWidget* view, QEvent::Type type, int x, int y, Qt::MouseButtons held)
{
    const QPoint p(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, view->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
}

void Drag(QWidget* view, int x0, int y0, int x1, int y1)
{
    Send(view, QEvent::MouseMove, x0, y0, Qt::NoButton);
    Send(view, QEvent::MouseButtonPress, x0, y0, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        Send(view, QEvent::MouseMove, x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10,
             Qt::LeftButton);
    Send(view, QEvent::MouseButtonRelease, x1, y1, Qt::NoButton);
}

bool Save(QWidget& form, const QString& path)
{
    QTest::qWait(300);
    const bool ok = form.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    return platform::RunGuiProgram(
        argc, argv, "merivon-screenshots",
        [&](QApplication& app)
        {
            if (argc < 2)
            {
                std::fprintf(stderr, "usage: merivon-screenshots OUTPUT_FOLDER\n");
                return 2;
            }
            app.setApplicationDisplayName("Merivon");
            const QDir out(argv[1]);
            merivon::TForm1 form(merivon::TitledVariant);
            form.PictureDialog = std::make_unique<FixedDialog>(platform::SamplesFolder("merivon") +
                                                               "/grey/coins_384x303.bmp");
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                return 1;
            form.Button1->click();
            Drag(form.Image1, 15, 12, 185, 155); // the reference: the coins at the top left
            form.NewRefButton->click();
            // A new region starts off the old one's edges (a press inside it would move it).
            Drag(form.Image1, 375, 295, 200, 165);
            form.White->click();
            bool ok = Save(form, out.filePath("merivon-area.png"));

            form.DistanceButton->click();
            Drag(form.Image1, 30, 40, 330, 40); // the reference line
            form.NewRefButton->click();
            Drag(form.Image1, 60, 250, 300, 90);
            ok = Save(form, out.filePath("merivon-distance.png")) && ok;
            return ok ? 0 : 1;
        });
}
