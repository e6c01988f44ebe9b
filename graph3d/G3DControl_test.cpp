// SPDX-License-Identifier: BSD-3-Clause
#include "G3DControl.h"
#include "G3DHelp.h"
#include "GGraph3D.h"
#include "GraphTestHost.h"

#include "testing/RecordingErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVector3D>

#include <algorithm>
#include <optional>
#include <vector>

using namespace graph3d;
using graph3d::testing::ExpectNear;
using graph3d::testing::Matrix;
using graph3d::testing::RecordingHost;
using graph3d::testing::RowGrid;

namespace
{

class AnsweringColorDialog : public platform::ColorDialog
{
public:
    explicit AnsweringColorDialog(std::optional<platform::TColor> answer) : answer(answer) {}
    std::optional<platform::TColor> Choose(platform::TColor) override { return answer; }

private:
    std::optional<platform::TColor> answer;
};

class ControlPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.SetInto(graph);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        graph.grabFramebuffer();
        ASSERT_TRUE(graph.ShowControlPage());
        ASSERT_NE(graph.ControlPage, nullptr);
        page = graph.ControlPage;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    }
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Ten rows (x 0..9, z = row), four columns.
    RowGrid grid{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4};
    RecordingHost host;
    TGGraph3D& graph = *host.Graph;
    TGG3DControl* page = nullptr;
};

} // namespace

