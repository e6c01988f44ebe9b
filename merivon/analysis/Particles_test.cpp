// SPDX-License-Identifier: BSD-3-Clause
#include "Particles.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

namespace merivon
{
namespace
{

cv::Mat ReadLevels(const std::string& name)
{
    const std::string path = name.rfind("samples:", 0) == 0 ? testdata::Samples(name.substr(8))
                                                            : testdata::Fixture(name.substr(5));
    cv::Mat levels = cv::imread(path, cv::IMREAD_GRAYSCALE | cv::IMREAD_ANYDEPTH);
    EXPECT_FALSE(levels.empty()) << path;
    return levels;
}

RegionMask Whole(const cv::Mat& levels)
{
    return {{0, 0, levels.cols, levels.rows}, {}};
}

// Every case of testing/data/particles/reference.txt (made by make_reference.py beside it):
// counts, areas, boxes and grey levels as scikit-image's label and regionprops give them,
// centroids to 1e-12 pixel; the perimeter, the circularity from it and the Feret diameter to
// 1e-9 of the script's own implementation of the rules.
TEST(Particles, EqualTheReferenceOnEveryRow)
{
    std::ifstream file(testdata::Fixture("particles/reference.txt"));
    ASSERT_TRUE(file) << "no reference table";
    std::string line;
    int cases = 0;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream head(line);
        std::string word, picture;
        int lower = 0, upper = 0, neighbours = 0, holes = 0;
        std::size_t count = 0;
        head >> word >> picture >> lower >> upper >> neighbours >> holes >> count;
        ASSERT_EQ(word, "case");
        SCOPED_TRACE(line);
        ++cases;
        const cv::Mat levels = ReadLevels(picture);
        const ParticleRules rules{.Connected =
                                      neighbours == 8 ? Connectivity::Eight : Connectivity::Four,
                                  .IncludeHoles = holes == 1};
        const auto found = FindParticles(levels, Whole(levels), lower, upper, rules);
        EXPECT_EQ(found.size(), count);
        for (std::size_t k = 0; k < count; ++k)
        {
            ASSERT_TRUE(std::getline(file, line));
            std::istringstream row(line);
            Particle want;
            row >> want.Area >> want.X >> want.Y >> want.Box.Left >> want.Box.Top >>
                want.Box.Right >> want.Box.Bottom >> want.Perimeter >> want.Feret >> want.Mean >>
                want.Min >> want.Max;
            if (k >= found.size())
                continue;
            const Particle& got = found[k];
            SCOPED_TRACE("particle " + std::to_string(k + 1));
            EXPECT_EQ(got.Area, want.Area);
            EXPECT_NEAR(got.X, want.X, 1e-12);
            EXPECT_NEAR(got.Y, want.Y, 1e-12);
            EXPECT_EQ(got.Box, want.Box);
            EXPECT_NEAR(got.Perimeter, want.Perimeter, 1e-9);
            const double circularity =
                std::min(1.0, 4 * std::numbers::pi * want.Area / (want.Perimeter * want.Perimeter));
            EXPECT_NEAR(got.Circularity, circularity, 1e-9);
            EXPECT_NEAR(got.Feret, want.Feret, 1e-9);
            EXPECT_NEAR(got.Mean, want.Mean, 1e-12);
            EXPECT_EQ(got.Min, want.Min);
            EXPECT_EQ(got.Max, want.Max);
        }
    }
    EXPECT_EQ(cases, 24);
}

// The pictures, bands and rules of the reference table, and a region of any shape with holes and
// edges excluded, labelled in strips every way down to one row each: the particles equal those of
// one strip (checked above against the reference) exactly, field by field.
TEST(Particles, AnyNumberOfStripsFindsTheSameParticles)
{
    const struct
    {
        const char* Picture;
        int Lower, Upper;
    } bands[] = {{"data:particles/blobs.pgm", 100, 255},
                 {"data:particles/blobs16.tif", 25700, 65535},
                 {"data:particles/noise.pgm", 150, 255},
                 {"data:particles/noise.pgm", 0, 90},
                 {"samples:grey/coins_384x303.bmp", 130, 255},
                 {"samples:grey/camera_crop_301x299.bmp", 0, 60}};
    for (const auto& band : bands)
        for (const auto connected : {Connectivity::Eight, Connectivity::Four})
            for (const bool holes : {false, true})
            {
                const cv::Mat levels = ReadLevels(band.Picture);
                const ParticleRules rules{.Connected = connected, .IncludeHoles = holes};
                cv::Mat oval(levels.rows - 4, levels.cols - 6, CV_8UC1, cv::Scalar(0));
                cv::ellipse(oval, {oval.cols / 2, oval.rows / 2},
                            {oval.cols / 2 - 1, oval.rows / 3}, 20, 0, 360, cv::Scalar(255),
                            cv::FILLED);
                const RegionMask region{{3, 2, levels.cols - 3, levels.rows - 2}, oval};
                ParticleRules edges = rules;
                edges.ExcludeEdges = true;
                for (const auto& [where, how] : {std::pair{Whole(levels), rules}, {region, edges}})
                {
                    SCOPED_TRACE(testing::PrintToString(std::tuple{band.Picture, band.Lower,
                                                                   connected == Connectivity::Eight,
                                                                   holes, where.Whole()}));
                    const auto one = FindParticles(levels, where, band.Lower, band.Upper, how);
                    ASSERT_FALSE(one.empty());
                    ASSERT_EQ(FindParticles(levels, where, band.Lower, band.Upper, how, 4), one);
                    for (const int strips :
                         {2, 3, 7, 64, levels.rows - 1, levels.rows, levels.rows + 5})
                    {
                        SCOPED_TRACE(std::to_string(strips) + " strips");
                        EXPECT_EQ(
                            FindParticles(levels, where, band.Lower, band.Upper, how, 3, strips),
                            one);
                    }
                }
            }
}

// Joins across the border of two strips of two rows, exactly: pixels touching only at a corner
// across it (one particle with eight neighbours, two with four); a U whose arms meet only below
// it; a ring whose hole starts on the lower strip's first row.
TEST(Particles, StripsJoinAcrossTheirBorders)
{
    const auto picture = [](std::initializer_list<const char*> rows)
    {
        cv::Mat levels(static_cast<int>(rows.size()), static_cast<int>(std::strlen(*rows.begin())),
                       CV_8UC1);
        int y = 0;
        for (const char* row : rows)
        {
            for (int x = 0; x < levels.cols; ++x)
                levels.at<std::uint8_t>(y, x) = row[x] == '#' ? 200 : 0;
            ++y;
        }
        return levels;
    };
    const auto areas = [](const std::vector<Particle>& particles)
    {
        std::vector<std::int64_t> a;
        for (const auto& p : particles)
            a.push_back(p.Area);
        return a;
    };
    const cv::Mat corner = picture({"....", ".#..", "..#.", "...."});
    const cv::Mat u = picture({"#.#.", "#.#.", "#.#.", "###."});
    const cv::Mat ring = picture({".....", "####.", "#..#.", "####."});
    const ParticleRules four{.Connected = Connectivity::Four};
    const ParticleRules holes{.IncludeHoles = true};
    for (const int strips : {1, 2, 4})
    {
        SCOPED_TRACE(std::to_string(strips) + " strips");
        EXPECT_EQ(areas(FindParticles(corner, Whole(corner), 100, 255, {}, 2, strips)),
                  (std::vector<std::int64_t>{2}));
        EXPECT_EQ(areas(FindParticles(corner, Whole(corner), 100, 255, four, 2, strips)),
                  (std::vector<std::int64_t>{1, 1}));
        const auto joined = FindParticles(u, Whole(u), 100, 255, four, 2, strips);
        ASSERT_EQ(areas(joined), (std::vector<std::int64_t>{9}));
        EXPECT_EQ(joined[0].Box, (Rect{0, 0, 3, 4}));
        EXPECT_EQ(joined[0].Y, 15.0 / 9 + 0.5);
        EXPECT_EQ(areas(FindParticles(ring, Whole(ring), 100, 255, {}, 2, strips)),
                  (std::vector<std::int64_t>{10}));
        EXPECT_EQ(areas(FindParticles(ring, Whole(ring), 100, 255, holes, 2, strips)),
                  (std::vector<std::int64_t>{12}));
    }
}

// The 12 x 12 square of blobs.pgm, at columns 60..71, rows 10..21.
constexpr Rect Square{60, 10, 72, 22};

bool HasSquare(const std::vector<Particle>& particles)
{
    return std::any_of(particles.begin(), particles.end(),
                       [](const Particle& p) { return p.Box == Square; });
}

// Each filter's ends are included: a bound at the square's own area or circularity keeps it, the
// next value beyond drops it.
TEST(Particles, FiltersKeepBothEndsOfTheirRanges)
{
    const cv::Mat levels = ReadLevels("data:particles/blobs.pgm");
    const auto all = FindParticles(levels, Whole(levels), 100, 255, {});
    ASSERT_TRUE(HasSquare(all));
    const double c =
        std::find_if(all.begin(), all.end(), [](const Particle& p) { return p.Box == Square; })
            ->Circularity;
    struct Case
    {
        const char* Name;
        ParticleRules Rules;
        bool Kept;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"min size at its area", {.MinSize = 144}, true},
        {"min size above", {.MinSize = 145}, false},
        {"max size at its area", {.MaxSize = 144}, true},
        {"max size below", {.MaxSize = 143}, false},
        // 144 pixels of 0.5 x 0.5 make 36 square units.
        {"min size in units", {.MinSize = 36, .SizeInUnits = true, .UnitArea = 0.25}, true},
        {"min size in units above",
         {.MinSize = std::nextafter(36.0, inf), .SizeInUnits = true, .UnitArea = 0.25},
         false},
        {"max size in units", {.MaxSize = 36, .SizeInUnits = true, .UnitArea = 0.25}, true},
        {"max size in units below",
         {.MaxSize = std::nextafter(36.0, 0.0), .SizeInUnits = true, .UnitArea = 0.25},
         false},
        {"min circularity at its own", {.MinCircularity = c}, true},
        {"min circularity above", {.MinCircularity = std::nextafter(c, inf)}, false},
        {"max circularity at its own", {.MaxCircularity = c}, true},
        {"max circularity below", {.MaxCircularity = std::nextafter(c, 0.0)}, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.Name);
        EXPECT_EQ(HasSquare(FindParticles(levels, Whole(levels), 100, 255, k.Rules)), k.Kept);
    }
}

