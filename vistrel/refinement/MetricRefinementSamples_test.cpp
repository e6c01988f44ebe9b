// SPDX-License-Identifier: BSD-3-Clause
#include "MetricRefinementScenes.h"

#include "SiftTracks.h"

#include "testing/TestData.h"
#include "vistrel/features/Correspondence.h"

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

// The workbench's tracks of a triplet: its correspondence step with the window's defaults.
cv::Mat WorkbenchTracks(const std::array<cv::Mat, 3>& grey)
{
    WorkbenchState workbench(1000);
    workbench.LeftImage = grey[0];
    workbench.RightImage = grey[2];
    test::RecordingLog log;
    const FeatureParameters parameters{{"1e-3", "10", "1000"}};
    FindCorrespondences(workbench, workbench.LeftImage, workbench.RightImage, 3, parameters, log,
                        [&] { workbench.MiddleImage = grey[1]; });
    const int count = workbench.CorrespondenceCount;
    cv::Mat measured(9, count, CV_32F);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < count; ++k)
        {
            const auto p =
                workbench
                    .Points[static_cast<std::size_t>(MatchedTable(v))][static_cast<std::size_t>(k)];
            measured.at<float>(3 * v, k) = p.x;
            measured.at<float>(3 * v + 1, k) = p.y;
            measured.at<float>(3 * v + 2, k) = 1;
        }
    return measured;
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
        const cv::Mat measured = c.Sift ? FindSiftTracks(grey) : WorkbenchTracks(grey);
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

} // namespace
} // namespace vistrel::test
