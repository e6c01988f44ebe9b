// SPDX-License-Identifier: BSD-3-Clause
// Random but repeatable event sequences on the real window: presses, moves and releases of every
// button inside and outside the picture, mode switches, presets, level texts and bars, "New Ref"
// and picture loads (tiny, large, broken). After every event the window's state must still obey
// the region rules, the counts must fit the region and every result box must show a number or
// nothing. SOAK_EVENTS sets the number of events (default 100000), SOAK_SEED the seed.
// The mouse events are sent straight to the widgets with the buttons the soak holds; none goes
// through the real pointer, whose moves reach the window some time later, so a run follows from
// its seed alone.
#include "EvaluatorWindow.h"

#include "platform/PlatformError.h"
#include "testing/RecordingErrorBox.h"
#include "testing/SoakSettings.h"
#include "testing/TestData.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace merivon
{
namespace
{

using testdata::EnvironmentCount;

class ListDialog : public platform::OpenFileDialog
{
public:
    std::optional<std::string> Next;
    std::optional<std::string> Choose() override { return Next; }
};

// The grey levels of a small picture, saved as an 8-bit bitmap file.
std::string SavedGreyPicture(const QTemporaryDir& dir, int w, int h, unsigned seed)
{
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.append(qRgb(i, i, i));
    image.setColorTable(ramp);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random() % 256);
    const QString path = dir.filePath(QString("grey_%1x%2.bmp").arg(w).arg(h));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
}

bool KnownMessage(const QString& message)
{
    return message == platform::BitmapNotValidMessage ||
           (message.startsWith('\'') && message.endsWith("' is not a valid integer value"));
}

bool IsMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

// Keeps the window system's mouse events from the view (another program on the same display can
// move the pointer over it) and counts the soak's own, which are never spontaneous.
class SoakOnlyMouse : public QObject
{
public:
    long Heard = 0;
    long Dropped = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!IsMouseEvent(event->type()))
            return false;
        if (event->spontaneous())
        {
            ++Dropped;
            return true;
        }
        ++Heard;
        return false;
    }
};

// A result box is empty or holds one finite number.
bool NumberOrNothing(const QString& text)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// The pixels of the region that lie inside a picture of width x height.
long long AreaInside(const Rect& r, int width, int height)
{
    const long long w = std::max(0, std::min(r.Right, width) - std::max(r.Left, 0));
    const long long h = std::max(0, std::min(r.Bottom, height) - std::max(r.Top, 0));
    return w * h;
}

class EvaluatorSoak : public ::testing::Test
{
protected:
    EvaluatorSoak()
        : form(TitledVariant), random(static_cast<unsigned>(EnvironmentCount("SOAK_SEED", 7)))
    {
        auto d = std::make_unique<ListDialog>();
        dialog = d.get();
        form.PictureDialog = std::move(d);
        form.Image1->installEventFilter(&viewMouse);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        pictures = {SavedGreyPicture(dir, 1, 1, 1),
                    SavedGreyPicture(dir, 5, 3, 2),
                    SavedGreyPicture(dir, 19, 25, 3),
                    SavedGreyPicture(dir, 64, 48, 4),
                    testdata::Samples("grey/coins_384x303.bmp"),
                    testdata::Samples("grey/camera_crop_301x299.bmp")};
        for (const char* bad : {"bgrx_32bit.bmp", "bilevel_1bit.bmp", "colour_palette_8bit.bmp",
                                "empty.bmp", "grey16_4bit.bmp", "huge_claims_100000x100000.bmp",
                                "jpeg_renamed.bmp", "offset_past_eof.bmp", "rle8_compressed.bmp",
                                "topdown_negative_height.bmp", "truncated.bmp"})
            pictures.push_back(testdata::Fixture(std::string("bad/") + bad));
        pictures.push_back(dir.filePath("missing.bmp").toStdString());
    }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    int Width() const { return form.State.PictureBitmap.Width; }
    int Height() const { return form.State.PictureBitmap.Height; }

    // Mostly inside the picture, sometimes just beyond its edges, sometimes far outside.
    QPoint AnyPoint()
    {
        const int w = std::max(Width(), 1), h = std::max(Height(), 1);
        switch (Uniform(0, 9))
        {
        case 0:
            return {Uniform(-300, w + 300), Uniform(-300, h + 300)};
        case 1:
            return {Uniform(-3, 3) + (Uniform(0, 1) ? 0 : w), Uniform(-3, h + 3)};
        case 2:
            return {Uniform(-3, w + 3), Uniform(-3, 3) + (Uniform(0, 1) ? 0 : h)};
        default:
            return {Uniform(0, w - 1), Uniform(0, h - 1)};
        }
    }
    QPoint PointInside()
    {
        return {Uniform(0, std::max(Width(), 1) - 1), Uniform(0, std::max(Height(), 1) - 1)};
    }

