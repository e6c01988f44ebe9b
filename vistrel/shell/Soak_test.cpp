// SPDX-License-Identifier: BSD-3-Clause
// Random but repeatable event sequences on the real workbench: loads of the sample and broken
// pictures, selector changes, overlay boxes, parameter texts (numbers, out of range, garbage),
// clicks on both views, matching methods, "Matching", "Calibrate" and the plots. After every
// event the log has only gained lines, no log line, chart point or chart title holds a
// non-number, the counts stay within the tables and every error box says a known message.
// SOAK_WORKBENCH_EVENTS sets the number of events (default 3000), SOAK_SEED the seed.
#include "WorkbenchWindow.h"

#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"
#include "platform/qt/ErrorBox.h"
#include "testing/RecordingErrorBox.h"
#include "testing/SoakSettings.h"
#include "testing/TestData.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel
{
namespace
{

using testdata::EnvironmentCount;

// Answers every picture dialog with whatever the soak picks at that moment.
class PickingDialog : public platform::OpenFileDialog
{
public:
    explicit PickingDialog(std::function<std::optional<std::string>()> pick) : pick(std::move(pick))
    {
    }
    std::optional<std::string> Choose() override { return pick(); }

private:
    std::function<std::optional<std::string>()> pick;
};

// Tells whether an error box shows one of the expected texts. Messages with a changing part are
// matched around it: the distance limit by a pattern, the conversion errors by their opening quote
// and their ending, because the rejected text stands between them.
bool KnownMessage(const QString& m)
{
    static const QStringList refusals = {
        "The clicked point lies outside the image", "The quality must be greater than 0",
        "The minimum distance must not be negative", "Corner detection needs a loaded grey image",
        "The image is too small for corner detection"};
    static const QRegularExpression distanceLimit(
        "^The minimum distance must be at most \\d+ pixels, the diagonal of the image$");
    return refusals.contains(m) || distanceLimit.match(m).hasMatch() ||
           m == "The number of points must be at most 100000" ||
           m == platform::BitmapNotValidMessage || m == platform::DivisionByZeroMessage ||
           m == platform::InvalidOperationMessage || m == platform::OverflowMessage ||
           (m.startsWith('\'') && (m.endsWith("' is not a valid integer value") ||
                                   m.endsWith("' is not a valid floating point value")));
}

bool HoldsNonNumber(const QString& text)
{
    // The word boundaries keep ordinary words out: "information" begins with "inf" but does not
    // match.
    static const QRegularExpression nonNumber("\\b(nan|inf|infinity)\\b",
                                              QRegularExpression::CaseInsensitiveOption);
    return nonNumber.match(text).hasMatch();
}

// Drives one real form with random events and remembers what the next check compares against: the
// log lines seen so far, how many error boxes were judged and the largest chart. Events, picture
// choices and parameter texts draw from one generator, so an additional draw anywhere changes
// everything that follows it.
class WorkbenchSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        random.seed(static_cast<unsigned>(EnvironmentCount("SOAK_SEED", 7)));
        // The order matters: PickPicture takes entries 0 to 2 as the triplet and the rest from
        // entry 3 on.
        for (int k = 1; k <= 3; ++k)
            pictures.push_back(
                testdata::Samples("triplet-temple/view" + std::to_string(k) + ".bmp"));
        pictures.push_back(testdata::Samples("grey/coins_384x303.bmp"));
        pictures.push_back(testdata::Samples("grey/camera_crop_301x299.bmp"));
        for (const char* bad : {"bgrx_32bit.bmp", "bilevel_1bit.bmp", "colour_palette_8bit.bmp",
                                "empty.bmp", "grey16_4bit.bmp", "huge_claims_100000x100000.bmp",
                                "jpeg_renamed.bmp", "offset_past_eof.bmp", "rle8_compressed.bmp",
                                "topdown_negative_height.bmp", "truncated.bmp"})
            pictures.push_back(testdata::Fixture(std::string("bad/") + bad));
        pictures.push_back(testdata::Fixture("bad/no_such_file.bmp"));

        form = std::make_unique<TForm1>();
        const auto pick = [this] { return PickPicture(); };
        // Replaced before any event runs, because a real file dialog would wait for a user and
        // halt the run.
        form->OpenPictureDialog1 = std::make_unique<PickingDialog>(pick);
        form->OpenPictureDialog2 = std::make_unique<PickingDialog>(pick);
        form->show();
        // A fatal failure in SetUp makes the test framework skip the test body, so no events go to
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Both ends are included. The standard does not fix how the distribution maps the generator's
    // output, so a seed repeats a run only with the same standard library.
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Mostly the triplet, as a user of the workbench would; now and then anything else.
    std::optional<std::string> PickPicture()
    {
        // Of the ten values 0 to 5 give the triplet (4 gives entry 4 % 3 = 1), 6 to 8 any other
        // picture, and 9 cancels the dialog.
        const int k = Uniform(0, 9);
        if (k < 6)
            return pictures[static_cast<std::size_t>(k % 3)];
        if (k == 9)
            return std::nullopt;
        return pictures[static_cast<std::size_t>(
            Uniform(3, static_cast<int>(pictures.size()) - 1))];
    }

    std::string AnyParameterText()
    {
        // One draw in seven gives a wide integer, one garbage and one a fraction from 0 to 1; the
        // other four give 1 to 60, so usable values prevail.
        switch (Uniform(0, 6))
        {
        case 0:
            return std::to_string(Uniform(-100000, 100000));
        case 1:
        {
            // Several entries sit just past a limit: 100001 is one more than the allowed number of
            // points, 2147483648 one more than the largest 32-bit int, and 1e400 is too large for
            // a double.
            const char* garbage[] = {"",       " ",      "-",          "abc",         "1e400",
                                     "-1e400", "0",      "-1",         "2,5",         "0x10",
                                     "nan",    "inf",    "1e-320",     "99999999999", "1e10",
                                     "1e300",  "100001", "2147483648", "800.5"};
            return garbage[Uniform(0, static_cast<int>(std::size(garbage)) - 1)];
        }
        case 2:
            // Gives steps of a hundredth with six decimals: 37 becomes "0.370000".
            return std::to_string(Uniform(0, 100) / 100.0);
        default:
            return std::to_string(Uniform(1, 60));
        }
    }

    static void Tick(QAbstractButton* box)
    {
        // Aims near the left edge, where the tick mark is. A layout can make the box wider than
        // its caption, and a click on the empty part does not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Carries out one random event and returns its description for failure messages. The width of
    // each range of kind is the weight of that event: values below 60 open a picture (6 %), 480 to
    // 799 click on a view (32 %), and 985 to 999 calibrate (1.5 %).
    std::string Step()
    {
        std::ostringstream what;
        const int kind = Uniform(0, 999);
        if (kind < 60)
        {
            const bool left = Uniform(0, 1);
            what << (left ? "open left" : "open right");
            QTest::mouseClick(left ? form->OpenLeftBtn : form->OpenRightBtn, Qt::LeftButton);
        }
        else if (kind < 160)
        {
            const int index = Uniform(0, form->ImageLCBox->count() - 1);
            what << "left selector " << index;
            form->ImageLCBox->setCurrentIndex(index);
            // Setting the index in code opens no list, so the close-up handler has to be run by
            // hand, in the same wrapper that CloseUpComboBox uses.
            platform::RunHandler(form->ImageLCBox->OnCloseUp);
        }
        else if (kind < 260)
        {
            const int index = Uniform(0, form->ImageRCBox->count() - 1);
            what << "right selector " << index;
            form->ImageRCBox->setCurrentIndex(index);
            // Qt sends activated only for a choice made by the user, not for setCurrentIndex, and
            // the form listens to this signal.
            emit form->ImageRCBox->activated(index);
        }
        else if (kind < 330)
        {
            QCheckBox* boxes[] = {form->FeaturesCBox, form->CorrespondCBox, form->EpilineCBox};
            QCheckBox* box = boxes[Uniform(0, 2)];
            what << "tick " << box->objectName().toStdString();
            Tick(box);
        }
        else if (kind < 480)
        {
            QLineEdit* edits[] = {form->Quality, form->MinDistance, form->MaxNumPoints,
                                  form->SeparationEdit, form->MatchWindow};
            QLineEdit* edit = edits[Uniform(0, 4)];
            const std::string text = AnyParameterText();
            what << edit->objectName().toStdString() << " := '" << text << "'";
            edit->setText(QString::fromStdString(text));
            // Sent straight to the edit, so the form's event filter sees an entering even if the
            // edit has the focus already or lies on a hidden page. The mouse reason counts as
            // entering there, unlike the window and popup reasons.
            QFocusEvent enter(QEvent::FocusIn, Qt::MouseFocusReason);
            QApplication::sendEvent(edit, &enter);
        }
        else if (kind < 800)
        {
            platform::PictureView* view = Uniform(0, 1) ? form->Image1 : form->Image2;
            // Left is listed twice, so half of the clicks are left ones and a quarter each right
            // and middle.
            const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton,
                                               Qt::MiddleButton};
            const Qt::MouseButton b = buttons[Uniform(0, 3)];
            // Reaches two pixels beyond the view on each side: the columns inside are 0 to width -
            // 1, the draw runs from -2 to width + 1.
            const QPoint p(Uniform(-2, view->width() + 1), Uniform(-2, view->height() + 1));
            what << "click " << b << " on " << view->objectName().toStdString() << " at " << p.x()
                 << "," << p.y();
            QTest::mouseClick(view, b, {}, p);
        }
        else if (kind < 900)
        {
            QRadioButton* radios[] = {form->NCC,           form->SSD,       form->SSDNorm,
                                      form->SAD,           form->SADNormed, form->AutoCalBtn,
                                      form->PatternCalBtn, form->ManCalBtn};
            QRadioButton* radio = radios[Uniform(0, 7)];
            what << "select " << radio->objectName().toStdString();
            // click() works on hidden buttons too, so the method and the mode change whatever page
            // is open.
            radio->click();
        }
        else if (kind < 940)
        {
            QRadioButton* plots[] = {form->TwoViewPRBtn, form->ThreeViewPRBtn, form->EuclidRBtn};
            QRadioButton* plot = plots[Uniform(0, 2)];
            what << "plot " << plot->objectName().toStdString();
            plot->click();
        }
        else if (kind < 960)
        {
            const int page = Uniform(0, 2);
            what << "page " << page;
            form->PageControl1->setCurrentIndex(page);
        }
        else if (kind < 985)
        {
            what << "Matching";
            QTest::mouseClick(form->MatchBtn, Qt::LeftButton);
        }
        else
        {
            what << "Calibrate";
            QTest::mouseClick(form->CalibrateButton, Qt::LeftButton);
        }
        return what.str();
    }

    // Compares the form with what earlier events left behind, then takes over the new log lines
    // and messages, so that each one is checked once. The assertions leave only this function, and
    // the caller has to ask whether one failed.
    void CheckInvariants(const std::string& event, long index)
    {
        SCOPED_TRACE("event " + std::to_string(index) + ": " + event);
        const QTextDocument* log = form->Memo1->document();
        ASSERT_GE(log->blockCount(), logLines.size());
        for (int k = 0; k < logLines.size();
             k += std::max(1, static_cast<int>(logLines.size()) / 8))
            ASSERT_EQ(log->findBlockByNumber(k).text(), logLines[k]) << "log line " << k;
        if (!logLines.isEmpty())
        {
            // The sampling may step over the last known line, so it is compared separately.
            ASSERT_EQ(log->findBlockByNumber(logLines.size() - 1).text(), logLines.last());
        }
        // The starting block is fixed once, before the loop makes logLines grow, so the walk
        // covers just the lines added since the last check.
        for (QTextBlock b = log->findBlockByNumber(logLines.size()); b.isValid(); b = b.next())
        {
            ASSERT_FALSE(HoldsNonNumber(b.text())) << b.text().toStdString();
            logLines.append(b.text());
        }

        const WorkbenchState& s = form->State;
        ASSERT_TRUE(0 <= s.CorrespondenceCount && s.CorrespondenceCount <= s.Capacity);
        for (int count : s.CornerCount)
            ASSERT_TRUE(0 <= count && count <= s.Capacity) << count;
        const QScatterDataArray* items = form->Series1->dataProxy()->array();
        ASSERT_LE(items->size(), 3 * s.Capacity);
        largestChart = std::max(largestChart, static_cast<long>(items->size()));
        for (const QScatterDataItem& item : *items)
        {
            const QVector3D p = item.position();
            ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
        }
        ASSERT_FALSE(HoldsNonNumber(form->Chart1Title->text()));
        // Goes on behind the messages already judged, so an unknown one is reported with the event
        // that raised it.
        for (; messagesSeen < errors.Messages.size(); ++messagesSeen)
            ASSERT_TRUE(KnownMessage(errors.Messages[messagesSeen]))
                << errors.Messages[messagesSeen].toStdString();
    }

    // Declared before the form and therefore destroyed after it, so it still exists while the
    // window is taken down.
    testdata::RecordingErrorBox errors;
    std::mt19937 random;
    std::vector<std::string> pictures;
    std::unique_ptr<TForm1> form;
    QStringList logLines;
    std::size_t messagesSeen = 0;
    long largestChart = 0; // points in the chart at most
};

TEST_F(WorkbenchSoak, RandomEventsOnlyExtendTheLogAndKeepEveryNumberFinite)
{
    const long events = EnvironmentCount("SOAK_WORKBENCH_EVENTS", 3000);
    std::map<std::string, long> kinds;
    for (long i = 0; i < events; ++i)
    {
        const std::string event = Step();
        // Groups by the first word: "left selector 2" counts as "left". "Matching" has no space,
        // so find returns npos and substr keeps the whole text.
        ++kinds[event.substr(0, event.find(' '))];
        CheckInvariants(event, i);
        // A failed ASSERT in CheckInvariants returns only from there; without this test the loop
        // would run on.
        if (HasFatalFailure())
            return;
        // Paint events and queued calls are let through at event 0 and then at each sixteenth one.
        if (i % 16 == 0)
            QApplication::processEvents();
    }
    std::cout << events << " events, " << logLines.size() << " log lines, "
              << errors.Messages.size() << " error boxes, " << kinds["Matching"] << " matchings, "
              << kinds["Calibrate"] << " calibrations, at most " << largestChart
              << " points in the chart\n";
    // A run that hardly logged anything would pass the checks above without having exercised much.
    EXPECT_GT(logLines.size(), 1);
}

} // namespace
} // namespace vistrel
