// SPDX-License-Identifier: BSD-3-Clause
#include "PictureView.h"

#include "ErrorBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform
{

PictureView::PictureView(Fit fit, QWidget* parent) : QWidget(parent), fit(fit)
{
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent has to cover the whole widget in
    // each of its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::SetPicture(Picture picture)
{
    canvas.Image = std::move(picture);
    if (fit == Fit::Unscaled)
        setFixedSize(canvas.Image.Width, canvas.Image.Height);
    Refresh();
}

void PictureView::Refresh()
{
    update();
}

QImage PictureView::Wrapped() const
{
    const Picture& p = canvas.Image;
    if (p.Empty())
        return {};
    // Borrows the pixels, 4 bytes each, so the result is valid only while the canvas keeps this
    // pixel buffer.
    return QImage(reinterpret_cast<const uchar*>(p.Pixels.data()), p.Width, p.Height, p.Width * 4,
                  QImage::Format_RGB32);
}

QImage PictureView::ShownImage() const
{
    const QImage image = Wrapped();
    if (image.isNull())
        return {};
    if (fit == Fit::Stretch)
        return image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // A deep copy, so the caller's image does not depend on the canvas's buffer.
    return image.copy();
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage image = Wrapped();
    if (image.isNull())
    {
        painter.fillRect(rect(), palette().window());
        return;
    }
    if (fit == Fit::Stretch)
        painter.drawImage(rect(), image);
    else
    {
        painter.fillRect(rect(), palette().window());
        painter.drawImage(0, 0, image);
    }
}

void PictureView::mousePressEvent(QMouseEvent* event)
{
    // An unset callback is skipped, since calling an empty std::function throws and would bring up
    // an error box.
    if (OnMouseDown)
        RunHandler([&] { OnMouseDown(event); });
}

void PictureView::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        RunHandler([&] { OnMouseMove(event); });
}

void PictureView::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp)
        RunHandler([&] { OnMouseUp(event); });
}

} // namespace platform
