// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdlib>

namespace testdata
{

// A soak's length or seed from the environment (SOAK_SEED and the like), or the fallback when the
// variable is unset or empty.
inline long EnvironmentCount(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

} // namespace testdata
