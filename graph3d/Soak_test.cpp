// SPDX-License-Identifier: BSD-3-Clause
// Random but repeatable event sequences on the real surface control and its properties window:
// keypad keys with and without Ctrl and Alt, the arrows with either button, every check box,
// edit, spin edit, list and button of the properties window (colour dialogs answered at once),
// values changed in the host's arrays (huge, infinite, not a number) with and without Refresh,
// new grid windows, the drawing options and the size of the host. After every event the view
// stays finite and every error box says a known message; after every change of the data or the
// drawing options, and every few events besides, the compiled cells draw a picture of the direct
// drawing, pixel for pixel. SOAK_GRAPH_EVENTS sets the number of events (default 4000),
// SOAK_SEED the seed.
#include "DemoSurface.h"
#include "G3DControl.h"
#include "G3DHelp.h"
#include "GGraph3D.h"
#include "GraphTestHost.h"

#include "platform/FloatChecks.h"
#include "testing/RecordingErrorBox.h"
#include "testing/SoakSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

namespace
{

using graph3d::testing::RecordingHost;
using testdata::EnvironmentCount;

bool KnownMessage(const QString& m)
{
    return m == platform::OverflowMessage || m == platform::InvalidOperationMessage ||
           m == platform::DivisionByZeroMessage ||
           (m.startsWith('\'') && (m.endsWith("' is not a valid integer value") ||
                                   m.endsWith("' is not a valid floating point value")));
}

// Answers with whatever the soak picks when the dialog opens: a colour or a cancel.
class PickingColorDialog : public platform::ColorDialog
{
public:
    explicit PickingColorDialog(std::mt19937& random) : random(random) {}
    std::optional<platform::TColor> Choose(platform::TColor) override
    {
        if (random() % 4 == 0)
            return std::nullopt;
        return static_cast<platform::TColor>(random() & 0xFFFFFFu);
    }

private:
    std::mt19937& random;
};

class GraphSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        random.seed(static_cast<unsigned>(EnvironmentCount("SOAK_SEED", 7)));
        SetWholeGrid();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        graph.grabFramebuffer();
        ASSERT_TRUE(graph.GLReady);
        ASSERT_TRUE(graph.ShowControlPage());
        page = graph.ControlPage;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        for (std::unique_ptr<platform::ColorDialog>* dialog :
             {&page->ColorDialog1, &page->ColorDialog2, &page->ColorDialogX, &page->ColorDialogY,
              &page->ColorDialogZ, &page->ColorDialogBg, &page->ColorDialogFont})
            *dialog = std::make_unique<PickingColorDialog>(random);
    }

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    template <class T> T* AnyOf(const QList<T*>& items)
    {
        return items[Uniform(0, static_cast<int>(items.size()) - 1)];
    }

    void SetWholeGrid()
    {
        graph.SetData(surface.RowPointers.data(), surface.X.data(), Rows, surface.Y.data(),
                      Columns);
    }

    float AnyValue()
    {
        switch (Uniform(0, 9))
        {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return Uniform(0, 1) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();
        case 2:
            return Uniform(0, 1) ? 3e38f : -3e38f;
        case 3:
            return 0;
        default:
            return static_cast<float>(Uniform(-300, 300)) / 100.0f;
        }
    }

    // A grid index on the window's stride lattice, or any index of an empty window.
    int DrawnIndex(int from, int to, int step, int count)
    {
        if (from < 0 || to >= count || from > to || step < 1)
            return Uniform(0, count - 1);
        return from + step * Uniform(0, (to - from) / step);
    }

    std::string AnyText()
    {
        const char* texts[] = {"",    "-",    "abc",  "1e400", "-1e400",    "0",     "-1",
                               "2,5", "0x10", "nan",  "inf",   "1e38",      "-3e38", "99999999999",
                               "5",   "12",   "0.25", "-0.7",  "2147483648"};
        if (Uniform(0, 2) == 0)
            return std::to_string(Uniform(-50, 80));
        return texts[Uniform(0, static_cast<int>(std::size(texts)) - 1)];
    }

    std::string Step()
    {
        std::ostringstream what;
        const int kind = Uniform(0, 999);
        if (kind < 250)
        {
            const Qt::Key keys[] = {Qt::Key_7,     Qt::Key_9,      Qt::Key_4,     Qt::Key_6,
                                    Qt::Key_1,     Qt::Key_3,      Qt::Key_8,     Qt::Key_5,
                                    Qt::Key_2,     Qt::Key_Plus,   Qt::Key_Minus, Qt::Key_Asterisk,
                                    Qt::Key_Slash, Qt::Key_Period, Qt::Key_0,     Qt::Key_A};
            const Qt::Key key = keys[Uniform(0, static_cast<int>(std::size(keys)) - 1)];
            Qt::KeyboardModifiers modifiers = Qt::KeypadModifier;
            if (Uniform(0, 3) == 0)
                modifiers |= Qt::ControlModifier;
            if (Uniform(0, 3) == 0)
                modifiers |= Qt::AltModifier;
            what << "key " << key << " modifiers " << modifiers;
            QTest::keyClick(&host, key, modifiers);
        }
        else if (kind < 350)
        {
            QToolButton* arrow = AnyOf(page->findChildren<QToolButton*>());
            const Qt::MouseButton button = Uniform(0, 1) ? Qt::LeftButton : Qt::RightButton;
            what << "arrow " << arrow->objectName().toStdString() << " button " << button;
            QTest::mouseClick(arrow, button);
        }
        else if (kind < 450)
        {
            QCheckBox* box = AnyOf(page->findChildren<QCheckBox*>());
            what << "tick " << box->objectName().toStdString();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        else if (kind < 550)
        {
            QLineEdit* edit = AnyOf(page->findChildren<QLineEdit*>());
            const std::string text = AnyText();
            what << edit->objectName().toStdString() << " := '" << text << "', Enter";
            edit->setFocus();
            edit->setText(QString::fromStdString(text));
            QTest::keyClick(page, Qt::Key_Return);
        }
        else if (kind < 600)
        {
            QSpinBox* spin = AnyOf(page->findChildren<QSpinBox*>());
            const int value = Uniform(spin->minimum() - 5, spin->maximum() + 5);
            what << spin->objectName().toStdString() << " := " << value;
            spin->setValue(value);
        }
        else if (kind < 640)
        {
            QComboBox* list = Uniform(0, 1) ? page->ColorAxis : page->TickCorner;
            const int index = Uniform(0, list->count() - 1);
            what << list->objectName().toStdString() << " := " << index;
            list->setCurrentIndex(index);
        }
        else if (kind < 690)
        {
            QPushButton* button = AnyOf(page->findChildren<QPushButton*>());
            what << "button " << button->objectName().toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            if (page->HelpForm != nullptr && page->HelpForm->isVisible() && Uniform(0, 1))
                page->HelpForm->hide();
        }
        else if (kind < 710)
        {
            QLabel* labels[] = {page->XLabel, page->YLabel, page->ZLabel};
            QLabel* label = labels[Uniform(0, 2)];
            what << "colour of " << label->objectName().toStdString();
            QTest::mouseClick(label, Qt::LeftButton);
        }
        else if (kind < 820)
        {
            // Mostly a point the current window draws, now and then any point of the grid.
            const bool drawn = Uniform(0, 3) != 0;
            const int i = drawn ? DrawnIndex(graph.XFrom, graph.XTo, graph.XStep, Rows)
                                : Uniform(0, Rows - 1);
            const int j = drawn ? DrawnIndex(graph.YFrom, graph.YTo, graph.YStep, Columns)
                                : Uniform(0, Columns - 1);
            const float value = AnyValue();
            const bool refresh = Uniform(0, 2) != 0;
            what << "value z[" << i << "][" << j << "] := " << value
                 << (refresh ? ", Refresh" : "");
            surface.Rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = value;
            if (refresh)
                graph.Refresh();
        }
        else if (kind < 860)
        {
            if (Uniform(0, 1) == 0)
            {
                what << "whole grid";
                SetWholeGrid();
            }
            else
            {
                int xFrom = Uniform(-3, Rows + 2), xTo = Uniform(-3, Rows + 2);
                int yFrom = Uniform(-3, Columns + 2), yTo = Uniform(-3, Columns + 2);
                if (Uniform(0, 3) != 0) // mostly a window that draws something
                {
                    std::tie(xFrom, xTo) = std::minmax(xFrom, xTo);
                    std::tie(yFrom, yTo) = std::minmax(yFrom, yTo);
                }
                const int xStep = Uniform(-1, 4), yStep = Uniform(-1, 4);
                what << "window " << xFrom << ".." << xTo << " by " << xStep << ", " << yFrom
                     << ".." << yTo << " by " << yStep;
                graph.SetData(surface.RowPointers.data(), surface.X.data(), Rows, surface.Y.data(),
                              Columns, xFrom, xTo, xStep, yFrom, yTo, yStep);
            }
            graph.Refresh();
        }
        else if (kind < 920)
        {
            switch (Uniform(0, 2))
            {
            case 0:
                graph.OutlineEdgesOnce = !graph.OutlineEdgesOnce;
                what << "edges once " << graph.OutlineEdgesOnce;
                break;
            case 1:
                graph.ClipToLimits = !graph.ClipToLimits;
                what << "clip " << graph.ClipToLimits;
                break;
            default:
            {
                // Mostly the default way, whose compiled cells the frames as shown then test.
                const int way = Uniform(0, 9);
                graph.Cells = way < 6   ? CellDrawing::VertexArrays
                              : way < 8 ? CellDrawing::DisplayList
                                        : CellDrawing::Immediate;
                what << "cells " << static_cast<int>(graph.Cells);
            }
            }
            graph.Paint();
        }
        else if (kind < 960)
        {
            const QSize size(Uniform(20, 420), Uniform(20, 420));
            what << "size " << size.width() << "x" << size.height();
            host.resize(size);
            graph.resize(size);
        }
        else
        {
            what << "frame";
            graph.grabFramebuffer();
        }
        return what.str();
    }

    // Whether the direct drawing shows this frame within a few frames: the direct drawing of
    // filled cells now and then comes out otherwise for a frame (Mesa's immediate mode, by a few
    // dozen to a few thousand pixels), while a compiled way gives the same frame every time.
    bool DirectDrawingShows(const QImage& frame)
    {
        const CellDrawing chosen = graph.Cells;
        graph.Cells = CellDrawing::Immediate;
        bool shown = false;
        for (int k = 0; k < 4 && !shown; ++k)
        {
            shown = graph.grabFramebuffer() == frame;
            directRetries += k > 0;
        }
        graph.Cells = chosen;
        return shown;
    }

    // The frame as the chosen way draws it now (from cells compiled earlier, when nothing they
    // show has changed), then every compiled way, against the direct drawing in the state the
    // events left. Lists split filled quadrilaterals on a diagonal of their own.
    void ExpectCompiledCellsDrawTheDirectPicture()
    {
        const CellDrawing chosen = graph.Cells;
        const auto comparable = [&](CellDrawing cells) {
            return cells != CellDrawing::Immediate &&
                   !(cells == CellDrawing::DisplayList && graph.Fill);
        };
        if (comparable(chosen))
        {
            EXPECT_TRUE(DirectDrawingShows(graph.grabFramebuffer()))
                << "as shown, way " << static_cast<int>(chosen) << Where();
            ++shownChecks;
        }
        for (CellDrawing cells : {CellDrawing::DisplayList, CellDrawing::VertexArrays})
            if (comparable(cells))
            {
                graph.Cells = cells;
                EXPECT_TRUE(DirectDrawingShows(graph.grabFramebuffer()))
                    << "way " << static_cast<int>(cells) << Where();
            }
        graph.Cells = chosen;
        ++pictureChecks;
    }

    std::string Where() const
    {
        std::ostringstream text;
        text << ": fill " << graph.Fill << ", edges once " << graph.OutlineEdgesOnce << ", clip "
             << graph.ClipToLimits << ", size " << graph.width() << " x " << graph.height();
        return text.str();
    }

    void CheckInvariants(const std::string& event, long index)
    {
        SCOPED_TRACE("event " + std::to_string(index) + ": " + event);
        ASSERT_TRUE(graph.GLReady);
        for (double v : graph.SavedView())
            ASSERT_TRUE(std::isfinite(v)) << v;
        for (; messagesSeen < errors.Messages.size(); ++messagesSeen)
            ASSERT_TRUE(KnownMessage(errors.Messages[messagesSeen]))
                << errors.Messages[messagesSeen].toStdString();
        // After anything the compiled cells must notice, and now and then after the rest.
        const std::string word = event.substr(0, event.find(' '));
        if (index % 25 == 0 || word == "value" || word == "window" || word == "whole" ||
            word == "edges" || word == "clip" || word == "cells")
            ExpectCompiledCellsDrawTheDirectPicture();
    }

    static constexpr int Rows = 24, Columns = 30;
    testdata::RecordingErrorBox errors;
    std::mt19937 random;
    graph3d::DemoSurface surface = graph3d::MakeDemoSurface(Rows, Columns);
    RecordingHost host;
    TGGraph3D& graph = *host.Graph;
    TGG3DControl* page = nullptr;
    std::size_t messagesSeen = 0;
    int pictureChecks = 0, shownChecks = 0; // all checks, and those of the frame as shown
    int directRetries = 0; // direct frames taken again before they showed the compiled one
};

TEST_F(GraphSoak, RandomEventsKeepTheViewFiniteAndTheCompiledCellsTrue)
{
    const long events = EnvironmentCount("SOAK_GRAPH_EVENTS", 4000);
    std::map<std::string, long> kinds;
    for (long i = 0; i < events; ++i)
    {
        const std::string event = Step();
        ++kinds[event.substr(0, event.find(' '))];
        CheckInvariants(event, i);
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
        if (i % 16 == 0)
            QApplication::processEvents();
    }
    ExpectCompiledCellsDrawTheDirectPicture();
    std::cout << events << " events, " << errors.Messages.size() << " error boxes, " << kinds["key"]
              << " keys, " << kinds["value"] << " value changes, " << pictureChecks
              << " picture checks (" << shownChecks << " of the frame as shown, " << directRetries
              << " direct frames taken again), " << graph.CellBuilds() << " compilations\n";
    EXPECT_GT(graph.CellBuilds(), 1);
}

} // namespace