    // One mouse event with the buttons held after it; the soak's record of held buttons is the
    // only one, and only this changes it.
    void SendMouse(QWidget* target, QEvent::Type type, QPoint p,
                   Qt::MouseButton button = Qt::NoButton)
    {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
            held.setFlag(button, type == QEvent::MouseButtonPress);
        QMouseEvent event(type, p, target->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        sentToView += target == form.Image1;
    }

    Qt::MouseButton AnyButton()
    {
        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::LeftButton,
                                           Qt::RightButton, Qt::MiddleButton};
        return buttons[Uniform(0, 4)];
    }

    std::string AnyLevelText()
    {
        switch (Uniform(0, 5))
        {
        case 0:
            return std::to_string(Uniform(-100000, 100000));
        case 1:
        {
            const char* garbage[] = {
                "",    " ",  "-",  "+",  "1e3", "12a", "0x1F", "2,5", "999999999999",
                "abc", " 7", "\t", "+0", "-0",  "$10"};
            return garbage[Uniform(0, 14)];
        }
        default:
            return std::to_string(Uniform(0, 255));
        }
    }

    // One random event; returns what it was, for the failure message.
    std::string Step()
    {
        std::ostringstream what;
        const int kind = Uniform(0, 999);
        if (kind < 300)
        {
            const Qt::MouseButton b = AnyButton();
            const QPoint p = PointInside();
            what << "press " << b << " at " << p.x() << "," << p.y();
            SendMouse(form.Image1, QEvent::MouseButtonPress, p, b);
        }
        else if (kind < 620)
        {
            const QPoint p = AnyPoint();
            what << "move to " << p.x() << "," << p.y();
            if (form.State.DrawingRegion && form.AreaButton->isChecked())
                regionFitsPicture = true; // this move drags the region out anew
            SendMouse(form.Image1, QEvent::MouseMove, p);
        }
        else if (kind < 900)
        {
            const Qt::MouseButton b = held != Qt::NoButton && Uniform(0, 3) > 0
                                          ? (held & Qt::LeftButton    ? Qt::LeftButton
                                             : held & Qt::RightButton ? Qt::RightButton
                                                                      : Qt::MiddleButton)
                                          : AnyButton();
            const QPoint p = AnyPoint();
            what << "release " << b << " at " << p.x() << "," << p.y();
            SendMouse(form.Image1, QEvent::MouseButtonRelease, p, b);
            released = marked = true;
        }
        else if (kind < 905)
        {
            // A press beside a picture smaller than the scroll box reaches the box, not the view.
            const QPoint p(Uniform(0, form.ScrollBox1->viewport()->width() - 1),
                           Uniform(0, form.ScrollBox1->viewport()->height() - 1));
            const Qt::MouseButton b = AnyButton();
            what << "click beside the view at " << p.x() << "," << p.y();
            SendMouse(form.ScrollBox1->viewport(), QEvent::MouseButtonPress, p, b);
            SendMouse(form.ScrollBox1->viewport(), QEvent::MouseButtonRelease, p, b);
        }
        else if (kind < 925)
        {
            QRadioButton* mode = Uniform(0, 1) ? form.AreaButton : form.DistanceButton;
            what << "mode " << mode->objectName().toStdString();
            marked = mode == form.AreaButton && !mode->isChecked() && form.State.NumRefPix > 0;
            mode->click();
        }
        else if (kind < 945)
        {
            QRadioButton* presets[] = {form.White, form.Black, form.User};
            QRadioButton* preset = presets[Uniform(0, 2)];
            what << "preset " << preset->objectName().toStdString();
            marked = preset->isEnabled() && !preset->isChecked();
            preset->click();
        }
        else if (kind < 970)
        {
            QLineEdit* edit = Uniform(0, 1) ? form.Edit1 : form.Edit2;
            const std::string text = AnyLevelText();
            what << edit->objectName().toStdString() << " := '" << text << "'";
            marked = edit->isEnabled() && edit->text().toStdString() != text;
            if (edit->isEnabled())
                edit->setText(QString::fromStdString(text));
        }
        else if (kind < 985)
        {
            QScrollBar* bar = Uniform(0, 1) ? form.Up_lev : form.Down_lev;
            const int value = Uniform(-10, 265);
            what << bar->objectName().toStdString() << " to " << value;
            marked = bar->isEnabled() && bar->value() != std::clamp(value, 0, 255);
            if (bar->isEnabled())
                bar->setValue(value);
        }
        else if (kind < 997)
        {
            what << "New Ref";
            form.NewRefButton->click();
        }
        else
        {
            // Loads are rare: the large picture alone takes milliseconds to read and draw.
            const int pick = Uniform(0, static_cast<int>(pictures.size()) + 1);
            if (pick == static_cast<int>(pictures.size()))
                dialog->Next = testdata::Samples("grey/camera_x4_2048x2048.bmp");
            else if (pick > static_cast<int>(pictures.size()))
                dialog->Next.reset();
            else
                dialog->Next = pictures[static_cast<std::size_t>(pick)];
            what << "load " << dialog->Next.value_or("(cancelled)");
            const QSize before(Width(), Height());
            form.Button1->click();
            if (QSize(Width(), Height()) != before && !Inside(form.State.Region))
                regionFitsPicture = false;
        }
        return what.str();
    }

