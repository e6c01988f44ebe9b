// SPDX-License-Identifier: BSD-3-Clause
#include "TickScale.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace graph3d
{

TickStep TickStepFor(double start, double end)
{
    const double r = (end - start) / 8;
    if (!std::isfinite(r) || r == 0)
        return {false, 0, 0};
    double a = std::fabs(r), m = 1;
    const double sign = r >= 0 ? 1 : -1;
    while (a > 5)
    {
        a *= 0.1;
        m *= 10;
    }
    while (a < 0.5)
    {
        a *= 10;
        m *= 0.1;
    }
    a = a <= 1 ? 1 : a <= 2 ? 2 : 5;
    return {true, a * m * sign, a * m};
}

TickPlacement PlaceTick(GGraphAxis axis, int v, double s, double p, double w, double h)
{
    const double odd = v % 2 == 1 ? s : 0;
    const double upperPair = v % 4 >= 2 ? s : 0;
    const double upperHalf = v >= 4 ? s : 0;
    switch (axis)
    {
    case GXAxis:
    {
        const bool plus = v == 2 || v == 6 || v == 7;
        return {{upperPair, odd, 0},
                {0, 0, p},
                {plus ? 0.2 : -0.2, 0, p},
                {plus ? 0.2 : -0.2 - w, 0, p},
                false};
    }
    case GYAxis:
    {
        const bool plus = v == 4 || v == 6;
        return {{0, odd, upperHalf},
                {p, 0, 0},
                {p, 0, plus ? 0.2 : -0.2},
                {p, 0, plus ? w + 0.2 : -0.2},
                true};
    }
    default:
    {
        const bool plus = v == 2 || v == 3;
        return {{upperPair, 0, upperHalf},
                {0, p, 0},
                {plus ? 0.2 : -0.2, p, 0},
                {plus ? 0.2 : -0.2 - w, p - h / 2, 0},
                false};
    }
    }
}

LabelText GPrintF(double value, float step)
{
    LabelText text{};
    const double a = std::fabs(value);
    if (a < step * 0.0001)
    {
        std::snprintf(text.data(), text.size(), "0");
        return text;
    }
    const char* format = a < 0.01 || a > 100000 ? "%#.3g"
                         : a >= 10000           ? "%.2f"
                         : a >= 1000            ? "%.3f"
                         : a >= 100             ? "%.4f"
                         : a >= 10              ? "%.5f"
                                                : "%.6f";
    std::snprintf(text.data(), text.size(), format, static_cast<double>(static_cast<float>(value)));
    // The labels use a point whatever the C locale of the process says.
    const char localePoint = *std::localeconv()->decimal_point;
    for (char& c : text)
        if (c == localePoint)
            c = '.';
    RemoveTrailingZeroes(text.data());
    return text;
}

void RemoveTrailingZeroes(char* text)
{
    if (std::strchr(text, '.') == nullptr || std::strchr(text, 'e') != nullptr)
        return;
    for (std::size_t n = std::strlen(text); n > 0; --n)
    {
        char& last = text[n - 1];
        if (last == '0')
            last = '\0';
        else
        {
            if (last == '.')
                last = '\0';
            return;
        }
    }
}

} // namespace graph3d
