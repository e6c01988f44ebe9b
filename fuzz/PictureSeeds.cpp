// SPDX-License-Identifier: BSD-3-Clause
// Writes the seeds of the picture fuzz targets into a folder: a 7 x 5 picture, in colour and in
// grey, in every format OpenCV writes (with the variants of its writers' options), and headers
// that it does not write (BigTIFF, extended WebP, a PNM header with comments), so that the fuzzer
// starts from every header reader and every decoder:  make_picture_seeds FOLDER
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace
{

enum Kinds
{
    Both,
    ColourOnly, // three channels: PPM, and the formats of real numbers (in [0, 1])
    GreyOnly,   // one channel: PGM, PBM, bilevel PNG
};

struct Seed
{
    std::string Name; // its suffix names the format
    std::vector<int> Options;
    Kinds Of = Both;
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The 7 x 5 colour picture every seed is made of.
cv::Mat TestPicture()
{
    cv::Mat colour(5, 7, CV_8UC3);
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x)
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(36 * x), uchar(50 * y), uchar(9 * x * y));
    return colour;
}

std::vector<Seed> SeedTable()
{
    return {
        {"plain.bmp", {}},
        {"plain.png", {}},
        {"fast.png", {cv::IMWRITE_PNG_COMPRESSION, 0, cv::IMWRITE_PNG_STRATEGY, 2}},
        {"bilevel.png", {cv::IMWRITE_PNG_BILEVEL, 1}, GreyOnly},
        {"plain.jpg", {}},
        {"progressive.jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1, cv::IMWRITE_JPEG_OPTIMIZE, 1}},
        {"restarts.jpg", {cv::IMWRITE_JPEG_RST_INTERVAL, 1, cv::IMWRITE_JPEG_QUALITY, 20}},
        {"plain.tif", {}},
        {"lzw.tif", {cv::IMWRITE_TIFF_COMPRESSION, 5}},
        {"packbits.tif", {cv::IMWRITE_TIFF_COMPRESSION, 32773}},
        {"lossy.webp", {cv::IMWRITE_WEBP_QUALITY, 50}},
        {"lossless.webp", {cv::IMWRITE_WEBP_QUALITY, 101}},
        {"binary.pgm", {}, GreyOnly},
        {"ascii.pgm", {cv::IMWRITE_PXM_BINARY, 0}, GreyOnly},
        {"binary.ppm", {}, ColourOnly},
        {"ascii.ppm", {cv::IMWRITE_PXM_BINARY, 0}, ColourOnly},
        {"binary.pbm", {}, GreyOnly},
        {"ascii.pbm", {cv::IMWRITE_PXM_BINARY, 0}, GreyOnly},
        {"plain.pam", {}},
        {"plain.jp2", {}},
        {"plain.ras", {}},
        {"plain.hdr", {}, ColourOnly},
        {"plain.pfm", {}, ColourOnly},
        {"plain.exr", {}, ColourOnly},
    };
}

// Writes each seed of the table in colour and in grey (as its kind allows); returns how many
// OpenCV wrote.
int WriteEncodedSeeds(const std::string& folder, const cv::Mat& colour)
{
    // OpenJPEG's default of six resolutions needs sides of 32 pixels.
    cv::Mat large;
    cv::resize(colour, large, cv::Size(32, 32), 0, 0, cv::INTER_NEAREST);

    int written = 0;
    for (const auto& seed : SeedTable())
        for (const bool inColour : {true, false})
        {
            if ((seed.Of == ColourOnly && !inColour) || (seed.Of == GreyOnly && inColour))
                continue;
            const std::string suffix = seed.Name.substr(seed.Name.rfind('.'));
            cv::Mat image = suffix == ".jp2" ? large : colour;
            if (!inColour)
                cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
            if (suffix == ".hdr" || suffix == ".pfm" || suffix == ".exr")
                image.convertTo(image, CV_32F, 1.0 / 255);
            const std::string path = folder + "/" + (inColour ? "colour-" : "grey-") + seed.Name;
            try
            {
                written += cv::imwrite(path, image, seed.Options);
            }
            catch (const std::exception&)
            {
                std::fprintf(stderr, "make_picture_seeds: OpenCV does not write %s\n",
                             seed.Name.c_str());
            }
        }
    return written;
}

void WriteWideSeeds(const std::string& folder, const cv::Mat& colour)
{
    cv::Mat wide; // 16-bit grey
    cv::cvtColor(colour, wide, cv::COLOR_BGR2GRAY);
    wide.convertTo(wide, CV_16U, 257);
    if (!cv::imwrite(folder + "/grey16.png", wide) || !cv::imwrite(folder + "/grey16.tif", wide))
        std::fprintf(stderr, "make_picture_seeds: OpenCV does not write 16-bit pictures\n");
}

// The headers OpenCV does not write.
void WriteHeaderSeeds(const std::string& folder)
{
    // BigTIFF, little-endian: its first directory at 16 holds ImageWidth 7 and ImageLength 5.
    std::string big("II\x2b\x00\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00", 16);
    big += std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8);
    big += std::string("\x00\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00"
                       "\x00\x00",
                       20);
    big += std::string("\x01\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00"
                       "\x00\x00",
                       20);
    WriteBytes(folder + "/header-bigtiff.tif", big);
    // An extended WebP header (VP8X, sizes 7 x 5 less one), then nothing.
    WriteBytes(folder + "/header-extended.webp",
               std::string("RIFF\x16\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00\x00\x00\x00\x00\x06\x00"
                           "\x00\x04\x00\x00",
                           30));
    // A grey PNM whose header words are split by comments and line breaks.
    WriteBytes(folder + "/header-comments.pgm",
               "P5\n# a comment\n7 # width\n5\n255\n" + std::string(35, '\x80'));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const cv::Mat colour = TestPicture();
    const int written = WriteEncodedSeeds(folder, colour);
    WriteWideSeeds(folder, colour);
    WriteHeaderSeeds(folder);
    std::printf("%d pictures and 3 headers in %s\n", written, folder.c_str());
    return 0;
}
