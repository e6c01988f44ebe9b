// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/PlatformError.h"

#include <functional>
#include <string>

namespace testdata
{

// The message of the platform::PlatformError that action raises; empty when it raises none.
inline std::string MessageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const platform::PlatformError& error)
    {
        return error.what();
    }
    return "";
}

} // namespace testdata
