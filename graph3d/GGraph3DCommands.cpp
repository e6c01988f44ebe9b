// SPDX-License-Identifier: BSD-3-Clause
// TGGraph3D's view commands (rotate, shift, reset, the keypad's commands) and its part in the
// host window: the keys it chains into, the double click and the properties window.
#include "GGraph3D.h"

#include "G3DControl.h"
#include "PropertyValues.h"

#include "platform/qt/ErrorBox.h"
#include "platform/qt/VirtualKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <GL/gl.h>

using namespace graph3d;

void TGGraph3D::ChangeSavedView(const std::function<void()>& change)
{
    if (!GLReady || context() == nullptr)
        return;
    makeCurrent();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    change();
    glGetDoublev(GL_MODELVIEW_MATRIX, savedView.data());
    glPushMatrix();
    doneCurrent();
    Paint();
}

void TGGraph3D::Rotate(double angle, double x, double y, double z)
{
    ChangeSavedView(
        [&]
        {
            glRotated(angle, y, z, x);
            hasSavedView = true;
        });
}

void TGGraph3D::Shift(double dx, double dy, double dz)
{
    ChangeSavedView(
        [&]
        {
            glTranslated(dy, dz, dx);
            hasSavedView = true;
        });
}

void TGGraph3D::Reset()
{
    ChangeSavedView(
        [&]
        {
            const QSize client = ClientSize();
            ViewWidth = client.width();
            ViewHeight = client.height();
            ReSizeGLScene();
            hasSavedView = false;
        });
}

void TGGraph3D::Refresh()
{
    cellsFor.reset(); // the host may have changed its arrays in place
    Paint();
    if (ControlPage != nullptr && ControlPage->isVisible())
        ControlPage->ControlUpdate();
}

void TGGraph3D::Execute(const KeyCommand& c)
{
    switch (c.Action)
    {
    case ViewAction::None:
        return;
    case ViewAction::Rotate:
        Rotate(c.Amount, c.X, c.Y, c.Z);
        return;
    case ViewAction::Shift:
        Shift(c.Amount * c.X, c.Amount * c.Y, c.Amount * c.Z);
        return;
    case ViewAction::ToggleInvertX:
        InvertX = !InvertX;
        break;
    case ViewAction::ToggleInvertY:
        InvertY = !InvertY;
        break;
    case ViewAction::ToggleInvertZ:
        InvertZ = !InvertZ;
        break;
    case ViewAction::NextTickCorner:
        TickCorner =
            TickCorner == GCornerNone ? GCorner000 : static_cast<GGraphCorner>(TickCorner + 1);
        break;
    case ViewAction::ShowControlPage:
        ShowControlPage();
        return;
    case ViewAction::ResetView:
        Zoom = 1;
        Reset();
        return;
    case ViewAction::ZoomBy:
        Zoom = static_cast<float>(Zoom + c.Amount);
        break;
    case ViewAction::ToggleFill:
        Fill = !Fill;
        break;
    }
    Refresh();
}

// ---- Host window and mouse ----------------------------------------------------------------------

bool TGGraph3D::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hostWatched)
    {
        if (event->type() == QEvent::KeyPress)
            platform::RunHandler([&] { GGraph3DKeyDown(static_cast<QKeyEvent*>(event)); });
        else if (event->type() == QEvent::Hide)
            platform::RunHandler([&] { GGraph3DHide(); });
    }
    return false; // the host's own handlers get every event afterwards
}

void TGGraph3D::GGraph3DKeyDown(QKeyEvent* event)
{
    if (!ListenKeyb)
        return;
    const auto modifiers = event->modifiers();
    Execute(KeypadCommand(platform::VirtualKeyFromQt(event->key(), modifiers),
                          modifiers.testFlag(Qt::AltModifier),
                          modifiers.testFlag(Qt::ControlModifier), KeySet::GraphKeys));
}

void TGGraph3D::mouseDoubleClickEvent(QMouseEvent*)
{
    platform::RunHandler([this] { GGraph3DDblClick(); });
}

void TGGraph3D::GGraph3DDblClick()
{
    if (ListenMouse)
        ShowControlPage();
}

void TGGraph3D::GGraph3DHide()
{
    if (ControlPageCreated && ControlPage != nullptr)
        ControlPage->hide();
}

bool TGGraph3D::ShowControlPage()
{
    if (!ControlPageCreated)
    {
        ControlPageCreated = true;
        if (!platform::RunHandler([this] { ControlPage = new TGG3DControl(this); }))
            return false;
        QCoreApplication::processEvents();
        if (ControlPage != nullptr)
        {
            ControlPage->Graph = this;
            ControlPage->setWindowTitle(Caption + QStringLiteral(" properties"));
        }
    }
    if (ControlPage != nullptr && !ControlPage->isVisible())
    {
        if (HostForm != nullptr)
        {
            const QRect form = HostForm->frameGeometry();
            const QScreen* screen = HostForm->screen();
            const QPoint graphOffset = mapTo(HostForm, QPoint(0, 0));
            const PagePosition at =
                ControlPagePosition({form.left(), form.top(), form.width(), graphOffset.y(),
                                     height(), ControlPage->width(), ControlPage->height(),
                                     screen != nullptr ? screen->geometry().width() : 0});
            ControlPage->move(at.Left, at.Top);
        }
        ControlPage->show();
    }
    return true;
}
