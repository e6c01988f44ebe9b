// SPDX-License-Identifier: BSD-3-Clause
#include "platform/qt/GuiStartup.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The same start-up as the programs, so the tests see what a user sees.
    return platform::RunGuiProgram(argc, argv, "tests",
                                   [](QApplication&) { return RUN_ALL_TESTS(); });
}
