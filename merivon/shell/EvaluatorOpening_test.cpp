// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window as it opens, and the enabled states of its level controls.
#include "EvaluatorFixture.h"

#include <QChartView>
#include <QScrollArea>

namespace merivon
{
namespace
{

// --- The window as it opens --------------------------------------------------------------------

TEST_F(Evaluator, OpensWithEveryControlNamedCaptionedAndInItsStartingState)
{
    EXPECT_EQ(form.windowTitle(), "Merivon");
    EXPECT_EQ(form.size(), QSize(801, 608));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.ScrollBox1->size(), QSize(659, 498));
    EXPECT_EQ(form.Chart1->size(), QSize(278, 104));
    const char* names[] = {
        "ScrollBox1",     "Image1",         "Panel1",         "Panel2",          "Button1",
        "AreaButton",     "DistanceButton", "GroupBox2",      "NewRefButton",    "NumRefPixEdit",
        "NumRefPixEdit1", "GroupBox3",      "NumMeasPixEdit", "NumMeasPixEdit1", "RatioEdit",
        "Down_lev",       "Up_lev",         "Edit2",          "Edit1",           "GroupBox1",
        "White",          "Black",          "User",           "Label1",          "Label2",
        "Label3",         "Chart1",         "Splitter1",      "Splitter2"};
    for (const char* name : names)
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;

    EXPECT_EQ(form.Button1->text(), "Open Picture");
    EXPECT_EQ(form.AreaButton->text(), "Area");
    EXPECT_TRUE(form.AreaButton->isChecked());
    EXPECT_EQ(form.DistanceButton->text(), "Distance");
    EXPECT_FALSE(form.DistanceButton->isChecked());
    EXPECT_EQ(form.GroupBox2->title(), "Reference Area");
    EXPECT_TRUE(form.GroupBox2->font().bold());
    EXPECT_EQ(form.GroupBox3->title(), "Measured Area");
    EXPECT_EQ(form.GroupBox1->title(), "Level Selector");
    EXPECT_EQ(form.GroupBox1->toolTip(), "Select Level to be measured");
    EXPECT_EQ(form.NewRefButton->text(), "New Ref");
    EXPECT_EQ(form.NewRefButton->toolTip(), "Click to save reference area");
    EXPECT_FALSE(form.NewRefButton->isEnabled());
    EXPECT_EQ(form.RatioEdit->toolTip(), "Result in % of reference area");
    EXPECT_EQ(form.RatioEdit->font().pixelSize(), 21);
    EXPECT_EQ(form.NumRefPixLabel->text(), "Pixels");
    EXPECT_EQ(form.NumRefPixLabel->buddy(), form.NumRefPixEdit);
    EXPECT_EQ(form.NumRefPixLabel1->text(), "Y pixels");
    EXPECT_EQ(form.NumMeasPixLabel->text(), "Pixels");
    EXPECT_EQ(form.NumMeasPixLabel1->text(), "Y Pixels");
    EXPECT_EQ(form.RatioLabel->text(), "%");
    EXPECT_TRUE(form.NumRefPixEdit->isVisible());
    EXPECT_FALSE(form.NumRefPixEdit1->isVisible());
    EXPECT_FALSE(form.NumMeasPixEdit1->isVisible());
    for (QLineEdit* e : {form.NumRefPixEdit, form.NumMeasPixEdit, form.RatioEdit})
    {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_TRUE(e->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(form.Label1->text(), "White");
    EXPECT_EQ(form.Label1->buddy(), form.White);
    EXPECT_EQ(form.Label2->text(), "Black");
    EXPECT_EQ(form.Label3->text(), "User");
    EXPECT_TRUE(form.Black->isChecked());

    for (QScrollBar* s : {form.Down_lev, form.Up_lev})
    {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 255);
        EXPECT_EQ(s->pageStep(), 10);
        EXPECT_EQ(s->singleStep(), 1);
    }
    EXPECT_EQ(form.Down_lev->value(), 0);
    EXPECT_EQ(form.Down_lev->toolTip(), "Lower Level");
    EXPECT_EQ(form.Up_lev->value(), 150);
    EXPECT_EQ(form.Up_lev->toolTip(), "Upper Level");
    EXPECT_EQ(form.Edit2->text(), "0");
    EXPECT_EQ(form.Edit2->toolTip(), "Lower Level");
    EXPECT_EQ(form.Edit1->text(), "150");
    EXPECT_EQ(form.Edit1->toolTip(), "Upper Level");

    EXPECT_FALSE(form.Image1->isEnabled());
    EXPECT_EQ(form.Image1->parentWidget()->parentWidget(), form.ScrollBox1->viewport());
    EXPECT_EQ(form.Image1->pos(), QPoint(2, 2));
    EXPECT_EQ(form.State.Region, Rect{});
    EXPECT_FALSE(form.State.RegionShown);
}

// The enabled states of the seven level controls, in the order Down_lev, Up_lev, Edit2, Edit1,
// presets, as each moment leaves them.
LevelControlsEnabled Enabled(const TForm1& f)
{
    const bool presets = f.White->isEnabled();
    EXPECT_EQ(f.Black->isEnabled(), presets);
    EXPECT_EQ(f.User->isEnabled(), presets);
    return {f.Down_lev->isEnabled(), f.Up_lev->isEnabled(), f.Edit2->isEnabled(),
            f.Edit1->isEnabled(), presets};
}

TEST_F(Evaluator, LevelControlsFollowTheEnabledTable)
{
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, true, false, false, false}));
    Load(GreyPicture(100, 100, [](int, int) { return 0; }));
    Drag(10, 10, 40, 40);
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, true, false, true, true}));
    EXPECT_TRUE(form.NewRefButton->isEnabled());
    form.User->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, true, true, true, true}));
    form.DistanceButton->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, false, false, false, false}));
    form.AreaButton->click(); // the Black row, whichever preset is selected
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{false, true, false, true, true}));
    EXPECT_TRUE(form.User->isChecked());
    form.White->click();
    EXPECT_EQ(Enabled(form), (LevelControlsEnabled{true, false, true, false, true}));
}

} // namespace
} // namespace merivon
