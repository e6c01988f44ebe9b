#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace vistrel
{

// The picture file at path as an 8-bit one-channel grey image (colour converted to grey). Raises
// platform::PlatformError with the reason in this program's words: a missing or unreadable file,
// a damaged header or damaged data, a format it cannot read, or more than
// platform::MaxPicturePixels pixels. For BMP, PNG, JPEG, TIFF, WebP and the PNM family (PBM,
// PGM, PPM, PAM, PFM) the size is read from the file's own header and checked before anything is
// decoded; any other format OpenCV reads (JPEG 2000, Radiance HDR, Sun raster, ...) is decoded
// first, under OpenCV's own size limit, and checked afterwards. Nothing of OpenCV's or its codecs'
// own diagnostics reaches stderr. Plain BMPs are decoded here (DecodePlainBmp); every other file
// by OpenCV's decoders, whose library is loaded at the first picture that needs it.
cv::Mat ReadGreyPicture(const std::string& path);

// The same picture in colour: 8-bit three channels in blue, green, red order; a grey picture
// comes back with three equal channels. The same checks and messages as ReadGreyPicture.
cv::Mat ReadColourPicture(const std::string& path);

// The picture as its file stores it, for measuring in its own levels: 8 or 16 bits a channel,
// one channel (grey), three (blue, green, red) or four (and alpha); the first page of a TIFF.
// Every file, a BMP too, goes to OpenCV's decoders. The same checks and messages as
// ReadGreyPicture; a picture of another depth (floating point, 32-bit) is refused.
cv::Mat ReadStoredPicture(const std::string& path);

// The pixels of an uncompressed 8-bit (full palette), 24-bit or 32-bit BMP with a Windows info
// header, decoded here, grey or blue-green-red, exactly as OpenCV's loader decodes them; nullopt
// for any other file, which goes to OpenCV's decoders. No size check: the caller makes it.
std::optional<cv::Mat> DecodePlainBmp(const std::string& bytes, bool colour);

// A blue, green, red pixel's grey: 0.114 B + 0.587 G + 0.299 R in OpenCV's fixed point.
std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// While one lives, stderr goes to /dev/null: OpenCV, its codecs and Ceres print their own
// diagnostics there (std::cerr, fprintf), whatever OpenCV's log level, which is kept silent as
// well. A sanitizer's report still reaches the real stderr. A guard inside another does nothing;
// guards in several threads share one redirection, which lasts until the last of them ends.
// Stderr is the process's: another thread's messages are dropped meanwhile, unless it writes them
// with WriteStandardError.
class QuietStandardError
{
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
};

// Writes text on the real standard error, also while a QuietStandardError lives in another
// thread (after what std::cerr holds).
void WriteStandardError(const std::string& text);

// What a picture file's header says about its size.
struct PictureHeader
{
    std::string Format; // "BMP", "PNG", "JPEG", "TIFF", "WebP", "PNM"; empty: none of these
    std::int64_t Width = 0, Height = 0; // both 0 when the header is damaged or cut short
};

// Reads the header at the start of file; never decodes pixels, reads past the header only to
// find a JPEG's frame header.
PictureHeader ReadPictureHeader(std::istream& file);

} // namespace vistrel
