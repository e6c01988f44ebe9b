// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureOptions.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

// The usage a run without arguments ends with and the top of the help are the table's, so no
// row can be left out of them.
TEST(MeasureUsage, IsTheOneTheOptionTableMakes)
{
    const auto lines = platform::OptionLines(MeasureOptionTable());
    const std::string usage = platform::UsageText("merivon-measure", lines, "FILE...");
    EXPECT_EQ(usage.find('\n'), std::string::npos);
    try
    {
        ParseMeasureArguments({});
        ADD_FAILURE() << "no arguments are read";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_EQ(error.what(), usage);
    }
    const std::string top =
        platform::UsageText("merivon-measure", lines, "FILE...", platform::HelpWidth) + "\n\n";
    EXPECT_EQ(MeasureHelp().rfind(top, 0), 0u) << MeasureHelp();
    // The band is required in one of its two forms, and the grey rules exclude each other.
    EXPECT_EQ(usage.rfind("usage: merivon-measure (--band LOWER UPPER | --auto "
                          "METHOD[:dark|:light]) [--full-histogram] [--weighted | --window-grey] ",
                          0),
              0u)
        << usage;
}

} // namespace
} // namespace merivon
