// SPDX-License-Identifier: BSD-3-Clause
#include "Particles.h"

#include "BandComponents.h"
#include "OnThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <numeric>

namespace merivon
{

namespace
{

bool Within(double value, double low, double high)
{
    return low <= value && value <= high;
}

// With holes included, each particle's and each hole's pixels added to the outermost particle
// around them, whose first pixel comes before theirs; the particles counted on their own.
std::vector<char> HoldHoles(BandComponents& found)
{
    auto& particles = found.Particles;
    std::vector<int> owner(particles.size());
    std::vector<char> counted(particles.size(), 1);
    for (std::size_t p = 0; p < particles.size(); ++p)
    {
        const int hole = particles[p].Around;
        owner[p] = hole < 0 ? static_cast<int>(p)
                            : owner[static_cast<std::size_t>(
                                  found.Holes[static_cast<std::size_t>(hole)].Around)];
        if (owner[p] != static_cast<int>(p))
        {
            particles[static_cast<std::size_t>(owner[p])].Add(particles[p]);
            counted[p] = 0;
        }
    }
    for (const auto& hole : found.Holes)
        particles[static_cast<std::size_t>(owner[static_cast<std::size_t>(hole.Around)])].Add(hole);
    return counted;
}

// A particle's measures from its sums and its outline, traced into outline, in picture pixels.
Particle Measured(const ComponentSums& s, const Rect& box, const BitPicture& band,
                  Connectivity connected, std::vector<cv::Point>& outline)
{
    TraceOutline(band, s.First, connected, outline);
    Particle particle;
    particle.Perimeter = TracedPerimeter(outline);
    particle.Circularity = std::min(1.0, 4 * std::numbers::pi * static_cast<double>(s.Count) /
                                             (particle.Perimeter * particle.Perimeter));
    particle.Area = s.Count;
    particle.X = box.Left + static_cast<double>(s.X) / static_cast<double>(s.Count) + 0.5;
    particle.Y = box.Top + static_cast<double>(s.Y) / static_cast<double>(s.Count) + 0.5;
    particle.Box = {box.Left + s.Left, box.Top + s.First.y, box.Left + s.Right + 1,
                    box.Top + s.Bottom + 1};
    particle.Feret = FeretDiameter(outline);
    particle.Mean = static_cast<double>(s.Levels) / static_cast<double>(s.Count);
    particle.Min = s.Min;
    particle.Max = s.Max;
    return particle;
}

} // namespace

std::vector<Particle> FindParticles(const cv::Mat& levels, const RegionMask& region, int lower,
                                    int upper, const ParticleRules& rules, int threads, int strips)
{
    const Rect& r = region.Box;
    if (r.Right <= r.Left || r.Bottom <= r.Top || lower > upper)
        return {};
    threads = std::max(threads, 1);
    const cv::Mat box = levels(cv::Rect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    BandComponents found = FindBandComponents(box, region.Inside,
                                              {.Lower = lower,
                                               .Upper = upper,
                                               .Connected = rules.Connected,
                                               .Holes = rules.IncludeHoles,
                                               .Edges = rules.ExcludeEdges},
                                              strips > 0 ? strips : threads, threads);
    const std::vector<char> counted =
        rules.IncludeHoles ? HoldHoles(found) : std::vector<char>(found.Particles.size(), 1);

    // The particles the edge and the size keep: only those are traced.
    std::vector<const ComponentSums*> kept;
    for (std::size_t p = 0; p < found.Particles.size(); ++p)
    {
        const ComponentSums& s = found.Particles[p];
        const double size =
            rules.SizeInUnits
                ? static_cast<double>(static_cast<long double>(s.Count) * rules.UnitArea)
                : static_cast<double>(s.Count);
        if (counted[p] && !s.Edge && Within(size, rules.MinSize, rules.MaxSize))
            kept.push_back(&s);
    }
    std::vector<Particle> measured(kept.size());
    // Each thread takes the next few particles in turn, the large ones first: one particle can
    // hold most of the outline's length, and the thread that takes it last holds up the others.
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    constexpr int LargeSide = 256; // a box's width and height together, in pixels
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t k)
                          {
                              const ComponentSums& s = *kept[k];
                              return s.Right - s.Left + s.Bottom - s.First.y >= LargeSide;
                          });
    constexpr std::size_t Turn = 16;
    std::atomic<std::size_t> next{0};
    OnThreads(std::min<int>(threads, static_cast<int>((kept.size() + Turn - 1) / Turn)),
              [&](int)
              {
                  std::vector<cv::Point> outline;
                  for (std::size_t from; (from = next.fetch_add(Turn)) < kept.size();)
                      for (std::size_t i = from; i < std::min(from + Turn, kept.size()); ++i)
                      {
                          const std::size_t k = order[i];
                          measured[k] = Measured(*kept[k], r, found.Band, rules.Connected, outline);
                      }
              });
    std::erase_if(measured, [&](const Particle& p)
                  { return !Within(p.Circularity, rules.MinCircularity, rules.MaxCircularity); });
    return measured;
}

ParticleSummary SummariseParticles(const std::vector<Particle>& particles,
                                   std::int64_t regionPixels)
{
    ParticleSummary summary;
    double means = 0;
    for (const auto& p : particles)
    {
        ++summary.Count;
        summary.TotalArea += p.Area;
        means += p.Mean;
    }
    if (summary.Count > 0)
    {
        const auto count = static_cast<double>(summary.Count);
        summary.AverageSize = static_cast<double>(summary.TotalArea) / count;
        summary.Mean = means / count;
    }
    if (regionPixels > 0)
        summary.AreaPercent =
            static_cast<double>(summary.TotalArea) * 100.0 / static_cast<double>(regionPixels);
    return summary;
}

} // namespace merivon
