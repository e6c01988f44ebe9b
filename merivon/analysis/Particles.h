// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "Outline.h"
#include "RegionMask.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace merivon
{

// Which particles are kept and how they are joined.
struct ParticleRules
{
    Connectivity Connected = Connectivity::Eight;
    // A particle's holes (and whatever lies in them) belong to it: its area, centroid and grey
    // levels include them, and particles inside its holes are not counted on their own.
    bool IncludeHoles = false;
    bool ExcludeEdges = false; // leave out particles with a pixel beside the region's edge
    // Areas kept, both ends included, compared in pixels or, with SizeInUnits, in pixel area
    // units (the count times UnitArea).
    double MinSize = 0;
    double MaxSize = std::numeric_limits<double>::infinity();
    bool SizeInUnits = false;
    double UnitArea = 1;
    double MinCircularity = 0, MaxCircularity = 1; // both ends included

    bool operator==(const ParticleRules&) const = default;
};

// One particle, in picture pixels.
struct Particle
{
    std::int64_t Area = 0;  // pixels
    double X = 0, Y = 0;    // the centroid, pixel x covering x to x + 1
    Rect Box;               // columns Left to Right - 1, rows Top to Bottom - 1
    double Perimeter = 0;   // TracedPerimeter of its outer outline
    double Circularity = 0; // 4 pi Area / Perimeter^2, at most 1
    double Feret = 0;       // FeretDiameter of its outer outline
    double Mean = 0;        // its grey levels
    int Min = 0, Max = 0;

    bool operator==(const Particle&) const = default;
};

// The particles of the band lower..upper (both included) inside the region of levels (CV_8UC1 or
// CV_16UC1): the connected groups of band pixels that the region holds, in the raster order of
// their first pixels, filtered by the rules. The region must lie inside the picture. The work is
// shared by threads: the region's rows labelled in strips (by default one a thread), the
// particles' outlines traced in turns; the particles are the same for any number of either.
std::vector<Particle> FindParticles(const cv::Mat& levels, const RegionMask& region, int lower,
                                    int upper, const ParticleRules& rules, int threads = 1,
                                    int strips = 0);

// The particles of one region together: their count, their total area and its share of the
// region's pixels, the average area and the average of the particles' mean grey levels.
struct ParticleSummary
{
    std::int64_t Count = 0;
    std::int64_t TotalArea = 0;        // pixels
    std::optional<double> AverageSize; // pixels; none without particles
    std::optional<double> AreaPercent; // 100 TotalArea / regionPixels; none for an empty region
    std::optional<double> Mean;        // none without particles
};
ParticleSummary SummariseParticles(const std::vector<Particle>& particles,
                                   std::int64_t regionPixels);

} // namespace merivon