// A particle with a pixel on the region's border is left out, one a pixel inside it is kept; in
// a region of any shape the border is where the region's pixels meet pixels it does not hold.
TEST(Particles, ExcludeEdgesDropsWhatTouchesTheRegionsBorder)
{
    const cv::Mat levels = ReadLevels("data:particles/blobs.pgm");
    const ParticleRules exclude{.ExcludeEdges = true};
    const auto all = FindParticles(levels, Whole(levels), 100, 255, {});
    const auto inner = FindParticles(levels, Whole(levels), 100, 255, exclude);
    // blobs.pgm has one particle on each edge of the picture.
    EXPECT_EQ(inner.size(), all.size() - 4);
    for (const auto& p : inner)
        EXPECT_FALSE(p.Box.Left == 0 || p.Box.Top == 0 || p.Box.Right == levels.cols ||
                     p.Box.Bottom == levels.rows);

    // The square in a box one pixel larger: kept; in a box that ends at its last column: left
    // out; in a mask that leaves out a pixel beside it (above, below, left or right of one of its
    // pixels): left out too, but not for one that touches its corner pixel only diagonally.
    const auto inBox = [&](Rect box, cv::Mat inside = {}) {
        return HasSquare(FindParticles(levels, {box, inside}, 100, 255, exclude));
    };
    EXPECT_TRUE(inBox({59, 9, 73, 23}));
    EXPECT_FALSE(inBox({59, 9, 72, 23}));
    const struct
    {
        cv::Point Notch; // in the box, whose pixel 1, 1 is the square's top-left one
        bool Kept;
    } notches[] = {{{1, 0}, false},  {{5, 0}, false},   {{0, 5}, false}, {{13, 5}, false},
                   {{5, 13}, false}, {{12, 13}, false}, {{0, 0}, true},  {{13, 13}, true}};
    for (const auto& n : notches)
    {
        SCOPED_TRACE(testing::PrintToString(n.Notch));
        cv::Mat notched(14, 14, CV_8UC1, cv::Scalar(255));
        notched.at<std::uint8_t>(n.Notch) = 0;
        EXPECT_EQ(inBox({59, 9, 73, 23}, notched), n.Kept);
    }
}

