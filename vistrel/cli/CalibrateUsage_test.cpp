// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"

#include "platform/PictureLimits.h"
#include "testing/OptionTableChecks.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

TEST(CalibrateUsage, IsTheOneTheOptionTableMakes)
{
    const auto lines = platform::OptionLines(CalibrateOptionTable());
    testdata::ExpectUsageOfTable(
        "vistrel-calibrate", lines, "IMAGE1 IMAGE2 IMAGE3",
        [](const std::vector<std::string>& arguments) { ParseCalibrateArguments(arguments); },
        CalibrateHelp());
    // The options that need --refine are within its brackets.
    EXPECT_NE(
        CalibrateUsage().find("[--refine [--focal PIXELS] [--colmap DIR] [--ply-linear FILE]]"),
        std::string::npos)
        << CalibrateUsage();
}

// The limits the help names are the constants the program checks against.
TEST(CalibrateHelp, NamesTheLimitsOfTheConstants)
{
    const std::string help = CalibrateHelp();
    for (const std::string& limit :
         {"most " + std::to_string(platform::MaxPicturePixels) + " pixels each",
          "most corners per picture, " + std::to_string(MinimumCorrespondences) + " to " +
              std::to_string(MaxPointCapacity) + " (default " + CalibrateOptions{}.MaxPoints + ")",
          "(default " + CalibrateOptions{}.Quality + ")",
          "0 or more (default " + CalibrateOptions{}.MinDistance + ")"})
        EXPECT_NE(help.find(limit), std::string::npos) << limit;
}

} // namespace
} // namespace vistrel
