// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <ceres/cost_function.h>
#include <ceres/rotation.h>
#include <opencv2/core.hpp>

namespace vistrel::metric
{

// The pixel at which a camera (rotation as a unit quaternion, translation, shared focal length and
// radial coefficient, principal point c) sees a point.
template <typename T>
void ProjectPoint(const T* rotation, const T* translation, const T* point, const T& focal,
                  const T& radial, const T& cx, const T& cy, T* pixel)
{
    T p[3];
    ceres::UnitQuaternionRotatePoint(rotation, point, p);
    for (int i = 0; i < 3; ++i)
        p[i] += translation[i];
    const T x = p[0] / p[2];
    const T y = p[1] / p[2];
    const T distortion = T(1) + radial * (x * x + y * y);
    pixel[0] = focal * distortion * x + cx;
    pixel[1] = focal * distortion * y + cy;
}

// The pixel at which a camera sees a point given by where view 0 sees it and its inverse depth:
// `anchored` holds the point's undistorted pixel (u, v) in view 0 and 1 / z there, and the focal
// length enters as its inverse. View 0 is the world frame; a posed view takes its rotation and
// translation, view 0 none (null). A narrow field's views move the focal length, every depth and
// the turn between the views together; in these terms that valley is nearly straight: every
// inverse depth and the turn scale with the inverse focal length while (u, v) stay.
template <typename T>
void ProjectAnchoredPoint(const T* rotation, const T* translation, const T* anchored,
                          const T& inverseFocal, const T& radial, const T& cx, const T& cy,
                          T* pixel)
{
    const T ray[3] = {(anchored[0] - cx) * inverseFocal, (anchored[1] - cy) * inverseFocal, T(1)};
    T p[3] = {ray[0], ray[1], ray[2]};
    if (rotation)
    {
        ceres::UnitQuaternionRotatePoint(rotation, ray, p);
        for (int i = 0; i < 3; ++i)
            p[i] += anchored[2] * translation[i];
    }
    // Divisions as products with inverses, as automatic differentiation divides: the written-out
    // cost's residual is then the same to the last bit.
    const T inverseDepth = T(1) / p[2];
    const T x = p[0] * inverseDepth;
    const T y = p[1] * inverseDepth;
    const T distortion = T(1) + radial * (x * x + y * y);
    const T focal = T(1) / inverseFocal;
    pixel[0] = focal * distortion * x + cx;
    pixel[1] = focal * distortion * y + cy;
}

// Where a reprojection residual's focal length is: a block of its own, or the last of four
// values whose first three are view 2's translation (one block, the view's own translation or
// another view's), so that every camera block an adjustment moves has three degrees of freedom.
// There a held focal length has a derivative of zero: its step is then exactly zero (its
// column and row of the normal equations are zero but for the damping), which holds it as a
// constant block would.
enum class FocalBlock
{
    Own,
    AfterOtherTranslation,
    AfterOwnTranslation
};

// The reprojection residual of one observation (projected less seen pixel) with its derivatives
// written out: automatic differentiation of the same projection carries twelve derivatives
// through every operation and was most of an adjustment's time. Its parameter blocks, in order:
// the view's rotation (a unit quaternion, 4) and translation (3, or 4 with the focal length
// after it) unless the view is the world frame, the point (3), the focal length (1, or 4 after
// view 2's translation; none when it follows the view's own), the radial coefficient (1), and
// the principal point (2) when it is a parameter; otherwise the principal point is the
// constant C. With PointFrame::Anchored the point block and the focal length are those of
// ProjectAnchoredPoint (the principal point then held).
enum class PointFrame
{
    World,
    Anchored
};

class ReprojectionCost final : public ceres::CostFunction
{
public:
    ReprojectionCost(cv::Point2d seen, cv::Point2d c, bool posed, bool principalFree,
                     FocalBlock focal = FocalBlock::Own, bool focalHeld = false,
                     PointFrame frame = PointFrame::World);
    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

private:
    // The derivatives of the anchored projection into the blocks ProjectAnchoredPoint takes.
    void AnchoredDerivatives(double const* const* parameters, double** jacobians) const;

    cv::Point2d Seen, C;
    bool Posed, PrincipalFree;
    FocalBlock Focal;
    bool FocalHeld;
    PointFrame Frame;
};

} // namespace vistrel::metric
