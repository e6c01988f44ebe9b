// SPDX-License-Identifier: BSD-3-Clause
// What the tests of vistrel-calibrate share: a calibration of the temple triplet, running the
// program and reading its lines, files and logged numbers.
#pragma once

#include "CalibrateCommand.h"
#include "RunRecord.h"
#include "testing/ShellQuote.h"

#include "platform/PlatformError.h"
#include "platform/ProgramVersion.h"
#include "testing/ErrorMessage.h"
#include "testing/OddNames.h"
#include "testing/OptionTableChecks.h"
#include "testing/TestData.h"
#include "testing/TestFolder.h"
#include "vistrel/export/CalibrationJson.h"
#include "vistrel/export/ColmapModelText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace vistrel::calibratetest
{

using testfolder::Folder;
using testfolder::ModeOf;
using testfolder::Read;
using testfolder::Snapshot;

struct RecordingLog : platform::LogLines
{
    std::vector<std::string> Lines;
    void Add(const std::string& line) override { Lines.push_back(line); }
};

// One calibration of the shipped triplet through the real correspondence step, shared by the
// tests of the calibration (it takes a moment).
struct TempleCalibration
{
    GeometryState Geometry;
    RecordingLog Log;
    std::optional<CalibrationRun> Run;

    TempleCalibration()
    {
        CalibrateOptions options;
        options.Images = {testdata::Samples("triplet-temple/view1.bmp"),
                          testdata::Samples("triplet-temple/view2.bmp"),
                          testdata::Samples("triplet-temple/view3.bmp")};
        Run = CalibratePictures(LoadPictures(options), options, Geometry, Log).Linear;
    }

    static const TempleCalibration& Get()
    {
        static const TempleCalibration calibration;
        return calibration;
    }
};

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The values of a matrix line (tab-terminated) or of the blank-separated F line; nothing for a
// title.
inline std::vector<double> Values(const std::string& line)
{
    std::vector<double> values;
    if (line.empty() || (line.back() != '\t' && line.front() != ' '))
        return values;
    std::istringstream in(line);
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

struct ProgramRun
{
    int Status = -1;                 // the exit status, -1 when it did not exit normally
    std::vector<std::string> Errors; // the lines on standard error
};

using testdata::Quoted;

// A redirection of standard output to the file. Built by appending, as is the command below:
// GCC 12 at -O3 takes "literal" + string for an overlapping copy (-Wrestrict).
inline std::string OutputTo(const std::string& path)
{
    return std::string(">").append(path);
}

// The built program with these arguments, its standard output sent as redirect says.
inline ProgramRun RunProgram(const std::vector<std::string>& arguments,
                             const std::string& redirect = ">/dev/null")
{
    const std::string errors =
        testing::TempDir() + "/vistrel-calibrate-stderr-" + std::to_string(::getpid());
    std::string command = VISTREL_CALIBRATE_PROGRAM;
    for (const auto& argument : arguments)
        command.append(" ").append(Quoted(argument));
    command.append(" ").append(redirect).append(" 2>").append(errors);
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Errors = ReadLines(errors);
    std::filesystem::remove(errors);
    return run;
}

// A run that succeeded prints nothing on standard error but its summary line.
inline void ExpectSummary(const ProgramRun& run, const std::string& start)
{
    ASSERT_EQ(run.Errors.size(), 1u) << testing::PrintToString(run.Errors);
    EXPECT_EQ(run.Errors[0].rfind(start, 0), 0u) << run.Errors[0];
}

inline std::vector<std::string> Temple()
{
    return {testdata::Samples("triplet-temple/view1.bmp"),
            testdata::Samples("triplet-temple/view2.bmp"),
            testdata::Samples("triplet-temple/view3.bmp")};
}

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The header of a blank 30000 x 30000 PNG (876 KB as a real file): refused before decoding.
inline std::string HugePng()
{
    std::vector<unsigned char> bytes;
    cv::imencode(".png", cv::Mat(8, 8, CV_8U, cv::Scalar(0)), bytes);
    for (const std::size_t at : {16u, 20u})
    {
        bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 0x75, bytes[at + 3] = 0x30;
    }
    return std::string(bytes.begin(), bytes.end());
}

// The first field of sha256sum's line for a file.
inline std::string Sha256Sum(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("sha256sum " + Quoted(path)).c_str(), "r"),
                                               ::pclose);
    std::array<char, 65> digest{};
    EXPECT_TRUE(pipe && std::fread(digest.data(), 1, 64, pipe.get()) == 64);
    return digest.data();
}

// The number after a log line's prefix, such as "inliers: " or "mean reprojection error: ".
inline double LoggedNumber(const std::vector<std::string>& log, const std::string& prefix)
{
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    ADD_FAILURE() << "no log line " << prefix;
    return NAN;
}

} // namespace vistrel::calibratetest
