// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For ThreeViewSolver.cpp alone: the three-camera problem's parameters, their layouts and the
// evaluation of its residuals and derivatives.

#include "BundleAdjustment.h"
#include "Reprojection.h"

#include <ceres/loss_function.h>
#include <ceres/manifold.h>
#include <ceres/product_manifold.h>
#include <ceres/sphere_manifold.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace vistrel::metric::threeview
{

// The cameras' tangent coordinates, in one of two layouts. Joined (12): view 1's rotation and
// translation, view 2's translation on the sphere with the focal length, view 2's rotation. With
// the principal point (14): view 1's rotation and translation, the focal length, the principal
// point, view 2's translation on the sphere, view 2's rotation. Either way each view's residual
// depends on one span of them (its derivatives are zero outside): view 0 on Span0, view 1 on
// Span1 and view 2 on Span2, as (first, width).
template <bool Principal> struct Layout
{
    static constexpr int Size = Principal ? 14 : 12;
    static constexpr int Focal = 6;  // the focal length's column (joined: its block's first)
    static constexpr int Centre = 7; // the principal point's (with it)
    static constexpr int SecondTranslation = Principal ? 9 : 6;
    static constexpr int SecondRotation = Principal ? 11 : 9;
    static constexpr int Span0[2] = {6, 3};
    static constexpr int Span1[2] = {0, 9};
    static constexpr int Span2[2] = {6, Principal ? 8 : 6};
};

using PointRow = Eigen::Matrix<double, 2, 3, Eigen::RowMajor>;

inline const ceres::QuaternionManifold Quaternion;
inline const ceres::SphereManifold<3> Sphere;
inline const ceres::ProductManifold<ceres::SphereManifold<3>, ceres::EuclideanManifold<1>>
    TranslationAndFocal;

// Everything a fit moves: view 2's translation holds the focal length as its fourth value when
// joined; with the principal point free, the focal length and the point are their own.
struct State
{
    std::vector<std::array<double, 3>> Points;
    std::array<double, 4> Rotation1, Rotation2, Translation2;
    std::array<double, 3> Translation1;
    double Focal = 0;
    std::array<double, 2> Principal{};

    // The values of the parameter blocks of a fit, in order, for the norms of the stop rules.
    template <bool P, typename F> void ForEachValue(const F& f) const
    {
        for (const auto& X : Points)
            for (const double x : X)
                f(x);
        for (const double q : Rotation1)
            f(q);
        for (const double t : Translation1)
            f(t);
        for (const double q : Rotation2)
            f(q);
        for (int k = 0; k < (P ? 3 : 4); ++k)
            f(Translation2[static_cast<std::size_t>(k)]);
        if constexpr (P)
        {
            f(Focal);
            f(Principal[0]);
            f(Principal[1]);
        }
    }
    template <bool P> double Norm() const
    {
        double sum = 0;
        ForEachValue<P>([&](double x) { sum += x * x; });
        return std::sqrt(sum);
    }
    // The distance to another state in the parameters' own (ambient) coordinates, and the largest
    // difference of one value.
    template <bool P> std::pair<double, double> Distance(const State& other) const
    {
        std::vector<double> mine, theirs;
        ForEachValue<P>([&](double x) { mine.push_back(x); });
        other.ForEachValue<P>([&](double x) { theirs.push_back(x); });
        double sum = 0, largest = 0;
        for (std::size_t k = 0; k < mine.size(); ++k)
        {
            const double d = mine[k] - theirs[k];
            sum += d * d;
            largest = std::max(largest, std::abs(d));
        }
        return {std::sqrt(sum), largest};
    }
};

// A tangent vector: three per point, then the cameras'.
template <bool P> State Plus(const State& x, const Eigen::VectorXd& delta)
{
    using L = Layout<P>;
    State moved = x;
    for (std::size_t i = 0; i < x.Points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            moved.Points[i][static_cast<std::size_t>(k)] +=
                delta[static_cast<Eigen::Index>(3 * i) + k];
    const double* camera = delta.data() + 3 * x.Points.size();
    Quaternion.Plus(x.Rotation1.data(), camera, moved.Rotation1.data());
    for (std::size_t k = 0; k < 3; ++k)
        moved.Translation1[k] += camera[3 + k];
    if constexpr (P)
    {
        moved.Focal += camera[L::Focal];
        moved.Principal[0] += camera[L::Centre];
        moved.Principal[1] += camera[L::Centre + 1];
        Sphere.Plus(x.Translation2.data(), camera + L::SecondTranslation,
                    moved.Translation2.data());
    }
    else
        TranslationAndFocal.Plus(x.Translation2.data(), camera + L::SecondTranslation,
                                 moved.Translation2.data());
    Quaternion.Plus(x.Rotation2.data(), camera + L::SecondRotation, moved.Rotation2.data());
    return moved;
}

// The residuals and derivatives at one state, corrected by the loss as Ceres corrects them (the
// Cauchy loss's curvature is negative, so its correction is the square root of its slope on
// both), in tangent coordinates; three views per track, in the order of the tracks, then the
// principal point's prior (two rows, zero without it).
template <bool P> struct Linearisation
{
    using CameraRow = Eigen::Matrix<double, 2, Layout<P>::Size, Eigen::RowMajor>;
    std::vector<Eigen::Vector2d> Residuals;
    std::vector<PointRow> ByPoint;
    std::vector<CameraRow> ByCameras;
    Eigen::Vector2d PriorResidual = Eigen::Vector2d::Zero();
    CameraRow PriorByCameras = CameraRow::Zero();
    Eigen::VectorXd Gradient; // of the cost, unscaled
};

// The principal point's prior of a fit that frees it: a residual of Weight per pixel of offset
// from Centre, outside the loss.
struct PrincipalPrior
{
    cv::Point2d Centre;
    double Weight = 0;
};

template <bool P> class Problem
{
public:
    using L = Layout<P>;
    Problem(const Adjustment& a, const ViewPixels& pixels, cv::Point2d c, double lossScale,
            bool holdFocal, PointFrame frame, PrincipalPrior prior = {})
        : Loss(lossScale), Radial(a.Radial), Prior(prior)
    {
        const FocalBlock focal0 = P ? FocalBlock::Own : FocalBlock::AfterOtherTranslation;
        const FocalBlock focal2 = P ? FocalBlock::Own : FocalBlock::AfterOwnTranslation;
        for (const int track : a.Tracks)
        {
            const auto k = static_cast<std::size_t>(track);
            Costs.emplace_back(pixels[0][k], c, false, P, focal0, holdFocal, frame);
            Costs.emplace_back(pixels[1][k], c, true, P, focal0, holdFocal, frame);
            Costs.emplace_back(pixels[2][k], c, true, P, focal2, holdFocal, frame);
        }
    }

    std::size_t Tracks() const { return Costs.size() / 3; }

    // The robust cost at x; with `into`, the linearisation there. False when an evaluation is not
    // finite.
    bool Evaluate(const State& x, double& cost, Linearisation<P>* into) const
    {
        using CameraRow = typename Linearisation<P>::CameraRow;
        cost = 0;
        const std::size_t n = Tracks();
        Eigen::Matrix<double, 4, 3, Eigen::RowMajor> rotation1, rotation2, translation2;
        Eigen::Matrix<double, 3, 2, Eigen::RowMajor> sphere;
        if (into)
        {
            Quaternion.PlusJacobian(x.Rotation1.data(), rotation1.data());
            Quaternion.PlusJacobian(x.Rotation2.data(), rotation2.data());
            if constexpr (P)
                Sphere.PlusJacobian(x.Translation2.data(), sphere.data());
            else
                TranslationAndFocal.PlusJacobian(x.Translation2.data(), translation2.data());
            into->Residuals.resize(3 * n);
            into->ByPoint.resize(3 * n);
            into->ByCameras.resize(3 * n);
            into->Gradient = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n) + L::Size);
        }
        for (std::size_t i = 0; i < n; ++i)
            for (int v = 0; v < Views; ++v)
            {
                const std::size_t row = 3 * i + static_cast<std::size_t>(v);
                const double* point = x.Points[i].data();
                const double* t2 = x.Translation2.data();
                const double* q1 = x.Rotation1.data();
                const double* t1 = x.Translation1.data();
                const double* q2 = x.Rotation2.data();
                const double* f = &x.Focal;
                const double* p = x.Principal.data();
                // The blocks as ReprojectionCost takes them (see Adjust's problem).
                const double* joined[3][5] = {
                    {point, t2, &Radial}, {q1, t1, point, t2, &Radial}, {q2, t2, point, &Radial}};
                const double* free[3][6] = {{point, f, &Radial, p},
                                            {q1, t1, point, f, &Radial, p},
                                            {q2, t2, point, f, &Radial, p}};
                const double* const* parameters = P ? free[v] : joined[v];
                Eigen::Vector2d r;
                Eigen::Matrix<double, 2, 4, Eigen::RowMajor> byRotation, byFourth;
                Eigen::Matrix<double, 2, 3, Eigen::RowMajor> byTranslation, byPoint;
                Eigen::Matrix<double, 2, 2, Eigen::RowMajor> byPrincipal;
                Eigen::Vector2d byFocal;
                // Joined: byFourth is the block of view 2's translation and the focal length;
                // with the principal point, byTranslation is the view's own translation.
                double* joinedJacobians[3][5] = {
                    {byPoint.data(), byFourth.data(), nullptr},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFourth.data(),
                     nullptr},
                    {byRotation.data(), byFourth.data(), byPoint.data(), nullptr}};
                double* freeJacobians[3][6] = {
                    {byPoint.data(), byFocal.data(), nullptr, byPrincipal.data()},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFocal.data(),
                     nullptr, byPrincipal.data()},
                    {byRotation.data(), byTranslation.data(), byPoint.data(), byFocal.data(),
                     nullptr, byPrincipal.data()}};
                double** jacobians = !into ? nullptr : P ? freeJacobians[v] : joinedJacobians[v];
                if (!Costs[row].Evaluate(parameters, r.data(), jacobians) || !r.allFinite())
                    return false;
                const double s = r.squaredNorm();
                double rho[3];
                Loss.Evaluate(s, rho);
                cost += 0.5 * rho[0];
                if (!into)
                    continue;
                const double scaling = std::sqrt(rho[1]);
                CameraRow camera = CameraRow::Zero();
                if constexpr (P)
                {
                    camera.col(L::Focal) = byFocal;
                    camera.template block<2, 2>(0, L::Centre) = byPrincipal;
                    if (v == 2)
                        camera.template block<2, 2>(0, L::SecondTranslation) =
                            byTranslation * sphere;
                }
                else
                    camera.template block<2, 3>(0, L::SecondTranslation) = byFourth * translation2;
                if (v == 1)
                {
                    camera.template block<2, 3>(0, 0) = byRotation * rotation1;
                    camera.template block<2, 3>(0, 3) = byTranslation;
                }
                else if (v == 2)
                    camera.template block<2, 3>(0, L::SecondRotation) = byRotation * rotation2;
                if (!camera.allFinite() || !byPoint.allFinite())
                    return false;
                into->Residuals[row] = scaling * r;
                into->ByPoint[row] = scaling * byPoint;
                into->ByCameras[row] = scaling * camera;
                into->Gradient.template segment<3>(static_cast<Eigen::Index>(3 * i)) +=
                    into->ByPoint[row].transpose() * into->Residuals[row];
                into->Gradient.template tail<L::Size>() +=
                    into->ByCameras[row].transpose() * into->Residuals[row];
            }
        if constexpr (P)
        {
            // The prior: Weight times the offset from its centre, outside the loss.
            const Eigen::Vector2d r(Prior.Weight * (x.Principal[0] - Prior.Centre.x),
                                    Prior.Weight * (x.Principal[1] - Prior.Centre.y));
            cost += 0.5 * r.squaredNorm();
            if (into)
            {
                into->PriorResidual = r;
                into->PriorByCameras.setZero();
                into->PriorByCameras.template block<2, 2>(0, L::Centre) =
                    Prior.Weight * Eigen::Matrix2d::Identity();
                into->Gradient.template tail<L::Size>() +=
                    into->PriorByCameras.transpose() * into->PriorResidual;
            }
        }
        return std::isfinite(cost);
    }

private:
    std::deque<ReprojectionCost> Costs; // a cost function is neither copied nor moved
    ceres::CauchyLoss Loss;
    double Radial = 0;
    PrincipalPrior Prior;
};

} // namespace vistrel::metric::threeview
