// SPDX-License-Identifier: BSD-3-Clause
// Opens the workbench on the sample triplet with both overlays on and saves a picture of the
// window (page 2: after a calibration; "refined": after a calibration with the metric refinement,
// its points in the chart): the pictures in the README are made with it.
#include "WorkbenchWindow.h"

#include "platform/SamplesFolder.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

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
        std::fprintf(stderr, "usage: vistrel-screenshot OUTPUT.png [PAGE|refined]\n");
        return 2;
    }
    return platform::RunGuiProgram(
        argc, argv, "Vistrel",
        [&](QApplication&)
        {
            const std::string samples = platform::SamplesFolder("vistrel") + "/triplet-temple/";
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
            const std::string choice = argc == 3 ? argv[2] : "0";
            const bool refined = choice == "refined";
            const int page = refined ? 2 : std::atoi(choice.c_str());
            // The reconstruction page is shown after a calibration, with its points in the chart.
            form.MetricRefineCBox->setChecked(refined);
            if (page == 2)
                ok = ok && platform::RunHandler([&] { form.CalibrateButtonClick(); });
            if (refined)
            {
                form.RefinedRBtn->setChecked(true);
                ok = ok && platform::RunHandler([&] { form.RefinedRBtnClick(); });
            }
            form.PageControl1->setCurrentIndex(page);
            QTest::qWait(500);
            const QPixmap shot = form.screen()->grabWindow(
                0, form.x(), form.y(), form.frameGeometry().width(), form.frameGeometry().height());
            return ok && shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        });
}
