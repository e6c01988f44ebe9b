// SPDX-License-Identifier: BSD-3-Clause
// The evaluator window's measuring handlers: the view's mouse, "New Ref", and the Area and
// Distance buttons that relabel the results' panel for their mode.
#include "EvaluatorWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

namespace merivon
{

// The view's events and "New Ref" go to the half of the selected mode.
void TForm1::Image1MouseDown(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    measuring.Press(Mode(), event->button() == Qt::LeftButton, p.x(), p.y());
}

void TForm1::Image1MouseMove(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    measuring.Move(Mode(), p.x(), p.y());
}

void TForm1::Image1MouseUp(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    measuring.Release(Mode(), p.x(), p.y(), Lower(), Upper());
}

void TForm1::NewRefButtonClick()
{
    measuring.NewReference(Mode());
}

void TForm1::AreaButtonClick()
{
    GroupBox2->setTitle("Reference Area");
    GroupBox3->setTitle("Measured Area");
    NumRefPixEdit1->hide();
    NumRefPixLabel1->hide();
    NumRefPixLabel->setText("Pixels");
    NumMeasPixEdit1->hide();
    NumMeasPixLabel1->hide();
    NumMeasPixLabel->setText("Pixels");
    measuring.EnterArea(Lower(), Upper());
}

void TForm1::DistanceButtonClick()
{
    GroupBox2->setTitle("Reference Distance");
    GroupBox3->setTitle("Measured Distance");
    NumRefPixEdit1->show();
    NumRefPixLabel1->show();
    NumRefPixLabel->setText("X Pixels");
    NumMeasPixEdit1->show();
    NumMeasPixLabel1->show();
    NumMeasPixLabel->setText("X Pixels");
    measuring.EnterDistance();
}

} // namespace merivon
