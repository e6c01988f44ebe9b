// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>

namespace platform
{

// A colour as 0x00BBGGRR: red in the lowest byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clNavy = 0x800000;

constexpr TColor ColorFromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}
constexpr std::uint8_t RedOf(TColor c)
{
    return c & 0xFF;
}
constexpr std::uint8_t GreenOf(TColor c)
{
    return (c >> 8) & 0xFF;
}
constexpr std::uint8_t BlueOf(TColor c)
{
    return (c >> 16) & 0xFF;
}

// Pixels of a Picture are opaque 0xFFRRGGBB words (the layout of a 32-bit RGB QImage).
constexpr std::uint32_t PixelFromColor(TColor c)
{
    return 0xFF000000u | (TColor{RedOf(c)} << 16) | (TColor{GreenOf(c)} << 8) | BlueOf(c);
}
constexpr TColor ColorFromPixel(std::uint32_t p)
{
    return ColorFromRgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// OpenCV's channel order is blue, green, red: the same bytes as a TColor read from the top.
struct BgrTriple
{
    std::uint8_t B, G, R;
};
constexpr BgrTriple BgrFromColor(TColor c)
{
    return {BlueOf(c), GreenOf(c), RedOf(c)};
}
constexpr TColor ColorFromBgr(BgrTriple t)
{
    return ColorFromRgb(t.R, t.G, t.B);
}

} // namespace platform