TEST_F(ControlPageTest, OpensBesideTheHostNamedAfterTheGraphShowingItsValues)
{
    EXPECT_EQ(page->windowTitle(), "3D Graph properties");
    EXPECT_EQ(page->Graph, &graph);
    EXPECT_EQ(page->size(), QSize(189, 436));
    EXPECT_EQ(page->XT->text(), "9");
    EXPECT_EQ(page->YT->text(), "3");
    EXPECT_EQ(page->ZMax->text(), "9.00");
    EXPECT_EQ(page->SizeEdit1->value(), 100);
    EXPECT_EQ(page->TickCorner->currentText(), "Corner 110");
    EXPECT_EQ(page->TickCorner->count(), 9);
    EXPECT_EQ(page->TickCorner->itemText(8), "No Ticks");
    EXPECT_EQ(page->ColorAxis->currentText(), "Z");
    EXPECT_EQ(page->XMinC->toolTip(), "Fix XMin value");
    EXPECT_EQ(page->XLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(page->pos().x(), host.frameGeometry().right() + 1);

    // Already visible: neither moved nor touched.
    page->move(5, 5);
    EXPECT_TRUE(graph.ShowControlPage());
    EXPECT_EQ(page->pos(), QPoint(5, 5));
}

TEST_F(ControlPageTest, EditsReachTheGraphClampedAndComeBackAsTheGraphHoldsThem)
{
    page->XF->setText("50");
    page->XS->setText("2");
    page->SizeEdit1->setValue(250); // writes back at once
    EXPECT_EQ(graph.XFrom, 9);
    EXPECT_EQ(graph.XStep, 2);
    EXPECT_FLOAT_EQ(graph.Zoom, 2.5f);
    EXPECT_EQ(page->XF->text(), "9");
    EXPECT_FALSE(page->Updating);

    page->TickCorner->setCurrentIndex(8);
    EXPECT_EQ(graph.TickCorner, GCornerNone);
    page->TickCorner->setCurrentIndex(0);
    EXPECT_EQ(graph.TickCorner, GCorner000);
    page->ColorAxis->setCurrentIndex(0);
    EXPECT_EQ(graph.ColorAxis, GXAxis);
    page->ColorRepeats->setValue(3);
    EXPECT_EQ(graph.ColorRepeats, 3);

    graph.Zoom = 0.996f;
    graph.Refresh();
    EXPECT_EQ(page->SizeEdit1->value(), 100);
}

TEST_F(ControlPageTest, LimitConfirmedWithEnterBecomesFixed)
{
    Type(page->XMax, "12");
    QTest::keyClick(page->XMax, Qt::Key_Return);
    EXPECT_TRUE(page->XMaxC->isChecked());
    EXPECT_TRUE(graph.FixXMax);
    EXPECT_FLOAT_EQ(graph.XMaxValue, 12);
    EXPECT_FLOAT_EQ(graph.XAxisEnd, 12); // recomputed by the repaint
    EXPECT_EQ(page->XMax->text(), "12.00");
}

TEST_F(ControlPageTest, BadNumberIsReportedAndTheWindowKeepsAnswering)
{
    testdata::RecordingErrorBox box;
    page->XF->setText("3");
    page->XS->setText("abc");
    page->YS->setText("2");
    QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
    ASSERT_EQ(box.Messages.size(), 1u);
    EXPECT_EQ(box.Messages[0], "'abc' is not a valid integer value");
    EXPECT_EQ(graph.XFrom, 3); // read before the failure
    EXPECT_EQ(graph.YStep, 1); // after it: untouched
    EXPECT_FALSE(page->Updating);

    page->XS->setText("1");
    QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
    EXPECT_EQ(graph.YStep, 2);

    page->XMinC->setChecked(true);
    page->XMin->setText("1e60"); // beyond single precision
    QTest::mouseClick(page->RefreshButton, Qt::LeftButton);
    ASSERT_EQ(box.Messages.size(), 2u);
    EXPECT_EQ(box.Messages[1], "Floating point overflow");
    EXPECT_TRUE(std::isfinite(graph.XMinValue));
}

TEST_F(ControlPageTest, ColourDialogsStoreOnOkAndAlwaysWriteBack)
{
    page->ColorDialog1 = std::make_unique<AnsweringColorDialog>(std::nullopt);
    page->XS->setText("3");
    QTest::mouseClick(page->ColorButton, Qt::LeftButton);
    EXPECT_EQ(graph.DataColor1, 0xFF00FFu); // cancelled: colour kept
    EXPECT_EQ(graph.XStep, 3);              // the other controls still copied

    page->ColorDialog2 = std::make_unique<AnsweringColorDialog>(0x123456u);
    QTest::mouseClick(page->Color2Button, Qt::LeftButton);
    EXPECT_EQ(graph.GetDataColor2(), 0x123456u);

    page->ColorDialogY = std::make_unique<AnsweringColorDialog>(0x00AA00u);
    QTest::mouseClick(page->YLabel, Qt::LeftButton);
    EXPECT_EQ(graph.YAxisColor, 0x00AA00u);
    EXPECT_EQ(page->YLabel->palette().color(QPalette::WindowText), QColor(0, 0xAA, 0));

    page->ColorDialogBg = std::make_unique<AnsweringColorDialog>(0x202020u);
    QTest::mouseClick(page->BgColor, Qt::LeftButton);
    EXPECT_EQ(graph.BgColor, 0x202020u);
    page->ColorDialogFont = std::make_unique<AnsweringColorDialog>(0x0000FFu);
    QTest::mouseClick(page->TextColor, Qt::LeftButton);
    EXPECT_EQ(graph.TextColor, 0x0000FFu);
}

TEST_F(ControlPageTest, ArrowButtonsTurnByTenOrWithTheRightButtonByOne)
{
    const QMatrix4x4 base = Matrix(graph.SavedView());
    QTest::mousePress(page->BitBtn1, Qt::RightButton);
    QTest::mouseRelease(page->BitBtn1, Qt::RightButton);
    QMatrix4x4 expected = base;
    expected.rotate(1, 0, 0, 1);
    ExpectNear(Matrix(graph.SavedView()), expected);

    QTest::mouseClick(page->BitBtn5, Qt::LeftButton); // -10 about data Y
    expected.rotate(-10, 1, 0, 0);
    ExpectNear(Matrix(graph.SavedView()), expected);

    QTest::mouseClick(page->BitBtn12, Qt::LeftButton); // +0.1 along data Z
    expected.translate(0, 0.1f, 0);
    ExpectNear(Matrix(graph.SavedView()), expected);

    graph.Zoom = 3;
    QTest::mouseClick(page->Reset, Qt::LeftButton);
    EXPECT_FLOAT_EQ(graph.Zoom, 1);
    ExpectNear(Matrix(graph.SavedView()), base);
}

// Presses as the window system delivers them: the second press of a quick pair arrives as a
// double click.
TEST_F(ControlPageTest, EveryPressOfAQuickPairOnAnArrowCounts)
{
    struct Case
    {
        QToolButton* TGG3DControl::*Arrow;
        Qt::MouseButton Button;
        double Degrees; // per press or click
        QVector3D Axis; // in the saved view's frame
    };
    const Case cases[] = {
        {&TGG3DControl::BitBtn1, Qt::RightButton, 1, {0, 0, 1}},
        {&TGG3DControl::BitBtn6, Qt::RightButton, -1, {0, 1, 0}},
        {&TGG3DControl::BitBtn1, Qt::LeftButton, 10, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "button " << c.Button << ", " << c.Degrees);
        QToolButton* arrow = page->*c.Arrow;
        const QPoint at = arrow->mapTo(page, arrow->rect().center());
        QMatrix4x4 expected = Matrix(graph.SavedView());
        for (int pair = 0; pair < 5; ++pair)
        {
            QTest::mouseDClick(page->windowHandle(), c.Button, {}, at);
            expected.rotate(static_cast<float>(2 * c.Degrees), c.Axis);
        }
        ExpectNear(Matrix(graph.SavedView()), expected);
    }
}

TEST_F(ControlPageTest, ControlsStandInRowsFromTopToBottomInsideTheWindow)
{
    const std::vector<std::vector<QWidget*>> rows = {
        {page->TextColor, page->BgColor},
        {page->ShowData, page->ShowAxes},
        {page->TickCorner, page->FillBox},
        {page->ColorButton, page->Color2Button},
        {page->ColorAxis, page->ColorRepeats},
        {page->Label1, page->Label8, page->Label11},
        {page->XLabel, page->BitBtn1, page->BitBtn4, page->InvXBox, page->BitBtn7, page->BitBtn10},
        {page->YLabel, page->BitBtn2, page->BitBtn5, page->InvYBox, page->BitBtn8, page->BitBtn11},
        {page->ZLabel, page->BitBtn3, page->BitBtn6, page->InvZBox, page->BitBtn9, page->BitBtn12},
        {page->Label4, page->Label5, page->Label6},
        {page->Label3, page->XF, page->XS, page->XT},
        {page->Label7, page->YF, page->YS, page->YT},
        {page->XMinC, page->XMin, page->XMaxC, page->XMax},
        {page->YMinC, page->YMin, page->YMaxC, page->YMax},
        {page->ZMinC, page->ZMin, page->ZMaxC, page->ZMax},
        {page->Label2, page->SizeEdit1},
        {page->RefreshButton, page->Reset, page->HideButton},
        {page->CutPeriphery},
    };
    EXPECT_EQ(page->size(), QSize(189, 436));
    int rowTop = 0;
    for (const auto& row : rows)
    {
        int left = 0, rowBottom = rowTop;
        for (const QWidget* w : row)
        {
            SCOPED_TRACE(w->objectName().toStdString());
            const QRect g = w->geometry();
            EXPECT_TRUE(w->isVisibleTo(page));
            EXPECT_GE(g.top(), rowTop) << "overlaps the row above";
            EXPECT_GE(g.left(), left) << "overlaps its left neighbour";
            EXPECT_TRUE(page->rect().contains(g)) << "outside the window";
            left = g.left() + g.width();
            rowBottom = std::max(rowBottom, g.top() + g.height());
        }
        rowTop = rowBottom;
    }
}

TEST_F(ControlPageTest, KeypadOnACheckBoxActsOnTheGraph)
{
    page->InvXBox->setFocus();
    QTest::keyClick(page->InvXBox, Qt::Key_8, Qt::KeypadModifier);
    EXPECT_TRUE(graph.InvertX);
    EXPECT_TRUE(page->InvXBox->isChecked());
    QTest::keyClick(page->InvXBox, Qt::Key_Up, Qt::NoModifier); // navigation codes do not count
    EXPECT_TRUE(graph.InvertX);
    QTest::keyClick(page->InvXBox, Qt::Key_Slash, Qt::KeypadModifier);
    EXPECT_FALSE(graph.Fill);
    EXPECT_FALSE(page->FillBox->isChecked());

    Type(page->XF, "4"); // in an edit the keypad types
    QTest::keyClick(page->XF, Qt::Key_8, Qt::KeypadModifier);
    EXPECT_TRUE(graph.InvertX);
    EXPECT_EQ(page->XF->text(), "48");
}

TEST_F(ControlPageTest, HelpWindowOpensAndClosesAndTheHostsHideHidesThePage)
{
    QTest::mouseClick(page->HideButton, Qt::LeftButton);
    ASSERT_NE(page->HelpForm, nullptr);
    EXPECT_TRUE(page->HelpForm->isVisible());
    EXPECT_EQ(page->HelpForm->windowTitle(), "3D Graph Help");
    EXPECT_TRUE(page->HelpForm->Memo1->toPlainText().contains(
        "Invert:     X - <8>             Y - <5>             Z - <2>"));
    EXPECT_TRUE(
        page->HelpForm->Memo1->toPlainText().contains("Reset: <*>,  Fill: </>, TickCorner <.>"));
    QTest::mouseClick(page->HelpForm->OKButton, Qt::LeftButton);
    EXPECT_FALSE(page->HelpForm->isVisible());

    host.hide();
    EXPECT_FALSE(page->isVisible());
}

TEST_F(ControlPageTest, EnterAndDoubleClickOpenTheHiddenPageAgain)
{
    page->hide();
    QTest::keyClick(&host, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(page->isVisible());
    page->hide();
    graph.ListenMouse = false;
    QTest::mouseDClick(&graph, Qt::LeftButton);
    EXPECT_FALSE(page->isVisible());
    graph.ListenMouse = true;
    QTest::mouseDClick(&graph, Qt::LeftButton);
    EXPECT_TRUE(page->isVisible());
}
