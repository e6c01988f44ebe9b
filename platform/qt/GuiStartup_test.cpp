// SPDX-License-Identifier: BSD-3-Clause
#include "GuiStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/wait.h>

namespace
{

using Env = std::map<std::string, std::string>;

std::optional<std::string> Reason(const Env& env)
{
    return platform::MissingDisplayReason(
        [&](const char* name) -> std::optional<std::string>
        {
            // A name missing from the map counts as unset, which differs from one set to an empty
            // value.
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
}

TEST(MissingDisplay, DecidesFromTheEnvironment)
{
    EXPECT_TRUE(Reason({}).has_value());
    EXPECT_TRUE(Reason({{"DISPLAY", ""}}).has_value());
    EXPECT_TRUE(Reason({{"DISPLAY", ":54321"}}).has_value()); // no such server
    EXPECT_TRUE(Reason({{"DISPLAY", "garbage"}}).has_value());
    // The explicit platform ends the decision before DISPLAY is looked at.
    EXPECT_FALSE(Reason({{"QT_QPA_PLATFORM", "offscreen"}}).has_value());
    // Passes without any such machine, because a named host is not probed.
    EXPECT_FALSE(Reason({{"DISPLAY", "remotehost:10.0"}}).has_value()); // left to Qt
}

TEST(MissingDisplay, TheDisplayTheTestsRunOnIsReachable)
{
    const char* display = std::getenv("DISPLAY");
    // Must stop the test here: the next line builds a std::string from the pointer, which may not
    // be null.
    ASSERT_NE(display, nullptr) << "the tests run under xvfb-run";
    EXPECT_FALSE(Reason({{"DISPLAY", display}}).has_value());
}

} // namespace
