// SPDX-License-Identifier: BSD-3-Clause
// Any finite point tables (0 to 1000 correspondences) through the whole calibration: it ends
// normally, refuses, or stops with one of the floating-point errors; no non-number ever reaches
// the log or the chart. A run costs about linearly in the correspondences, so most inputs take
// up to 63 of them and one in eight any count up to 1000; the views are small, since only their
// size (the first camera guess and the epipolar lines' length) enters the calculation.
#include "FuzzFloats.h"
#include "platform/Canvas.h"
#include "platform/FloatChecks.h"
#include "platform/LogLines.h"
#include "platform/PlatformError.h"
#include "vistrel/calibration/LinearCalibration.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/geometry/PointSeries.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct CheckedLog : platform::LogLines
{
    void Add(const std::string& line) override
    {
        if (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos)
            std::abort();
    }
};

struct CheckedSeries : vistrel::PointSeries
{
    void Clear() override {}
    void Add(float x, float y, float z, const std::string&, platform::TColor) override
    {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            std::abort();
    }
    void SetTitle(const std::string&) override {}
};

bool IsFloatingPointError(const std::string& message)
{
    return message == platform::DivisionByZeroMessage ||
           message == platform::InvalidOperationMessage || message == platform::OverflowMessage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    static vistrel::GeometryState geometry;
    vistrel::WorkbenchState workbench(1000);
    constexpr int width = 160, height = 120;
    workbench.LeftImage = cv::Mat(height, width, CV_8UC1, cv::Scalar(0));
    workbench.RightImage = workbench.LeftImage;

    const int count = data[0] < 224 ? data[1] % 64 : (data[1] | (data[2] << 8)) % 1001;
    FuzzFloats floats(data + 3, size - 3);
    auto take = [&] { return floats.Next(); };

    CheckedLog log;
    CheckedSeries series;
    platform::Canvas left(platform::Picture(width, height));
    platform::Canvas right(platform::Picture(width, height));
    try
    {
        // Between the calibration's two halves the fuzzer's tables stand in for the
        // correspondence step.
        const vistrel::CalibrationOutputs outputs{log, &series, &left, &right};
        if (const auto guess = vistrel::StartCalibration(workbench, outputs))
        {
            for (int k = 0; k < count; ++k)
                for (int v = 0; v < 3; ++v)
                    workbench.Points[v][k] = cv::Point2f(take(), take());
            workbench.CorrespondenceCount = count;
            vistrel::CalibrateFromCorrespondences(geometry, workbench, *guess, outputs);
        }
    }
    catch (const platform::PlatformError& e)
    {
        if (!IsFloatingPointError(e.what()))
            std::abort();
    }
    return 0;
}
