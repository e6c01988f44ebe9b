// SPDX-License-Identifier: BSD-3-Clause
#include "ParticleTable.h"

#include "MeasureCsv.h"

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
                         const std::optional<PixelSize>& pixel)
{
    const std::string head = RegionFields(file, region, m);
    std::string rows;
    int number = 0;
    for (const auto& p : particles)
    {
        std::string row = head;
        for (const auto n : {std::int64_t{++number}, p.Area})
            row.append(",").append(std::to_string(n));
        for (const double v : {p.X, p.Y})
            row.append(",").append(ShortestText(v));
        for (const int n : {p.Box.Left, p.Box.Top, p.Box.Right, p.Box.Bottom})
            row.append(",").append(std::to_string(n));
        for (const double v : {p.Perimeter, p.Circularity, p.Feret, p.Mean})
            row.append(",").append(ShortestText(v));
        for (const int n : {p.Min, p.Max})
            row.append(",").append(std::to_string(n));
        if (pixel)
        {
            row.append(",").append(AreaText(p.Area, *pixel));
            row.append(",").append(ShortestText(p.Perimeter * pixel->Size));
            row.append(",").append(ShortestText(p.Feret * pixel->Size));
            row.append(",").append(CsvField(pixel->Unit));
        }
        rows.append(row).append("\r\n");
    }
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

std::vector<Particle> MeasuredParticles(const MeasuredPicture& picture, const Measurement& m,
                                        const MeasureOptions& options)
{
    return FindParticles(picture.Levels, MeasuredRegion(m), m.Lower, m.Upper, options.Particles);
}

} // namespace merivon
