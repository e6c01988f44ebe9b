// SPDX-License-Identifier: BSD-3-Clause
#include "TextNumbers.h"

#include "FloatChecks.h"
#include "PlatformError.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform
{

namespace
{

char decimalSeparator = '.';

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw PlatformError("'" + text + "' is not a valid integer value");
}

[[noreturn]] void NotAFloat(const std::string& text)
{
    throw PlatformError("'" + text + "' is not a valid floating point value");
}

} // namespace

char DecimalSeparator()
{
    return decimalSeparator;
}
void SetDecimalSeparator(char separator)
{
    decimalSeparator = separator;
}

int TextToInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    // Either sign is stepped over, but only a minus sets the flag.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Empty text, blanks alone and a lone sign all end here.
    if (i == text.size())
        NotAnInteger(text);
    std::int64_t value = 0;
    for (; i < text.size(); ++i)
    {
        if (!IsDigit(text[i]))
            NotAnInteger(text);
        value = value * 10 + (text[i] - '0');
        // Checking after each digit stops a long string before 64 bits can overflow. One above the
        // maximum passes for now, since 2147483648 is valid after a minus.
        if (value > std::int64_t{std::numeric_limits<int>::max()} + 1)
            NotAnInteger(text);
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        NotAnInteger(text);
    return static_cast<int>(value);
}

double TextToFloat(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;

    // Rewrite into the "C" form that from_chars reads, accepting only the locale's separator.
    std::string plain;
    std::size_t i = begin;
    // from_chars takes no leading plus, so only a minus is copied.
    if (i < end && (text[i] == '-' || text[i] == '+'))
    {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    std::size_t digits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++digits)
        plain += text[i];
    if (i < end && text[i] == decimalSeparator)
    {
        plain += '.';
        for (++i; i < end && IsDigit(text[i]); ++i, ++digits)
            plain += text[i];
    }
    // Digits on both sides of the separator count together, so ".5" passes; "nan" and "inf" stop
    // here with none.
    if (digits == 0)
        NotAFloat(text);
    if (i < end && (text[i] == 'e' || text[i] == 'E'))
    {
        plain += 'e';
        ++i;
        if (i < end && (text[i] == '-' || text[i] == '+'))
            plain += text[i++];
        std::size_t exponentDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits)
            plain += text[i];
        if (exponentDigits == 0)
            NotAFloat(text);
    }
    if (i != end)
        NotAFloat(text);

    double value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // from_chars reports overflow and underflow with one code: 1e-400 returns 0 here, while 1e400
    // goes on to be refused.
    if (result.ec == std::errc::result_out_of_range && plain.find("e-") != std::string::npos)
        return 0; // too small for a double: it reads as zero
    if (result.ec != std::errc{} || result.ptr != plain.data() + plain.size())
        NotAFloat(text);
    if (!std::isfinite(value))
        NotAFloat(text);
    return value;
}

std::string IntegerText(std::int64_t value)
{
    return std::to_string(value);
}

std::string RealText(float value)
{
    const double v = value;
    if (!std::isfinite(v))
        throw PlatformError(InvalidOperationMessage);
    // Also catches negative zero, which would otherwise print as "-0".
    if (v == 0)
        return "0";

    // Round to 15 significant digits first: the exponent that decides the notation is the one
    // of the rounded value.
    char scientific[64];
    std::snprintf(scientific, sizeof scientific, "%.14e", v);
    std::string s = scientific;
    const auto ePos = s.find('e');
    const int exponent = std::stoi(s.substr(ePos + 1));

    auto trimZeros = [](std::string digits)
    {
        // Without a point the zeros are part of the number: "100" must stay as it is.
        if (digits.find('.') != std::string::npos)
        {
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
            if (!digits.empty() && digits.back() == '.')
                digits.pop_back();
        }
        return digits;
    };

    std::string out;
    if (exponent < -5 || exponent >= 15)
        out = trimZeros(s.substr(0, ePos)) + "E" + std::to_string(exponent);
    else
    {
        char fixed[512];
        // The decimals complete 15 significant digits: 2e-5f has exponent -5, so 19 decimals give
        // 0.0000199999994947575.
        std::snprintf(fixed, sizeof fixed, "%.*f", 14 - exponent, v);
        out = trimZeros(fixed);
    }
    // Comes last because trimZeros looks for a point.
    for (char& c : out)
        if (c == '.')
            c = decimalSeparator;
    return out;
}

} // namespace platform
