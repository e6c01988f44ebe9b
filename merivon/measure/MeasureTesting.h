// SPDX-License-Identifier: BSD-3-Clause
// What the tests of merivon-measure share: argument errors, CSV fields, an independent BMP count,
// the files of a folder and the program's standard error on a terminal.
#pragma once

#include "MeasureCommand.h"
#include "MeasureProgramRun.h"
#include "TiffPages.h"

#include "platform/PictureLimits.h"
#include "platform/PlatformError.h"
#include "platform/ProgramVersion.h"
#include "testing/ErrorMessage.h"
#include "testing/OddNames.h"
#include "testing/OptionTableChecks.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"

#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace merivon::measuretest
{

using testfolder::Folder;
using testfolder::Read;
using testfolder::Snapshot;

inline std::string ErrorOf(const std::vector<std::string>& arguments)
{
    return testdata::MessageOf([&] { ParseMeasureArguments(arguments); });
}

inline Measurement
Counted(Rect region, int lower, int upper, std::int64_t band, std::int64_t pixels,
        std::optional<LevelStatistics> levels = LevelStatistics{100, 0, 100, 100, 100})
{
    return {region, lower, upper, band, pixels, levels};
}

inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

// An 8-bit uncompressed BMP read from its bytes by this test alone: the byte of each pixel, top
// row first.
struct RawGrey
{
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Bytes;
    int At(int x, int y) const { return Bytes[std::size_t(y) * std::size_t(Width) + x]; }
};

inline RawGrey ParseGreyBmp(const std::string& path)
{
    const std::string file = Read(path);
    RawGrey raw;
    if (file.size() <
        54) // the two headers of a BMP: anything shorter (a missing file) is no picture
    {
        ADD_FAILURE() << path << " is no BMP (" << file.size() << " bytes)";
        return raw;
    }
    const auto u32 = [&](std::size_t at)
    {
        return std::uint32_t(std::uint8_t(file[at])) |
               std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(std::uint8_t(file[28]), 8); // bits per pixel
    EXPECT_EQ(u32(30), 0u);               // uncompressed
    raw.Width = int(u32(18));
    const auto height = std::int32_t(u32(22));
    raw.Height = height < 0 ? -height : height;
    const std::size_t stride = (std::size_t(raw.Width) + 3) / 4 * 4;
    for (int y = 0; y < raw.Height; ++y)
    {
        const int stored = height < 0 ? y : raw.Height - 1 - y; // bottom-up unless negative
        const std::size_t at = u32(10) + std::size_t(stored) * stride;
        if (at + std::size_t(raw.Width) > file.size())
        {
            ADD_FAILURE() << path << " ends inside row " << y;
            return raw;
        }
        raw.Bytes.insert(raw.Bytes.end(), file.begin() + long(at),
                         file.begin() + long(at) + raw.Width);
    }
    return raw;
}

inline std::int64_t CountBand(const RawGrey& g, Rect r, int lower, int upper)
{
    std::int64_t count = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, g.Height); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, g.Width); ++x)
            count += lower <= g.At(x, y) && g.At(x, y) <= upper;
    return count;
}

inline std::vector<std::string> GreySamples()
{
    return {testdata::Samples("grey/coins_384x303.bmp"),
            testdata::Samples("grey/camera_crop_301x299.bmp"),
            testdata::Samples("grey/camera_x4_2048x2048.bmp")};
}

// The rows of a page whose levels are 255 - those of the expected rows' picture: the same
// regions, the minimum, maximum and median mirrored.
inline void ExpectMirroredRows(const std::vector<std::vector<std::string>>& rows,
                               const std::vector<std::vector<std::string>>& expected)
{
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
    {
        EXPECT_EQ(rows[r][10], expected[r][10]);
        EXPECT_EQ(std::stod(rows[r][16]), 255 - std::stod(expected[r][17]));
        EXPECT_EQ(std::stod(rows[r][17]), 255 - std::stod(expected[r][16]));
        EXPECT_EQ(std::stod(rows[r][18]), 255 - std::stod(expected[r][18]));
    }
}

// The files of a folder by name, with their bytes.
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = Read(entry.path().string());
    return files;
}

// Standard error of the program on a pseudo-terminal (standard output to /dev/null, or to the
// same terminal), as it arrives there.
inline std::string TerminalErrors(const std::vector<std::string>& arguments, bool outputToo = false)
{
    int terminal = -1, child = -1;
    if (::openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0)
        return "no pseudo-terminal";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(terminal);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(outputToo ? child : null, 1);
        ::dup2(child, 2);
        std::vector<char*> argv = {const_cast<char*>(MERIVON_MEASURE_PROGRAM)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(child);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

} // namespace merivon::measuretest
