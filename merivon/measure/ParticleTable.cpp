// SPDX-License-Identifier: BSD-3-Clause
#include "ParticleTable.h"

#include "InOrder.h"
#include "MeasureCsv.h"

#include "merivon/analysis/OnThreads.h"

#include <algorithm>
#include <charconv>

namespace merivon
{

namespace
{

// The fields that name a region: the file, the region's place and its ROI's name.
std::string RegionFields(const std::string& file, int region, const Measurement& m)
{
    std::string row = CsvField(file);
    row.append(",").append(std::to_string(region));
    row.append(",").append(CsvField(m.Roi));
    return row;
}

std::string Optional(const std::optional<double>& value)
{
    return value ? ShortestText(*value) : std::string();
}

} // namespace

std::string ParticleHeader(bool withPixelSize)
{
    return std::string("file,region,roi,particle,area_pixels,x,y,left,top,right,bottom,perimeter,"
                       "circularity,feret,mean,min,max") +
           (withPixelSize ? ",area,perimeter_length,feret_length,unit\r\n" : "\r\n");
}

std::string SummaryHeader(bool withPixelSize)
{
    return std::string("file,region,roi,left,top,right,bottom,count,total_area_pixels,"
                       "average_size_pixels,area_percent,mean") +
           (withPixelSize ? ",total_area,average_size,unit\r\n" : "\r\n");
}

std::string ParticleRows(const std::string& file, int region, const Measurement& m,
                         const std::vector<Particle>& particles,
                         const std::optional<PixelSize>& pixel, int threads)
{
    const std::string head = RegionFields(file, region, m);
    // Appended, not "," + field: GCC 12's -O3 sees an overlap in the literal's concatenation that
    // is not there (-Wrestrict).
    const std::string unit = pixel ? std::string(",").append(CsvField(pixel->Unit)) : std::string();
    // A picture can hold hundreds of thousands of particles: each row's numbers are written into
    // one buffer by std::to_chars (the shortest text that reads back, as ShortestText), with no
    // string of their own, and the rows are shared by the threads in runs of particles.
    const auto write = [&](std::size_t from, std::size_t to, std::string& rows)
    {
        constexpr std::size_t MostNumberText = 32; // a double's shortest text takes at most 24
        char numbers[16 * MostNumberText];
        rows.reserve((to - from) * (head.size() + 128));
        for (std::size_t k = from; k < to; ++k)
        {
            const Particle& p = particles[k];
            char* at = numbers;
            const auto put = [&at](auto value)
            {
                *at++ = ',';
                at = std::to_chars(at, at + MostNumberText, value).ptr;
            };
            put(k + 1);
            put(p.Area);
            put(p.X);
            put(p.Y);
            for (const int n : {p.Box.Left, p.Box.Top, p.Box.Right, p.Box.Bottom})
                put(n);
            for (const double v : {p.Perimeter, p.Circularity, p.Feret, p.Mean})
                put(v);
            put(p.Min);
            put(p.Max);
            rows.append(head).append(numbers, at);
            if (pixel)
            {
                rows.append(",").append(AreaText(p.Area, *pixel));
                at = numbers;
                put(p.Perimeter * pixel->Size);
                put(p.Feret * pixel->Size);
                rows.append(numbers, at).append(unit);
            }
            rows.append("\r\n");
        }
    };
    const std::size_t n = particles.size();
    // Below this many rows a thread costs more than it saves.
    constexpr std::size_t rowsEach = 4096;
    threads = static_cast<int>(std::clamp<std::size_t>(n / rowsEach, 1, std::max(threads, 1)));
    std::vector<std::string> parts(static_cast<std::size_t>(threads));
    const auto t = static_cast<std::size_t>(threads);
    OnThreads(
        threads, [&](int k)
        { write(n * std::size_t(k) / t, n * (std::size_t(k) + 1) / t, parts[std::size_t(k)]); });
    if (threads == 1)
        return std::move(parts[0]);
    std::size_t size = 0;
    for (const auto& part : parts)
        size += part.size();
    std::string rows;
    rows.reserve(size);
    for (const auto& part : parts)
        rows.append(part);
    return rows;
}

std::string SummaryRow(const std::string& file, int region, const Measurement& m,
                       const ParticleSummary& summary, const std::optional<PixelSize>& pixel)
{
    std::string row = RegionFields(file, region, m);
    for (const auto n :
         {std::int64_t{m.Region.Left}, std::int64_t{m.Region.Top}, std::int64_t{m.Region.Right},
          std::int64_t{m.Region.Bottom}, summary.Count, summary.TotalArea})
        row.append(",").append(std::to_string(n));
    for (const auto& v : {summary.AverageSize, summary.AreaPercent, summary.Mean})
        row.append(",").append(Optional(v));
    if (pixel)
    {
        row.append(",").append(AreaText(summary.TotalArea, *pixel));
        const double side = pixel->Size;
        row.append(",").append(
            summary.AverageSize ? ShortestText(*summary.AverageSize * side * side) : "");
        row.append(",").append(CsvField(pixel->Unit));
    }
    return row + "\r\n";
}

int ParticleThreads(const MeasureOptions& options, const Measurement& m)
{
    const std::int64_t pixels =
        std::int64_t{m.Region.Right - m.Region.Left} * (m.Region.Bottom - m.Region.Top);
    // Starting a thread costs about what labelling this many pixels does.
    constexpr std::int64_t pixelsEach = std::int64_t{1} << 18;
    const int cores = AvailableCores();
    const auto files = static_cast<int>(std::max<std::size_t>(options.Files.size(), 1));
    const int atOnce = std::clamp(options.Jobs.value_or(cores), 1, files);
    return static_cast<int>(
        std::clamp<std::int64_t>(pixels / pixelsEach, 1, std::max(cores / atOnce, 1)));
}

std::vector<Particle> MeasuredParticles(const MeasuredPicture& picture, const Measurement& m,
                                        const MeasureOptions& options)
{
    return FindParticles(picture.Levels, MeasuredRegion(m), m.Lower, m.Upper, options.Particles,
                         ParticleThreads(options, m));
}

} // namespace merivon
