// SPDX-License-Identifier: BSD-3-Clause
#include "Dialogs.h"

#include <gtest/gtest.h>

namespace
{

TEST(QtNameFilters, KeepsEachDescriptionAndMakesPatternsReadable)
{
    const QStringList filters = platform::QtNameFilters(
        "All (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp|Bitmaps (*.bmp)|*.bmp|Plain|*.txt");
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], "All (*.jpg *.jpeg *.bmp)");
    EXPECT_EQ(filters[1], "Bitmaps (*.bmp)");
    EXPECT_EQ(filters[2], "Plain (*.txt)");
    // Accented letters must come through as UTF-8, and the pattern tail behind them must still be
    // recognised.
    EXPECT_EQ(platform::QtNameFilters("Bitmapové obrázky (*.bmp)|*.bmp")[0],
              QString::fromUtf8("Bitmapové obrázky (*.bmp)"));
    EXPECT_TRUE(platform::QtNameFilters("").isEmpty());
}

} // namespace
