// SPDX-License-Identifier: BSD-3-Clause
#include "ErrorBox.h"

#include "platform/PlatformError.h"
#include "testing/RecordingErrorBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace
{

TEST(RunHandler, ShowsTheMessageTitledWithTheApplicationAndStopsTheHandler)
{
    // Must exist before the handler runs: nothing else in this test redirects the errors away from
    // a blocking message box.
    testdata::RecordingErrorBox box;
    // The title is read from this process-wide setting, which stays set after the test.
    QApplication::setApplicationDisplayName("Merivon");
    int stepsDone = 0;
    const bool finished = platform::RunHandler(
        [&]
        {
            ++stepsDone;
            throw platform::PlatformError("'abc' is not a valid integer value");
            ++stepsDone;
        });
    EXPECT_FALSE(finished);
    // 1 and not 2: the throw leaves the handler before the second increment.
    EXPECT_EQ(stepsDone, 1);
    ASSERT_EQ(box.Messages.size(), 1u);
    EXPECT_EQ(box.Messages[0], "'abc' is not a valid integer value");
    EXPECT_EQ(box.Titles[0], "Merivon");
}

TEST(RunHandler, CatchesForeignExceptionsWithTheirMessage)
{
    testdata::RecordingErrorBox box;
    EXPECT_FALSE(platform::RunHandler([] { throw std::bad_alloc(); }));
    EXPECT_FALSE(platform::RunHandler(
        []
        {
            cv::Mat m(2, 2, CV_32F);
            m.at<float>(0, 0) = 1;
            // A 2x2 matrix cannot be multiplied by a 3x3 one, so OpenCV raises cv::Exception here.
            cv::Mat r = m * cv::Mat(3, 3, CV_32F);
        }));
    // An int is no std::exception, so only the catch-all clause can take it.
    EXPECT_FALSE(platform::RunHandler([] { throw 42; }));
    ASSERT_EQ(box.Messages.size(), 3u);
    EXPECT_EQ(box.Messages[0], "Out of memory");
    // Only a fragment is compared, since OpenCV adds details such as the source position to its
    // text.
    EXPECT_TRUE(box.Messages[1].contains("Assertion failed")) << box.Messages[1].toStdString();
    EXPECT_EQ(box.Messages[2], "");
}

TEST(RunHandler, HandlerThatFinishesShowsNothing)
{
    testdata::RecordingErrorBox box;
    EXPECT_TRUE(platform::RunHandler([] {}));
    EXPECT_TRUE(box.Messages.empty());
}

// A real click on a real button whose slot fails: the error is shown and the event loop goes on.
TEST(RunHandler, NothingEscapesIntoTheEventLoop)
{
    testdata::RecordingErrorBox box;
    QPushButton button("Go");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked,
                     [&]
                     {
                         // RunHandler sits inside the slot because Qt does not support exceptions
                         // passing through its signal and event code.
                         platform::RunHandler(
                             [&]
                             {
                                 ++clicks;
                                 throw platform::PlatformError("Bitmap image is not valid");
                             });
                     });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // The second click shows that the first failure left the button and its connection working;
    // clicks is raised before each throw, so it reaches 2.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(box.Messages.size(), 2u);
}

} // namespace
