// SPDX-License-Identifier: BSD-3-Clause
#pragma once

namespace platform
{

inline constexpr const char* DivisionByZeroMessage = "Floating point division by zero";
inline constexpr const char* InvalidOperationMessage = "Invalid floating point operation";
inline constexpr const char* OverflowMessage = "Floating point overflow";

// Watches our own arithmetic for the three floating-point errors without enabling traps (a GL
// driver may leave flags set, so the flags are cleared when the guard is made). Check() raises
// the first error seen, in the order invalid operation, division by zero, overflow.
class FloatGuard
{
public:
    FloatGuard();
    void Check() const;
};

// a / b, raising "Floating point division by zero" for x / 0 and "Invalid floating point
// operation" for 0 / 0 or a non-number, "Floating point overflow" when the quotient overflows.
double Divide(double a, double b);

// The value itself when finite; else the error a non-number or an infinity stands for.
double CheckFinite(double value);

} // namespace platform
