// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <functional>
#include <string>

namespace vistrel
{

// The three parameter texts of the window, read at the moment the operation needs each one.
struct FeatureParameters
{
    std::function<std::string()> Quality, MinDistance, MaxNumPoints;
};

} // namespace vistrel
