// SPDX-License-Identifier: BSD-3-Clause
#include "Particles.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace merivon
{

namespace
{

int Neighbours(Connectivity c)
{
    return c == Connectivity::Eight ? 8 : 4;
}

// The background between particles is joined the other way: with eight neighbours for the
// particles, two background pixels that touch at a corner are parted by the particles.
Connectivity Background(Connectivity c)
{
    return c == Connectivity::Eight ? Connectivity::Four : Connectivity::Eight;
}

// The first pixel of each label in raster order; label 0 included.
std::vector<cv::Point> FirstPixels(const cv::Mat& labels, int count)
{
    std::vector<cv::Point> first(count, cv::Point(-1, -1));
    int found = 0;
    for (int y = 0; y < labels.rows && found < count; ++y)
    {
        const int* row = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (first[row[x]].x < 0)
            {
                first[row[x]] = {x, y};
                ++found;
            }
    }
    return first;
}

// For each particle label, the particle that counts it: itself, or with holes included the
// outermost particle around it. A hole's first pixel has the particle around it above it (a
// background pixel there would belong to the hole); a particle's first pixel has above it the
// background around it, which is a hole of another particle or the outside.
struct Owners
{
    std::vector<int> OfParticle; // by particle label
    std::vector<int> OfHole;     // by background label; 0: not inside any particle
    cv::Mat BackgroundLabels;
};

Owners FindOwners(const cv::Mat& labels, int particleCount, const RegionMask& region,
                  Connectivity connected)
{
    Owners owners;
    cv::Mat background = labels == 0;
    if (!region.Whole())
        background |= region.Inside == 0;
    const int backgroundCount = cv::connectedComponents(background, owners.BackgroundLabels,
                                                        Neighbours(Background(connected)), CV_32S);
    const cv::Mat& bg = owners.BackgroundLabels;
    // The outside: background on the box's border, and background the region does not hold.
    std::vector<char> outside(backgroundCount, 0);
    outside[0] = 1; // label 0 marks the particles' pixels
    for (int x = 0; x < bg.cols; ++x)
        outside[bg.at<int>(0, x)] = outside[bg.at<int>(bg.rows - 1, x)] = 1;
    for (int y = 0; y < bg.rows; ++y)
        outside[bg.at<int>(y, 0)] = outside[bg.at<int>(y, bg.cols - 1)] = 1;
    if (!region.Whole())
        for (int y = 0; y < bg.rows; ++y)
            for (int x = 0; x < bg.cols; ++x)
                if (region.Inside.at<std::uint8_t>(y, x) == 0)
                    outside[bg.at<int>(y, x)] = 1;

    const auto holeFirst = FirstPixels(bg, backgroundCount);
    const auto particleFirst = FirstPixels(labels, particleCount);
    std::vector<int> aroundHole(backgroundCount, 0), aroundParticle(particleCount, 0);
    for (int b = 1; b < backgroundCount; ++b)
        if (!outside[b])
            aroundHole[b] = labels.at<int>(holeFirst[b] - cv::Point(0, 1));
    for (int p = 1; p < particleCount; ++p)
        if (particleFirst[p].y > 0)
        {
            const int b = bg.at<int>(particleFirst[p] - cv::Point(0, 1));
            aroundParticle[p] = outside[b] ? 0 : b;
        }
    owners.OfParticle.assign(particleCount, 0);
    for (int p = 1; p < particleCount; ++p)
    {
        int outer = p;
        while (aroundParticle[outer] != 0)
            outer = aroundHole[aroundParticle[outer]];
        owners.OfParticle[p] = outer;
    }
    owners.OfHole.assign(backgroundCount, 0);
    for (int b = 1; b < backgroundCount; ++b)
        if (!outside[b])
            owners.OfHole[b] = owners.OfParticle[aroundHole[b]];
    return owners;
}

// Particles with a pixel beside the region's edge: on the box's border, or next to a pixel the
// region does not hold.
std::vector<char> OnEdge(const cv::Mat& labels, int count, const RegionMask& region)
{
    std::vector<char> edge(count, 0);
    for (int x = 0; x < labels.cols; ++x)
        edge[labels.at<int>(0, x)] = edge[labels.at<int>(labels.rows - 1, x)] = 1;
    for (int y = 0; y < labels.rows; ++y)
        edge[labels.at<int>(y, 0)] = edge[labels.at<int>(y, labels.cols - 1)] = 1;
    if (!region.Whole())
        for (int y = 1; y + 1 < labels.rows; ++y)
            for (int x = 1; x + 1 < labels.cols; ++x)
            {
                const cv::Mat& in = region.Inside;
                if (in.at<std::uint8_t>(y - 1, x) == 0 || in.at<std::uint8_t>(y + 1, x) == 0 ||
                    in.at<std::uint8_t>(y, x - 1) == 0 || in.at<std::uint8_t>(y, x + 1) == 0)
                    edge[labels.at<int>(y, x)] = 1;
            }
    return edge;
}

// Sums over one particle's pixels.
struct Sums
{
    std::int64_t Count = 0, X = 0, Y = 0, Levels = 0;
    int Min = 65536, Max = -1;
    cv::Point First;                     // the first pixel in raster order
    int Left = 0, Right = 0, Bottom = 0; // the box's right and bottom included
};

// The sums of each counted particle, and the particles in the raster order of their first pixels
// (which come before the pixels of their holes).
template <typename Level>
void AddPixels(const cv::Mat& box, const cv::Mat& labels, const Owners* owners,
               std::vector<Sums>& sums, std::vector<int>& order)
{
    for (int y = 0; y < box.rows; ++y)
    {
        const Level* level = box.ptr<Level>(y);
        const int* label = labels.ptr<int>(y);
        const int* hole = owners ? owners->BackgroundLabels.ptr<int>(y) : nullptr;
        for (int x = 0; x < box.cols; ++x)
        {
            int owner = label[x];
            if (owners)
                owner = owner != 0 ? owners->OfParticle[owner] : owners->OfHole[hole[x]];
            if (owner == 0)
                continue;
            Sums& s = sums[owner];
            const int v = level[x];
            if (s.Count == 0)
            {
                s.First = {x, y};
                s.Left = s.Right = x;
                order.push_back(owner);
            }
            s.Left = std::min(s.Left, x);
            s.Right = std::max(s.Right, x);
            s.Bottom = y;
            ++s.Count;
            s.X += x;
            s.Y += y;
            s.Levels += v;
            s.Min = std::min(s.Min, v);
            s.Max = std::max(s.Max, v);
        }
    }
}

bool Within(double value, double low, double high)
{
    return low <= value && value <= high;
}

} // namespace

std::vector<Particle> FindParticles(const cv::Mat& levels, const RegionMask& region, int lower,
                                    int upper, const ParticleRules& rules)
{
    const Rect& r = region.Box;
    if (r.Right <= r.Left || r.Bottom <= r.Top || lower > upper)
        return {};
    const cv::Mat box = levels(cv::Rect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    // Kept from one picture to the next on each thread: a picture of 12 million pixels takes
    // 60 MB of band and labels, whose fresh pages cost more than labelling them.
    thread_local cv::Mat band, labels;
    cv::inRange(box, cv::Scalar(lower), cv::Scalar(upper), band);
    if (!region.Whole())
        band &= region.Inside != 0;
    // The labels alone: with its statistics OpenCV's labelling took 560 MB for a picture of
    // 400 000 particles; the boxes come from the sums instead.
    const int count = cv::connectedComponents(band, labels, Neighbours(rules.Connected), CV_32S);

    std::optional<Owners> owners;
    if (rules.IncludeHoles)
        owners = FindOwners(labels, count, region, rules.Connected);
    std::vector<Sums> sums(count);
    std::vector<int> order;
    if (levels.depth() == CV_8U)
        AddPixels<std::uint8_t>(box, labels, owners ? &*owners : nullptr, sums, order);
    else
        AddPixels<std::uint16_t>(box, labels, owners ? &*owners : nullptr, sums, order);
    const std::vector<char> edge =
        rules.ExcludeEdges ? OnEdge(labels, count, region) : std::vector<char>(count, 0);

    std::vector<Particle> particles;
    std::vector<cv::Point> outline;
    for (const int p : order)
    {
        const Sums& s = sums[p];
        if (edge[p])
            continue;
        const double size =
            rules.SizeInUnits
                ? static_cast<double>(static_cast<long double>(s.Count) * rules.UnitArea)
                : static_cast<double>(s.Count);
        if (!Within(size, rules.MinSize, rules.MaxSize))
            continue;
        TraceOutline(band, s.First, rules.Connected, outline);
        Particle particle;
        particle.Perimeter = TracedPerimeter(outline);
        particle.Circularity = std::min(1.0, 4 * std::numbers::pi * static_cast<double>(s.Count) /
                                                 (particle.Perimeter * particle.Perimeter));
        if (!Within(particle.Circularity, rules.MinCircularity, rules.MaxCircularity))
            continue;
        particle.Area = s.Count;
        particle.X = r.Left + static_cast<double>(s.X) / static_cast<double>(s.Count) + 0.5;
        particle.Y = r.Top + static_cast<double>(s.Y) / static_cast<double>(s.Count) + 0.5;
        particle.Box = {r.Left + s.Left, r.Top + s.First.y, r.Left + s.Right + 1,
                        r.Top + s.Bottom + 1};
        particle.Feret = FeretDiameter(outline);
        particle.Mean = static_cast<double>(s.Levels) / static_cast<double>(s.Count);
        particle.Min = s.Min;
        particle.Max = s.Max;
        particles.push_back(particle);
    }
    return particles;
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
