// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "../Canvas.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace platform
{

// Shows the picture of its canvas, either stretched over the whole widget or unscaled at the
// top-left (then the widget takes the picture's size). Mouse events are passed on as widget
// positions; the window maps them where it needs picture positions.
class PictureView : public QWidget
{
    Q_OBJECT
public:
    enum class Fit
    {
        Stretch,
        Unscaled,
    };

    explicit PictureView(Fit fit, QWidget* parent = nullptr);

    platform::Canvas& Canvas() { return canvas; }
    const platform::Canvas& Canvas() const { return canvas; }
    // Replaces the picture (drawing settings stay) and repaints.
    void SetPicture(Picture picture);
    // Repaints after drawing on the canvas.
    void Refresh();
    // The picture as shown (stretched or not), for tests and screenshots.
    QImage ShownImage() const;

    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseMove;
    std::function<void(QMouseEvent*)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage Wrapped() const;

    Fit fit;
    platform::Canvas canvas;
};

} // namespace platform
