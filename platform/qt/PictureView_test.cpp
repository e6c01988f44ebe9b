// SPDX-License-Identifier: BSD-3-Clause
#include "PictureView.h"

#include "testing/RecordingErrorBox.h"

#include "platform/PlatformError.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

using platform::PictureView;

TEST(PictureView, StretchedViewShowsThePictureOverItsSize)
{
    PictureView view(PictureView::Fit::Stretch);
    view.resize(320, 240);
    platform::Picture p(640, 480, platform::clWhite);
    // Paints the left half red: columns 0 to 319 of 640.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            p.At(x, y) = platform::PixelFromColor(platform::clRed);
    view.SetPicture(p);
    view.show();
    const QImage shown = view.ShownImage();
    EXPECT_EQ(shown.size(), QSize(320, 240));
    // The view is half the picture's size, so its x = 10 shows column 20 or so, which is red, and
    // x = 300 lies near column 600, which is white.
    EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(300, 10)), QColor(Qt::white));
}

TEST(PictureView, UnscaledViewTakesThePictureSizeAndReportsMouseWithErrorsCaught)
{
    testdata::RecordingErrorBox box;
    PictureView view(PictureView::Fit::Unscaled);
    view.SetPicture(platform::Picture(50, 40));
    EXPECT_EQ(view.size(), QSize(50, 40));
    QPoint pressed;
    view.OnMouseDown = [&](QMouseEvent* e)
    {
        // Stored before the throw, so the position can be checked although the callback fails.
        pressed = e->position().toPoint();
        throw platform::PlatformError("boom");
    };
    view.show();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(12, 7));
    EXPECT_EQ(pressed, QPoint(12, 7));
    // Exactly one message: the press reached the callback once and its error went to the box.
    ASSERT_EQ(box.Messages.size(), 1u);
    EXPECT_EQ(box.Messages[0], "boom");
}

} // namespace
