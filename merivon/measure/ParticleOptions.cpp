// SPDX-License-Identifier: BSD-3-Clause
#include "ParticleOptions.h"

#include "platform/PlatformError.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace merivon
{

namespace
{

[[noreturn]] void Refuse(const std::string& message)
{
    throw platform::PlatformError(message);
}

std::string FileName(const char* option, const std::string& value)
{
    if (value.empty())
        Refuse(std::string(option) + " needs a file, not an empty name");
    return value;
}

} // namespace

std::pair<double, double> ParseRange(const std::string& option, const std::string& text)
{
    const std::string wrong =
        option +
        " needs MIN-MAX, two numbers of 0 or more (MAX may be left out or Infinity), "
        "not '" +
        text + "'";
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0)
        Refuse(wrong);
    const auto number = [&](const std::string& part)
    {
        double value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || !(value >= 0) ||
            std::isnan(value))
            Refuse(wrong);
        return value;
    };
    const double low = number(text.substr(0, dash));
    const std::string upper = text.substr(dash + 1);
    const double high = upper.empty() || upper == "Infinity"
                            ? std::numeric_limits<double>::infinity()
                            : number(upper);
    if (low > high)
        Refuse(option + ": MIN is above MAX in '" + text + "'");
    return {low, high};
}

void TakeRoiFile(MeasureOptions& options, const std::vector<std::string>& values)
{
    options.RoiFiles.push_back(FileName("--roi", values[0]));
}

void TakeParticlesFile(MeasureOptions& options, const std::vector<std::string>& values)
{
    options.ParticlesFile = FileName("--particles", values[0]);
}

void TakeSummaryFile(MeasureOptions& options, const std::vector<std::string>& values)
{
    options.SummaryFile = FileName("--particle-summary", values[0]);
}

void TakeSizeRange(MeasureOptions& options, const std::vector<std::string>& values)
{
    std::tie(options.Particles.MinSize, options.Particles.MaxSize) =
        ParseRange("--size", values[0]);
}

void TakeCircularityRange(MeasureOptions& options, const std::vector<std::string>& values)
{
    const auto [low, high] = ParseRange("--circularity", values[0]);
    if (high > 1)
        Refuse("--circularity: a circularity lies between 0 and 1, not '" + values[0] + "'");
    options.Particles.MinCircularity = low;
    options.Particles.MaxCircularity = high;
}

void CheckParticleOptions(MeasureOptions& options, const std::set<std::string>& given)
{
    const bool tables = !options.ParticlesFile.empty() || !options.SummaryFile.empty();
    for (const char* flag : {"--four-connected", "--include-holes", "--exclude-edges", "--size",
                             "--size-in-units", "--circularity"})
        if (!tables && given.count(flag))
            Refuse(std::string(flag) + " needs --particles FILE or --particle-summary FILE");
    if (options.Particles.SizeInUnits)
    {
        if (!options.Pixel)
            Refuse("--size-in-units needs --pixel-size");
        options.Particles.UnitArea = options.Pixel->Size * options.Pixel->Size;
    }
}

} // namespace merivon