// A region's mask limits the particles to its pixels, and pixels it leaves out are outside: a
// hole that opens onto them is no hole.
TEST(Particles, ARegionsMaskCutsParticlesAndOpensHoles)
{
    // A 5 x 5 ring around one background pixel.
    cv::Mat levels(7, 7, CV_8UC1, cv::Scalar(0));
    levels(cv::Rect(1, 1, 5, 5)).setTo(200);
    levels.at<std::uint8_t>(3, 3) = 0;
    const ParticleRules holes{.IncludeHoles = true};
    const RegionMask whole = Whole(levels);
    ASSERT_EQ(FindParticles(levels, whole, 100, 255, holes).at(0).Area, 25);
    EXPECT_EQ(FindParticles(levels, whole, 100, 255, {}).at(0).Area, 24);

    cv::Mat inside(7, 7, CV_8UC1, cv::Scalar(255));
    inside.col(3).setTo(0); // a column through the ring and its hole
    const auto cut = FindParticles(levels, {whole.Box, inside}, 100, 255, holes);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].Area, 10);
    EXPECT_EQ(cut[0].Box, (Rect{1, 1, 3, 6}));
    EXPECT_EQ(cut[1].Box, (Rect{4, 1, 6, 6}));

    inside.col(3).setTo(255);
    inside.at<std::uint8_t>(3, 3) = 0; // the hole itself left out of the region
    EXPECT_EQ(FindParticles(levels, {whole.Box, inside}, 100, 255, holes).at(0).Area, 24);
}

