// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>
#include <string>

namespace platform
{

// The decimal separator of the user's locale; '.' until the program sets it at start-up.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// A 32-bit integer from its text: optional leading blanks, optional sign, decimal digits, nothing
// after. Raises "'<text>' is not a valid integer value".
int TextToInt(const std::string& text);

// A floating-point number from its text (blanks around it allowed, the locale's separator, an
// optional exponent). Raises "'<text>' is not a valid floating point value".
double TextToFloat(const std::string& text);

// Decimal digits with a leading minus sign for negative values.
std::string IntegerText(std::int64_t value);

// The single-precision value widened to double, in general format with at most 15 significant
// digits: fixed notation unless the decimal exponent is below -5 or 15 and above; no trailing
// zeros, no trailing separator. A non-number raises the invalid-operation error.
std::string RealText(float value);

} // namespace platform
