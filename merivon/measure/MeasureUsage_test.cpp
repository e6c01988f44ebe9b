// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureOptions.h"
#include "ThresholdBins.h"

#include "testing/OptionTableChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace merivon
{
namespace
{

TEST(MeasureUsage, IsTheOneTheOptionTableMakes)
{
    const auto lines = platform::OptionLines(MeasureOptionTable());
    testdata::ExpectUsageOfTable(
        "merivon-measure", lines, "FILE...",
        [](const std::vector<std::string>& arguments) { ParseMeasureArguments(arguments); },
        MeasureHelp());
    // The band is required in one of its two forms, and the grey rules exclude each other.
    EXPECT_EQ(MeasureUsage().rfind("usage: merivon-measure (--band LOWER UPPER | --auto "
                                   "METHOD[:dark|:light]) [--full-histogram] [--weighted | "
                                   "--window-grey] ",
                                   0),
              0u)
        << MeasureUsage();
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
