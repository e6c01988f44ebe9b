// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureOptions.h"
#include "ThresholdBins.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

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

// The limits the help names are the constants the program checks against: the pixel sizes it
// names are the first and last it takes.
TEST(MeasureHelp, NamesTheLimitsOfTheConstants)
{
    std::string pixelHelp, automaticHelp;
    for (const auto& row : MeasureOptionTable())
    {
        if (std::strcmp(row.Line.Name, "pixel-size") == 0)
            pixelHelp = row.Line.Help;
        if (std::strcmp(row.Line.Name, "auto") == 0)
            automaticHelp = row.Line.Help;
    }
    EXPECT_NE(automaticHelp.find("thresholded on " + std::to_string(ThresholdBinCount) + " bins"),
              std::string::npos)
        << automaticHelp;
    std::istringstream words(pixelHelp.substr(pixelHelp.find("between ")));
    std::string between, smallest, conjunction, largest;
    words >> between >> smallest >> conjunction >> largest;
    ASSERT_EQ(conjunction, "and") << pixelHelp;
    const SizeRange range = PixelSizeRange();
    EXPECT_GE(std::stod(smallest), range.Smallest);
    EXPECT_LE(std::stod(largest), range.Largest);
    // Two digits each, the last one the nearest inside the range.
    EXPECT_LT(std::stod(smallest) - 0.1 * std::pow(10.0, std::floor(std::log10(range.Smallest))),
              range.Smallest);
    EXPECT_GT(std::stod(largest) + 0.1 * std::pow(10.0, std::floor(std::log10(range.Largest))),
              range.Largest);
    EXPECT_EQ(ParsePixelSize(smallest + "um").Size, std::stod(smallest));
    EXPECT_EQ(ParsePixelSize(largest + "um").Size, std::stod(largest));
}

} // namespace
} // namespace merivon