    // Within the picture, allowing the one row above it that moving a full-height region
    // passes through.
    bool Inside(const Rect& r) const
    {
        return 0 <= r.Left && -1 <= r.Top && r.Right <= Width() && r.Bottom <= Height();
    }

    void CheckInvariants(const std::string& event, long index)
    {
        const EvaluatorState& s = form.State;
        SCOPED_TRACE("event " + std::to_string(index) + ": " + event);
        ASSERT_EQ(viewMouse.Heard, sentToView) << "the view missed a mouse event the soak sent";
        // A region dragged out on the present picture stays inside it; one left over from a
        // larger picture may lie outside until the next drag-out moves it.
        if (regionFitsPicture)
        {
            ASSERT_TRUE(Inside(s.Region))
                << s.Region.Left << "," << s.Region.Top << "," << s.Region.Right << ","
                << s.Region.Bottom << " in " << Width() << "x" << Height();
        }
        ASSERT_GE(s.NumMeasPix, 0);
        ASSERT_EQ(s.NumMeasPix, std::floor(s.NumMeasPix));
        // The count belongs to the region of the last marking: check it right after one.
        if (marked && form.AreaButton->isChecked() && !s.DrawingRegion && !s.AdjustingRegion &&
            errors.Messages.size() == messagesSeen)
        {
            ASSERT_LE(s.NumMeasPix, AreaInside(s.Region, Width(), Height()));
        }
        ASSERT_GE(s.NumRefPix, 0);
        ASSERT_LE(s.NumRefPix, largestArea);
        ASSERT_TRUE(std::isfinite(s.Ratio) && s.Ratio >= 0) << s.Ratio;
        ASSERT_TRUE(std::isfinite(s.MeasDist) && s.MeasDist >= 0);
        ASSERT_TRUE(std::isfinite(s.RefDist) && s.RefDist >= 0);
        if (released && form.AreaButton->isChecked())
        {
            ASSERT_FALSE(s.DrawingRegion || s.AdjustingRegion);
        }
        for (QLineEdit* box : {form.NumRefPixEdit, form.NumRefPixEdit1, form.NumMeasPixEdit,
                               form.NumMeasPixEdit1, form.RatioEdit})
            ASSERT_TRUE(NumberOrNothing(box->text()))
                << box->objectName().toStdString() << ": " << box->text().toStdString();
        for (QScrollBar* bar : {form.Up_lev, form.Down_lev})
            ASSERT_TRUE(0 <= bar->value() && bar->value() <= 255);
        ASSERT_EQ(form.Image1->Canvas().Image.Width, Width());
        ASSERT_EQ(form.Image1->Canvas().Image.Height, Height());
        for (; messagesSeen < errors.Messages.size(); ++messagesSeen)
            ASSERT_TRUE(KnownMessage(errors.Messages[messagesSeen]))
                << errors.Messages[messagesSeen].toStdString();
    }

    SoakOnlyMouse viewMouse;
    testdata::RecordingErrorBox errors;
    QTemporaryDir dir;
    TForm1 form;
    ListDialog* dialog = nullptr;
    std::mt19937 random;
    std::vector<std::string> pictures;
    Qt::MouseButtons held = Qt::NoButton;
    long sentToView = 0;
    bool released = false;
    bool marked = false; // the event ran the marking
    bool regionFitsPicture = true;
    long long largestArea = 2048LL * 2048;
    std::size_t messagesSeen = 0;
};

TEST_F(EvaluatorSoak, RandomEventsKeepTheRegionCountsAndBoxesValid)
{
    const long events = EnvironmentCount("SOAK_EVENTS", 100000);
    dialog->Next = testdata::Samples("grey/coins_384x303.bmp");
    form.Button1->click();
    ASSERT_EQ(Width(), 384);
    long loads = 0, errorsBefore = 0;
    for (long i = 0; i < events; ++i)
    {
        released = marked = false;
        const std::string event = Step();
        loads += event.rfind("load", 0) == 0;
        CheckInvariants(event, i);
        if (HasFatalFailure())
            return;
        // Let the window paint now and then, as it would between a user's events.
        if (i % 64 == 0)
            QApplication::processEvents();
    }
    errorsBefore = static_cast<long>(errors.Messages.size());
    std::cout << events << " events, " << loads << " picture loads, " << errorsBefore
              << " error boxes, " << viewMouse.Dropped
              << " mouse events from the window system kept from the view\n";
    EXPECT_GT(loads, 0);
}

} // namespace
} // namespace merivon
