// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "../TColor.h"

#include <QColor>

namespace platform
{

inline QColor ToQColor(TColor c)
{
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}
inline TColor FromQColor(const QColor& c)
{
    // QColor returns these parts as ints from 0 to 255, so the casts lose nothing.
    return ColorFromRgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                        static_cast<std::uint8_t>(c.blue()));
}

} // namespace platform
