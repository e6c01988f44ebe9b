// SPDX-License-Identifier: BSD-3-Clause
#include "PngEncoder.h"

#include "platform/PlatformError.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

namespace merivon
{

namespace
{

void AppendPng(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    bool appended = true;
    try
    {
        out->append(reinterpret_cast<const char*>(data), size);
    }
    catch (const std::bad_alloc&)
    {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}
void IgnoreWarning(png_structp, png_const_charp) {}

constexpr std::uint32_t RedPixel = 0xFFFF0000u, BluePixel = 0xFF0000FFu;

// The palette of a marked grey picture: the greys it holds in ascending order, then red and
// blue if it holds them; each pixel's index. Empty when the picture has other colours or more
// than 256: it is then written as RGB.
struct MarkPalette
{
    std::vector<png_color> Colours;
    std::array<png_byte, 256> Grey{};
    png_byte Red = 0, Blue = 0;

    png_byte Index(std::uint32_t pixel) const
    {
        return pixel == RedPixel ? Red : pixel == BluePixel ? Blue : Grey[pixel & 0xFF];
    }
};

MarkPalette PaletteOf(const platform::Picture& picture)
{
    std::array<bool, 256> grey{};
    bool red = false, blue = false;
    for (const std::uint32_t pixel : picture.Pixels)
    {
        const std::uint32_t b = pixel & 0xFF;
        if (pixel == (0xFF000000u | b << 16 | b << 8 | b))
            grey[b] = true;
        else if (pixel == RedPixel)
            red = true;
        else if (pixel == BluePixel)
            blue = true;
        else
            return {};
    }
    MarkPalette palette;
    const auto add = [&palette](png_byte r, png_byte g, png_byte b)
    {
        palette.Colours.push_back({r, g, b});
        return static_cast<png_byte>(palette.Colours.size() - 1);
    };
    const auto count = std::count(grey.begin(), grey.end(), true) + red + blue;
    if (count > 256)
        return {};
    for (int v = 0; v < 256; ++v)
        if (grey[v])
            palette.Grey[v] = add(png_byte(v), png_byte(v), png_byte(v));
    if (red)
        palette.Red = add(255, 0, 0);
    if (blue)
        palette.Blue = add(0, 0, 255);
    return palette;
}

// The picture as an 8-bit PNG into out, paletted when the palette has colours, else RGB; false
// when libpng refuses. No object with a destructor lives in this frame, which libpng's errors
// leave by longjmp.
bool EncodePng(const platform::Picture& picture, const MarkPalette& palette, std::string* out,
               png_byte* row)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const bool paletted = !palette.Colours.empty();
    png_set_write_fn(png, out, AppendPng, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width),
                 static_cast<png_uint_32>(picture.Height), 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted)
        png_set_PLTE(png, info, palette.Colours.data(), static_cast<int>(palette.Colours.size()));
    // Unfiltered rows at zlib's fastest level: on marked micrographs the smallest and fastest of
    // libpng's choices, measured against every filter and the RLE and Huffman-only strategies.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < picture.Height; ++y)
    {
        for (int x = 0; x < picture.Width; ++x)
        {
            const std::uint32_t pixel = picture.At(x, y);
            if (paletted)
                row[x] = palette.Index(pixel);
            else
            {
                row[3 * x] = static_cast<png_byte>(pixel >> 16);
                row[3 * x + 1] = static_cast<png_byte>(pixel >> 8);
                row[3 * x + 2] = static_cast<png_byte>(pixel);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string PngBytes(const platform::Picture& picture)
{
    std::string bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.Width) * 3);
    // A marked grey picture in a palette: a third of the bytes to compress.
    const MarkPalette palette = PaletteOf(picture);
    if (picture.Empty() || !EncodePng(picture, palette, &bytes, row.data()))
        throw platform::PlatformError("the PNG encoder refused the picture");
    return bytes;
}

} // namespace merivon