// Particles inside a particle's hole belong to it with holes included, at every depth.
TEST(Particles, NestedParticlesBelongToTheOutermostWithHolesIncluded)
{
    // Rings at 0..10, 2..8 and a pixel at 5, 5 with background between.
    cv::Mat levels(11, 11, CV_8UC1, cv::Scalar(200));
    levels(cv::Rect(1, 1, 9, 9)).setTo(0);
    levels(cv::Rect(2, 2, 7, 7)).setTo(200);
    levels(cv::Rect(3, 3, 5, 5)).setTo(0);
    levels.at<std::uint8_t>(5, 5) = 90; // in the band, another level
    const auto alone = FindParticles(levels, Whole(levels), 90, 255, {});
    ASSERT_EQ(alone.size(), 3u);
    EXPECT_EQ(alone[2].Area, 1);
    const auto held = FindParticles(levels, Whole(levels), 90, 255, {.IncludeHoles = true});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].Area, 121);
    EXPECT_EQ(held[0].Min, 0);
    EXPECT_EQ(held[0].Max, 200);
    EXPECT_NEAR(held[0].X, 5.5, 1e-12);
    EXPECT_NEAR(held[0].Perimeter, 44 - 4 * (2 - std::sqrt(2.0)), 1e-12);
}

// The summary's mean is the mean of the particles' means, not of their pixels: particles of 4
// pixels at 100 and 2 at 200 give 150, not 133.3.
TEST(Particles, SummaryAveragesTheParticles)
{
    cv::Mat levels(10, 10, CV_8UC1, cv::Scalar(0));
    levels(cv::Rect(1, 1, 2, 2)).setTo(100);
    levels(cv::Rect(6, 6, 2, 1)).setTo(200);
    const auto particles = FindParticles(levels, Whole(levels), 50, 255, {});
    const ParticleSummary s = SummariseParticles(particles, 100);
    EXPECT_EQ(s.Count, 2);
    EXPECT_EQ(s.TotalArea, 6);
    EXPECT_EQ(s.AverageSize, 3.0);
    EXPECT_EQ(s.AreaPercent, 6.0);
    EXPECT_EQ(s.Mean, 150.0);

    const ParticleSummary none = SummariseParticles({}, 0);
    EXPECT_EQ(none.Count, 0);
    EXPECT_FALSE(none.AverageSize || none.AreaPercent || none.Mean);
    EXPECT_EQ(SummariseParticles({}, 100).AreaPercent, 0.0);
}

// An empty band, an empty region and a band above the picture's levels find nothing.
TEST(Particles, FindNothingWhereNothingIsInTheBand)
{
    cv::Mat levels(4, 4, CV_16UC1, cv::Scalar(1000));
    EXPECT_TRUE(FindParticles(levels, Whole(levels), 2000, 1000, {}).empty());
    EXPECT_TRUE(FindParticles(levels, {{2, 2, 2, 4}, {}}, 0, 65535, {}).empty());
    EXPECT_TRUE(FindParticles(levels, Whole(levels), 1001, 65535, {}).empty());
    EXPECT_EQ(FindParticles(levels, Whole(levels), 1000, 1000, {}).at(0).Area, 16);
}

} // namespace
} // namespace merivon
