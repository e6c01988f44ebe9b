// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"

#include "SiftTracks.h"

#include "testing/CornerTracks.h"
#include "testing/TestData.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <sstream>

namespace vistrel::test
{
namespace
{

// The ground truth of a sample triplet: the first camera's focal length and every rotation.
struct Truth
{
    double Focal = 0;
    std::array<cv::Matx33d, 3> Rotations;
};

Truth ReadTruth(const std::string& triplet)
{
    std::ifstream file(testdata::Samples(triplet + "/cameras.txt"));
    Truth truth;
    std::string line;
    std::size_t view = 0;
    while (std::getline(file, line) && view < 3)
    {
        std::istringstream in(line.substr(std::min<std::size_t>(2, line.size())));
        if (line.rfind("K ", 0) == 0 && truth.Focal == 0)
            in >> truth.Focal;
        if (line.rfind("R ", 0) == 0)
        {
            for (int i = 0; i < 9; ++i)
                in >> truth.Rotations[view].val[i];
            ++view;
        }
    }
    EXPECT_EQ(view, 3u) << triplet;
    EXPECT_GT(truth.Focal, 0) << triplet;
    return truth;
}

std::array<cv::Mat, 3> LoadTriplet(const std::string& triplet)
{
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
    {
        grey[v] = cv::imread(testdata::Samples(triplet + "/view" + std::to_string(v + 1) + ".bmp"),
                             cv::IMREAD_GRAYSCALE);
        EXPECT_FALSE(grey[v].empty()) << triplet << " " << v;
    }
    return grey;
}

// Both sample triplets from the workbench's tracks and from the stage's own: the focal length
// and every pair's rotation against the cameras' ground truth, and a sigma that covers the
// focal length's error. The limits are those the refinement must meet on them; the temple's
// corner tracks alone (no SIFT tracks beside them) meet only 2 % and 0.3 degrees.
TEST(RefineMetric, MatchesTheGroundTruthOfTheSampleTriplets)
{
    const struct
    {
        const char* Triplet;
        bool Sift;
        double FocalShare, Degrees;
    } cases[] = {
        {"triplet-temple", false, 0.02, 0.3},
        {"triplet-temple", true, 0.01, 0.25},
        {"triplet-fountain", false, 0.01, 0.25},
        {"triplet-fountain", true, 0.01, 0.25},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::string(c.Triplet) + (c.Sift ? " sift" : " workbench");
        const auto grey = LoadTriplet(c.Triplet);
        const cv::Mat measured = c.Sift ? FindSiftTracks(grey) : FindCornerTracks(grey);
        const auto outcome = RefineMetric(measured, grey[0].size());
        ASSERT_TRUE(outcome.Result) << name << ": " << outcome.Refusal;
        const auto& r = *outcome.Result;
        const Truth truth = ReadTruth(c.Triplet);
        std::cout << name << ": focal " << r.Focal << " (" << 100 * (r.Focal / truth.Focal - 1)
                  << " %), sigma " << r.FocalSigma << ", inliers " << r.Tracks.size() << " of "
                  << measured.cols << ", mean reprojection error " << r.MeanReprojectionError
                  << " px\n";
        EXPECT_NEAR(r.Focal, truth.Focal, c.FocalShare * truth.Focal) << name;
        EXPECT_LT(std::abs(r.Focal - truth.Focal), 3 * r.FocalSigma) << name;
        EXPECT_FALSE(r.FocalPoorlyDetermined) << name;
        EXPECT_LT(r.MeanReprojectionError, 0.5) << name;
        for (const auto& [a, b] : {std::pair{0, 1}, {1, 2}, {0, 2}})
        {
            const double error = AngleDegrees(r.RelativeRotation(a, b),
                                              truth.Rotations[static_cast<std::size_t>(b)] *
                                                  truth.Rotations[static_cast<std::size_t>(a)].t());
            std::cout << name << ": rotation " << a + 1 << "-" << b + 1 << " off by " << error
                      << " degrees\n";
            EXPECT_LT(error, c.Degrees) << name << " " << a << " " << b;
        }
    }
}

// Tracks of a textured picture and two shifted, slightly scaled copies: every track's pixels
// must be the same scene point under the known maps.
TEST(FindSiftTracks, FollowsKnownMotionThroughThreePictures)
{
    cv::Mat texture(480, 640, CV_8U);
    cv::RNG rng(21);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 2);
    const std::array<cv::Matx23d, 3> maps = {cv::Matx23d(1, 0, 0, 0, 1, 0),
                                             cv::Matx23d(1.02, 0, -14, 0, 1.02, 6),
                                             cv::Matx23d(0.98, 0.02, 11, -0.02, 0.98, -9)};
    std::array<cv::Mat, 3> grey;
    for (std::size_t v = 0; v < 3; ++v)
        cv::warpAffine(texture, grey[v], cv::Mat(maps[v]), texture.size());
    const cv::Mat tracks = FindSiftTracks(grey);
    ASSERT_GT(tracks.cols, 100);
    int wrong = 0;
    for (int k = 0; k < tracks.cols; ++k)
    {
        const cv::Point2d p0(tracks.at<float>(0, k), tracks.at<float>(1, k));
        for (int v = 1; v < 3; ++v)
        {
            const cv::Vec3d x(p0.x, p0.y, 1);
            const cv::Vec2d expected = maps[static_cast<std::size_t>(v)] * x;
            const cv::Point2d seen(tracks.at<float>(3 * v, k), tracks.at<float>(3 * v + 1, k));
            wrong += cv::norm(seen - cv::Point2d(expected[0], expected[1])) > 1.5;
        }
        EXPECT_EQ(tracks.at<float>(8, k), 1);
    }
    EXPECT_LT(wrong, tracks.cols / 50) << "of " << tracks.cols;
}

// Blobs at known places off the pixel grid: the features must sit on them on the average (a
// bias of the detector's doubling, a quarter pixel, shifts every track of every view alike),
// detected on the picture itself and on a reduced copy of it.
TEST(FindSiftTracks, PlacesFeaturesWhereTheBlobsAre)
{
    constexpr double blobSigma = 5;
    std::vector<cv::Point2d> centres;
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 10; ++column)
            centres.emplace_back(40 + 62 * column + 0.37 * row, 40 + 66 * row + 0.21 * column);
    cv::Mat picture(480, 640, CV_8U);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
        {
            double level = 40;
            for (const auto& c : centres)
                level += 180 * std::exp(-((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) /
                                        (2 * blobSigma * blobSigma));
            picture.at<uchar>(y, x) = cv::saturate_cast<uchar>(level);
        }
    for (const auto& [maxSide, tolerance] : {std::pair(640, 0.05), std::pair(320, 0.1)})
    {
        SiftFeatures features;
        FindSiftTracks({picture, picture, picture}, features, 4000, 0.8, maxSide);
        cv::Point2d bias;
        int found = 0;
        for (const auto& c : centres)
        {
            // The key nearest the blob's centre; a blob gives one feature at its own scale.
            double nearest = 2;
            cv::Point2d offset;
            for (const auto& key : features.Keys[0])
                if (const cv::Point2d d = cv::Point2d(key.pt) - c; cv::norm(d) < nearest)
                    nearest = cv::norm(d), offset = d;
            if (nearest < 2)
                bias += offset, ++found;
        }
        ASSERT_GT(found, 50) << "detected on a picture at most " << maxSide << " across";
        bias *= 1.0 / found;
        EXPECT_LT(std::abs(bias.x), tolerance) << "detected at most " << maxSide << " across";
        EXPECT_LT(std::abs(bias.y), tolerance) << "detected at most " << maxSide << " across";
    }
}

} // namespace
} // namespace vistrel::test
