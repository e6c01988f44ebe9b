// Opens the workbench on the sample triplet with both overlays on and saves a picture of the
// window (page 2: after a calibration): the pictures in the README are made with it.
#include "Unit1.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QTest>

#include <QTabWidget>

#include <cstdio>
#include <cstdlib>

namespace
{

class FixedAnswer : public platform::OpenFileDialog
{
public:
    explicit FixedAnswer(std::string file) : file(std::move(file)) {}
    std::optional<std::string> Choose() override { return file; }

private:
    std::string file;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: vistrel-screenshot OUTPUT.png [PAGE]\n");
        return 2;
    }
    return platform::RunGuiProgram(
        argc, argv, "Vistrel",
        [&](QApplication&)
        {
            const std::string samples = platform::SamplesFolder() + "/triplet-temple/";
            vistrel::TForm1 form;
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                return 1;
            form.OpenPictureDialog1 = std::make_unique<FixedAnswer>(samples + "view1.bmp");
            form.OpenPictureDialog2 = std::make_unique<FixedAnswer>(samples + "view3.bmp");
            bool ok = platform::RunHandler([&] { form.OpenLeftBtnClick(); }) &&
                      platform::RunHandler([&] { form.OpenRightBtnClick(); });
            form.OpenPictureDialog1 = std::make_unique<FixedAnswer>(samples + "view2.bmp");
            ok = ok && platform::RunHandler([&] { form.MatchBtnClick(); });
            form.ImageRCBox->setCurrentIndex(2);
            form.FeaturesCBox->setChecked(true);
            form.CorrespondCBox->setChecked(true);
            ok = ok && platform::RunHandler([&] { form.ImageRCBoxClick(); });
            const int page = argc == 3 ? std::atoi(argv[2]) : 0;
            // The reconstruction page is shown after a calibration, with its points in the chart.
            if (page == 2)
                ok = ok && platform::RunHandler([&] { form.CalibrateButtonClick(); });
            form.PageControl1->setCurrentIndex(page);
            QTest::qWait(500);
            const QPixmap shot = form.screen()->grabWindow(
                0, form.x(), form.y(), form.frameGeometry().width(), form.frameGeometry().height());
            return ok && shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        });
}
