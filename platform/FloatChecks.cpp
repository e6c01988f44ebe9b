// SPDX-License-Identifier: BSD-3-Clause
#include "FloatChecks.h"

#include "PlatformError.h"

#include <cfenv>
#include <cmath>

namespace platform
{

FloatGuard::FloatGuard()
{
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void FloatGuard::Check() const
{
    // Testing a flag does not clear it, so a second Check throws again.
    if (std::fetestexcept(FE_INVALID))
        throw PlatformError(InvalidOperationMessage);
    if (std::fetestexcept(FE_DIVBYZERO))
        throw PlatformError(DivisionByZeroMessage);
    if (std::fetestexcept(FE_OVERFLOW))
        throw PlatformError(OverflowMessage);
}

double Divide(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        throw PlatformError(InvalidOperationMessage);
    if (b == 0)
        throw PlatformError(a == 0 ? InvalidOperationMessage : DivisionByZeroMessage);
    // Infinity divided by infinity gets this far and becomes a non-number, an invalid operation.
    return CheckFinite(a / b);
}

double CheckFinite(double value)
{
    if (std::isnan(value))
        throw PlatformError(InvalidOperationMessage);
    if (std::isinf(value))
        throw PlatformError(OverflowMessage);
    return value;
}

} // namespace platform
