// SPDX-License-Identifier: BSD-3-Clause
#include "Reprojection.h"

#include "BundleAdjustment.h"
#include "CameraCovariance.h"

#include <ceres/autodiff_cost_function.h>
#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace vistrel::metric
{
namespace
{

// The projections of Reprojection.h differentiated automatically, in the written-out cost's
// parameter blocks: the reference its derivatives are checked against. The world frame's view
// is the identity pose.
struct AutomaticReprojection
{
    cv::Point2d Seen, C;
    PointFrame Frame;

    template <typename T>
    bool operator()(const T* rotation, const T* translation, const T* point, const T* focal,
                    const T* radial, const T* c, T* residual) const
    {
        if (Frame == PointFrame::Anchored)
            ProjectAnchoredPoint(rotation, translation, point, focal[0], radial[0], c[0], c[1],
                                 residual);
        else
            ProjectPoint(rotation, translation, point, focal[0], radial[0], c[0], c[1], residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
    }
};

// The posed views' rotations (normalised below) and translations.
struct Pose
{
    std::array<double, 4> Rotation;
    std::array<double, 3> Translation;
};
const Pose Poses[] = {{{0.9, 0.1, -0.3, 0.2}, {0.4, -0.2, 1.5}},
                      {{0.7, -0.4, 0.2, 0.5}, {-1.1, 0.3, 0.2}},
                      {{0.95, 0.05, 0.2, -0.1}, {0.1, 0.1, -0.5}},
                      {{0.8, 0.3, 0.1, -0.5}, {0.2, -0.6, 0.9}},
                      {{0.99, 0.01, 0.0, 0.1}, {0, 0, 0.1}}};
constexpr int Reference = -1; // the world frame's view: no pose

struct ReprojectionCase
{
    const char* Name;
    int View; // in Poses, or Reference
    std::array<double, 3> Point;
    double Radial;
    bool PrincipalFree;
    FocalBlock Focal;
    bool FocalHeld = false; // its derivative zero
    // Anchored: the point is (u, v) in view 0 and the inverse depth there, the focal length
    // its inverse.
    PointFrame Frame = PointFrame::World;
};

// General rotations and points, with and without distortion, the world frame's view and posed
// ones, the principal point held and free, the focal length in every kind of block and held;
// one point nearly on the optical axis and one far off it, where the distortion's derivatives
// are largest.
using enum FocalBlock;
const ReprojectionCase Cases[] = {
    {"posed", 0, {0.3, 0.5, 9.0}, 0, false, Own},
    {"posedRadial", 1, {1.5, -2.0, 6.0}, -0.08, false, Own},
    {"posedPrincipal", 2, {-3, 2, 7}, 0.05, true, Own},
    {"posedFocalAfterOther", 3, {-1, 1.2, 8}, 0, false, AfterOtherTranslation},
    {"posedFocalAfterOwn", 1, {2, -0.7, 5}, 0.03, true, AfterOwnTranslation},
    {"posedFocalHeldAfterOwn", 3, {2, -0.7, 5}, 0.03, false, AfterOwnTranslation, true},
    {"reference", Reference, {0.6, -0.4, 4.0}, 0, false, Own},
    {"referenceRadial", Reference, {2.5, 1.8, 3.0}, 0.12, true, Own},
    {"referenceFocalAfterOther", Reference, {-0.3, 0.9, 6.0}, -0.04, false, AfterOtherTranslation},
    {"referenceFocalHeld", Reference, {-0.3, 0.9, 6.0}, 0, false, AfterOtherTranslation, true},
    {"onAxis", 4, {1e-4, -2e-4, 20}, 0.02, true, Own},
    {"anchoredPosed", 0, {350.5, 210.25, 0.12}, 0, false, Own, false, PointFrame::Anchored},
    {"anchoredRadial", 1, {-90, 610, 0.3}, -0.08, false, Own, false, PointFrame::Anchored},
    {"anchoredFocalAfterOther",
     3,
     {120, 80, -0.05},
     0.04,
     false,
     AfterOtherTranslation,
     false,
     PointFrame::Anchored},
    {"anchoredFocalAfterOwn",
     2,
     {400, 300, 0.2},
     0.03,
     false,
     AfterOwnTranslation,
     false,
     PointFrame::Anchored},
    {"anchoredFocalHeldAfterOwn",
     2,
     {400, 300, 0.2},
     0.03,
     false,
     AfterOwnTranslation,
     true,
     PointFrame::Anchored},
    {"anchoredReference",
     Reference,
     {280, 190, 0.25},
     0,
     false,
     AfterOtherTranslation,
     false,
     PointFrame::Anchored},
    {"anchoredReferenceRadial",
     Reference,
     {20, 460, 0.4},
     0.12,
     false,
     Own,
     false,
     PointFrame::Anchored},
};

class ReprojectionDerivatives : public ::testing::TestWithParam<ReprojectionCase>
{
};

// The blocks of the reference, (q, t, X, f, k, c), or none.
enum Source
{
    Q,
    T,
    P,
    F,
    K,
    C,
    None
};

struct Column
{
    Source From;
    int Index;
};

// The written cost's parameter blocks for the row's layout: the reference column each of their
// columns is (None: a column the reference does not have, whose derivative is zero) and their
// values.
struct WrittenBlocks
{
    std::vector<std::vector<Column>> Layout;
    std::vector<std::vector<double>> Values;
};

WrittenBlocks WrittenBlocksOf(const ReprojectionCase& row, bool posed,
                              const std::array<double, 4>& q, const std::array<double, 3>& t,
                              const std::array<double, 3>& X, double focal, double radial,
                              const std::array<double, 2>& c)
{
    WrittenBlocks blocks;
    const auto add = [&](std::vector<Column> columns, std::vector<double> value)
    {
        blocks.Layout.push_back(std::move(columns));
        blocks.Values.push_back(std::move(value));
    };
    std::array<double, 3> other = {7, 8, 9}; // another view's translation beside the focal length
    if (posed)
    {
        add({{Q, 0}, {Q, 1}, {Q, 2}, {Q, 3}}, {q.begin(), q.end()});
        if (row.Focal == FocalBlock::AfterOwnTranslation)
            add({{T, 0}, {T, 1}, {T, 2}, {F, 0}}, {t[0], t[1], t[2], focal});
        else
            add({{T, 0}, {T, 1}, {T, 2}}, {t.begin(), t.end()});
    }
    add({{P, 0}, {P, 1}, {P, 2}}, {X.begin(), X.end()});
    if (row.Focal == FocalBlock::Own)
        add({{F, 0}}, {focal});
    else if (row.Focal == FocalBlock::AfterOtherTranslation)
        add({{None, 0}, {None, 0}, {None, 0}, {F, 0}}, {other[0], other[1], other[2], focal});
    add({{K, 0}}, {radial});
    if (row.PrincipalFree)
        add({{C, 0}, {C, 1}}, {c[0], c[1]});
    return blocks;
}

// The written-out derivatives are those of automatic differentiation to rounding, block by
// block (zero by the other view's translation that shares the focal length's block), and the
// residual is the same to the last bit.
TEST_P(ReprojectionDerivatives, MatchAutomaticDifferentiation)
{
    const ReprojectionCase& row = GetParam();
    const bool posed = row.View != Reference;
    const Pose pose = posed ? Poses[row.View] : Pose{{1, 0, 0, 0}, {0, 0, 0}};
    std::array<double, 4> q = pose.Rotation;
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& e : q)
        e /= norm;
    std::array<double, 3> t = pose.Translation, X = row.Point;
    const bool anchored = row.Frame == PointFrame::Anchored;
    double focal = anchored ? 1 / 1234.5 : 1234.5, radial = row.Radial;
    std::array<double, 2> c = {317.25, 243.5};
    const cv::Point2d seen(301.7, 188.2), held(c[0], c[1]);

    // The reference: every block, (q, t, X, f, k, c).
    ceres::AutoDiffCostFunction<AutomaticReprojection, 2, 4, 3, 3, 1, 1, 2> automatic(
        new AutomaticReprojection{seen, held, row.Frame});
    const std::array<int, 6> sizes = {4, 3, 3, 1, 1, 2};
    std::array<double*, 6> all = {q.data(), t.data(), X.data(), &focal, &radial, c.data()};
    std::array<std::vector<double>, 6> expected;
    std::array<double*, 6> expectedBlocks{};
    for (std::size_t b = 0; b < 6; ++b)
    {
        expected[b].resize(2 * static_cast<std::size_t>(sizes[b]));
        expectedBlocks[b] = expected[b].data();
    }
    double expectedResidual[2];
    ASSERT_TRUE(automatic.Evaluate(all.data(), expectedResidual, expectedBlocks.data()));

    // The written cost's blocks, each column from a reference block's column or zero.
    auto [layout, values] = WrittenBlocksOf(row, posed, q, t, X, focal, radial, c);

    const ReprojectionCost written(seen, held, posed, row.PrincipalFree, row.Focal, row.FocalHeld,
                                   row.Frame);
    ASSERT_EQ(written.parameter_block_sizes().size(), layout.size());
    std::vector<double*> parameters;
    std::vector<std::vector<double>> actual;
    for (std::size_t b = 0; b < layout.size(); ++b)
    {
        EXPECT_EQ(written.parameter_block_sizes()[b], static_cast<int>(layout[b].size()));
        parameters.push_back(values[b].data());
        actual.emplace_back(2 * layout[b].size(), std::nan(""));
    }
    std::vector<double*> actualBlocks;
    for (auto& block : actual)
        actualBlocks.push_back(block.data());
    double residual[2];
    ASSERT_TRUE(written.Evaluate(parameters.data(), residual, actualBlocks.data()));
    EXPECT_EQ(residual[0], expectedResidual[0]);
    EXPECT_EQ(residual[1], expectedResidual[1]);
    for (std::size_t b = 0; b < layout.size(); ++b)
        for (int r = 0; r < 2; ++r)
            for (std::size_t j = 0; j < layout[b].size(); ++j)
            {
                const Column from = layout[b][j];
                const double want =
                    from.From == None || (from.From == F && row.FocalHeld)
                        ? 0
                        : expected[from.From]
                                  [static_cast<std::size_t>(r * sizes[from.From] + from.Index)];
                EXPECT_NEAR(actual[b][static_cast<std::size_t>(r) * layout[b].size() + j], want,
                            1e-10 * (1 + std::abs(want)))
                    << "block " << b << ", row " << r << ", column " << j;
            }

    // Without derivatives, or with only some of them asked for, the residual is the same.
    double only[2];
    ASSERT_TRUE(written.Evaluate(parameters.data(), only, nullptr));
    EXPECT_EQ(only[0], residual[0]);
    EXPECT_EQ(only[1], residual[1]);
    std::vector<double*> some(actualBlocks.size(), nullptr);
    some.back() = actualBlocks.back();
    ASSERT_TRUE(written.Evaluate(parameters.data(), only, some.data()));
    EXPECT_EQ(only[1], residual[1]);
}

INSTANTIATE_TEST_SUITE_P(Reprojection, ReprojectionDerivatives, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vistrel::metric

namespace vistrel::metric
{
namespace
{

// A small exact scene with its adjustment started off: three views turning about a cloud, the
// points and view 2 moved from the truth.
struct HeldScene
{
    Adjustment Start;
    ViewPixels Pixels;
};

HeldScene MakeHeldScene()
{
    HeldScene scene;
    const cv::Vec3d centre(0, 0, 5);
    std::array<cv::Matx33d, Views> rotations;
    std::array<cv::Vec3d, Views> translations;
    for (std::size_t v = 0; v < Views; ++v)
    {
        const double a = static_cast<double>(v) * 12 * CV_PI / 180;
        rotations[v] =
            cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
        translations[v] = centre - rotations[v] * centre;
    }
    const double scale = cv::norm(translations[2]);
    Adjustment& a = scene.Start;
    a.Focal = 800;
    for (std::size_t v = 0; v < Views; ++v)
    {
        SetRotation(a.Rotation[v], cv::Mat(rotations[v]));
        const cv::Vec3d t = translations[v] / scale;
        a.Translation[v] = {t[0], t[1], t[2]};
    }
    for (int k = 0; k < 40; ++k)
    {
        const cv::Vec3d X =
            centre + cv::Vec3d(std::sin(k * 1.3), std::cos(k * 0.7) * 0.8, std::sin(k * 2.1 + 0.5));
        for (std::size_t v = 0; v < Views; ++v)
        {
            const cv::Vec3d p = rotations[v] * X + translations[v];
            scene.Pixels[v].emplace_back(a.Focal * p[0] / p[2] + 320, a.Focal * p[1] / p[2] + 240);
        }
        const cv::Vec3d Xs = X / scale;
        a.Points.push_back({Xs[0] + 0.01 * std::sin(k), Xs[1], Xs[2] - 0.02 * std::cos(k)});
        a.Tracks.push_back(k);
    }
    auto& t2 = a.Translation[2]; // moved, on the unit sphere the adjustment keeps it on
    t2[1] += 0.02;
    const double norm = std::hypot(t2[0], t2[1], t2[2]);
    for (double& e : t2)
        e /= norm;
    return scene;
}

// A held focal length, in the profile's fit or known, is held to the last bit while everything
// else converges; a free one moves.
TEST(Adjust, HoldsAHeldFocalLengthExactly)
{
    const HeldScene scene = MakeHeldScene();
    const cv::Point2d c(320, 240);
    const double heldFocal = 760; // off the truth, so the fit pulls on it
    for (const auto& [fit, known] :
         {std::pair{Fit::Profile, false}, std::pair{Fit::Full, true}, std::pair{Fit::Full, false}})
    {
        Adjustment a = scene.Start;
        a.Focal = heldFocal;
        a.FocalHeld = known;
        const FitResult result = Adjust(a, scene.Pixels, c, 1.0, false, fit);
        EXPECT_TRUE(result.Converged);
        const bool held = fit == Fit::Profile || known;
        if (held)
            EXPECT_EQ(a.Focal, heldFocal);
        else
            EXPECT_NEAR(a.Focal, 800, 1e-3);
        EXPECT_NEAR(std::hypot(a.Translation[2][0], a.Translation[2][1], a.Translation[2][2]), 1,
                    1e-12);
    }
}

// The plain least-squares problem of the held scene's start, the principal point at (320, 240),
// the radial coefficient held; `points` gets the point blocks in order.
void AddHeldProblem(ceres::Problem& problem, HeldScene& scene, std::vector<double*>& points)
{
    Adjustment& a = scene.Start;
    const cv::Point2d c(320, 240);
    for (std::size_t i = 0; i < a.Points.size(); ++i)
    {
        points.push_back(a.Points[i].data());
        const auto k = static_cast<std::size_t>(a.Tracks[i]);
        problem.AddResidualBlock(new ReprojectionCost(scene.Pixels[0][k], c, false, false), nullptr,
                                 a.Points[i].data(), &a.Focal, &a.Radial);
        for (std::size_t v = 1; v < Views; ++v)
            problem.AddResidualBlock(new ReprojectionCost(scene.Pixels[v][k], c, true, false),
                                     nullptr, a.Rotation[v].data(), a.Translation[v].data(),
                                     a.Points[i].data(), &a.Focal, &a.Radial);
    }
    problem.SetParameterBlockConstant(&a.Radial);
    for (std::size_t v = 1; v < Views; ++v)
        problem.SetManifold(a.Rotation[v].data(), new ceres::QuaternionManifold());
    problem.SetManifold(a.Translation[2].data(), new ceres::SphereManifold<3>());
}

// The cameras' covariance with the points eliminated is the camera part of Ceres' general
// covariance of the whole problem, block by block in the tangent spaces; a camera block that no
// residual sees makes it singular.
TEST(CameraCovariance, IsTheCameraPartOfTheWholeCovariance)
{
    HeldScene scene = MakeHeldScene();
    Adjustment& a = scene.Start;
    for (const bool unseen : {false, true})
    {
        ceres::Problem problem;
        std::vector<double*> points;
        AddHeldProblem(problem, scene, points);
        std::vector<double*> cameras = {a.Rotation[1].data(), a.Translation[1].data(),
                                        a.Rotation[2].data(), a.Translation[2].data(), &a.Focal};
        std::array<double, 2> nobody = {1, 2};
        if (unseen)
        {
            problem.AddParameterBlock(nobody.data(), 2);
            cameras.push_back(nobody.data());
        }
        Eigen::MatrixXd covariance;
        const bool regular = CameraCovariance(problem, points, cameras, covariance);
        if (unseen)
        {
            EXPECT_FALSE(regular);
            continue;
        }
        ASSERT_TRUE(regular);
        ceres::Covariance general({});
        std::vector<std::pair<const double*, const double*>> pairs;
        for (const double* x : cameras)
            for (const double* y : cameras)
                pairs.emplace_back(x, y);
        ASSERT_TRUE(general.Compute(pairs, &problem));
        Eigen::Index row = 0;
        for (const double* x : cameras)
        {
            const int rows = problem.ParameterBlockTangentSize(x);
            Eigen::Index column = 0;
            for (const double* y : cameras)
            {
                const int columns = problem.ParameterBlockTangentSize(y);
                Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> block(
                    rows, columns);
                ASSERT_TRUE(general.GetCovarianceBlockInTangentSpace(x, y, block.data()));
                for (int r = 0; r < rows; ++r)
                    for (int k = 0; k < columns; ++k)
                        EXPECT_NEAR(covariance(row + r, column + k), block(r, k),
                                    1e-6 * std::sqrt(covariance(row + r, row + r) *
                                                     covariance(column + k, column + k)))
                            << "rows " << row + r << ", column " << column + k;
                column += columns;
            }
            row += rows;
        }
        EXPECT_EQ(row, covariance.rows());
    }
}

// The linearised fit's answer to a change of the residuals and its sandwich variance, with the
// rows weighted as a robust fit weights them, against the dense weighted least squares of the
// whole Jacobian: the cameras' step, what is left of the pattern, and
// e^T H^-1 J^T W^2 J H^-1 e for every camera coordinate (H = J^T W J).
TEST(CameraCovariance, AnswersAsDenseWeightedLeastSquares)
{
    HeldScene scene = MakeHeldScene();
    Adjustment& a = scene.Start;
    ceres::Problem problem;
    std::vector<double*> points;
    AddHeldProblem(problem, scene, points);
    const std::vector<double*> cameras = {a.Rotation[1].data(), a.Translation[1].data(),
                                          a.Rotation[2].data(), a.Translation[2].data(), &a.Focal};
    LinearisedFit fit;
    cv::RNG rng(17);
    const int rows = 2 * Views * static_cast<int>(a.Points.size());
    for (int r = 0; r < rows; ++r)
        fit.Weights.push_back(rng.uniform(0.2, 1.0));
    ASSERT_TRUE(Linearise(problem, points, cameras, fit));
    const ceres::CRSMatrix& crs = fit.Jacobian;
    ASSERT_EQ(crs.num_rows, rows);
    Eigen::MatrixXd J = Eigen::MatrixXd::Zero(crs.num_rows, crs.num_cols);
    for (int r = 0; r < crs.num_rows; ++r)
        for (int k = crs.rows[static_cast<std::size_t>(r)];
             k < crs.rows[static_cast<std::size_t>(r) + 1]; ++k)
            J(r, crs.cols[static_cast<std::size_t>(k)]) = crs.values[static_cast<std::size_t>(k)];
    const Eigen::VectorXd w = Eigen::Map<const Eigen::VectorXd>(fit.Weights.data(), rows);
    const Eigen::MatrixXd H = J.transpose() * w.asDiagonal() * J;
    const Eigen::MatrixXd Hinv = H.inverse();
    const Eigen::Index first = 3 * static_cast<Eigen::Index>(points.size());
    const Eigen::Index m = crs.num_cols - first;
    Eigen::VectorXd pattern(rows);
    for (int r = 0; r < rows; ++r)
        pattern[r] = rng.gaussian(1.0);
    const Eigen::VectorXd step = Hinv * J.transpose() * w.asDiagonal() * pattern;
    Eigen::VectorXd leftOver;
    const Eigen::VectorXd answer = CameraResponse(fit, pattern, leftOver);
    const Eigen::VectorXd denseLeft = pattern - J * step;
    for (Eigen::Index k = 0; k < m; ++k)
        EXPECT_NEAR(answer[k], step[first + k], 1e-8 * (1 + std::abs(step[first + k]))) << k;
    EXPECT_LT((leftOver - denseLeft).norm(), 1e-8 * denseLeft.norm());
    const Eigen::MatrixXd sandwich = Hinv * J.transpose() * w.cwiseAbs2().asDiagonal() * J * Hinv;
    for (Eigen::Index k = 0; k < m; ++k)
        EXPECT_NEAR(SandwichVariance(fit, k), sandwich(first + k, first + k),
                    1e-8 * sandwich(first + k, first + k))
            << k;
}

} // namespace
} // namespace vistrel::metric
