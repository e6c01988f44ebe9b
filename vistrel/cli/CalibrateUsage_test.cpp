// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"

#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

// The usage a run without arguments ends with and the top of the help are the table's, so no
// row can be left out of them.
TEST(CalibrateUsage, IsTheOneTheOptionTableMakes)
{
    const auto lines = platform::OptionLines(CalibrateOptionTable());
    const std::string operands = "IMAGE1 IMAGE2 IMAGE3";
    const std::string usage = platform::UsageText("vistrel-calibrate", lines, operands);
    EXPECT_EQ(usage.find('\n'), std::string::npos);
    try
    {
        ParseCalibrateArguments({});
        ADD_FAILURE() << "no arguments are read";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_EQ(error.what(), usage);
    }
    const std::string top =
        platform::UsageText("vistrel-calibrate", lines, operands, platform::HelpWidth) + "\n\n";
    EXPECT_EQ(CalibrateHelp().rfind(top, 0), 0u) << CalibrateHelp();
    // The options that need --refine are within its brackets.
    EXPECT_NE(usage.find("[--refine [--focal PIXELS] [--colmap DIR] [--ply-linear FILE]]"),
              std::string::npos)
        << usage;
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
