#include "Reprojection.h"

#include <ceres/autodiff_cost_function.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace vistrel::metric
{
namespace
{

// The projection of Reprojection.h differentiated automatically, in the written-out cost's
// parameter blocks: the reference its derivatives are checked against.
struct AutomaticReprojection
{
    cv::Point2d Seen, C;

    template <typename T>
    bool operator()(const T* rotation, const T* translation, const T* point, const T* focal,
                    const T* radial, const T* c, T* residual) const
    {
        ProjectPoint(rotation, translation, point, focal[0], radial[0], c[0], c[1], residual);
        residual[0] -= T(Seen.x);
        residual[1] -= T(Seen.y);
        return true;
    }
};

struct ReprojectionCase
{
    const char* Name;
    std::array<double, 4> Rotation; // normalised below
    std::array<double, 3> Translation, Point;
    double Radial;
    bool Posed, PrincipalFree;
    FocalBlock Focal;
};

// General rotations and points, with and without distortion, the world frame's view and a
// posed one, the principal point held and free, the focal length in every kind of block; one
// point nearly on the optical axis and one far off it, where the distortion's derivatives are
// largest.
const ReprojectionCase Cases[] = {
    {"posed",
     {0.9, 0.1, -0.3, 0.2},
     {0.4, -0.2, 1.5},
     {0.3, 0.5, 9.0},
     0,
     true,
     false,
     FocalBlock::Own},
    {"posedRadial",
     {0.7, -0.4, 0.2, 0.5},
     {-1.1, 0.3, 0.2},
     {1.5, -2.0, 6.0},
     -0.08,
     true,
     false,
     FocalBlock::Own},
    {"posedPrincipal",
     {0.95, 0.05, 0.2, -0.1},
     {0.1, 0.1, -0.5},
     {-3, 2, 7},
     0.05,
     true,
     true,
     FocalBlock::Own},
    {"posedFocalAfterOther",
     {0.8, 0.3, 0.1, -0.5},
     {0.2, -0.6, 0.9},
     {-1, 1.2, 8},
     0,
     true,
     false,
     FocalBlock::AfterOtherTranslation},
    {"posedFocalAfterOwn",
     {0.6, -0.2, 0.7, 0.3},
     {-0.5, 0.4, 1.1},
     {2, -0.7, 5},
     0.03,
     true,
     true,
     FocalBlock::AfterOwnTranslation},
    {"reference", {1, 0, 0, 0}, {0, 0, 0}, {0.6, -0.4, 4.0}, 0, false, false, FocalBlock::Own},
    {"referenceRadial",
     {1, 0, 0, 0},
     {0, 0, 0},
     {2.5, 1.8, 3.0},
     0.12,
     false,
     true,
     FocalBlock::Own},
    {"referenceFocalAfterOther",
     {1, 0, 0, 0},
     {0, 0, 0},
     {-0.3, 0.9, 6.0},
     -0.04,
     false,
     false,
     FocalBlock::AfterOtherTranslation},
    {"onAxis",
     {0.99, 0.01, 0.0, 0.1},
     {0, 0, 0.1},
     {1e-4, -2e-4, 20},
     0.02,
     true,
     true,
     FocalBlock::Own},
};

class ReprojectionDerivatives : public ::testing::TestWithParam<ReprojectionCase>
{
};

// The written-out derivatives are those of automatic differentiation to rounding, block by
// block (zero by the other view's translation that shares the focal length's block), and the
// residual is the same to the last bit.
TEST_P(ReprojectionDerivatives, MatchAutomaticDifferentiation)
{
    const ReprojectionCase& row = GetParam();
    std::array<double, 4> q = row.Rotation;
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& e : q)
        e /= norm;
    std::array<double, 3> t = row.Translation, X = row.Point;
    double focal = 1234.5, radial = row.Radial;
    std::array<double, 2> c = {317.25, 243.5};
    const cv::Point2d seen(301.7, 188.2), held(c[0], c[1]);

    // The reference: every block, (q, t, X, f, k, c).
    ceres::AutoDiffCostFunction<AutomaticReprojection, 2, 4, 3, 3, 1, 1, 2> automatic(
        new AutomaticReprojection{seen, held});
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
    struct Column
    {
        Source From;
        int Index;
    };
    std::vector<std::vector<Column>> layout;
    std::vector<std::vector<double>> values;
    const auto add = [&](std::vector<Column> columns, std::vector<double> value)
    {
        layout.push_back(std::move(columns));
        values.push_back(std::move(value));
    };
    std::array<double, 3> other = {7, 8, 9}; // another view's translation beside the focal length
    if (row.Posed)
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

    const ReprojectionCost written(seen, held, row.Posed, row.PrincipalFree, row.Focal);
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
                    from.From == None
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
