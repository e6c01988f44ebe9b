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
// constant C.
class ReprojectionCost final : public ceres::CostFunction
{
public:
    ReprojectionCost(cv::Point2d seen, cv::Point2d c, bool posed, bool principalFree,
                     FocalBlock focal = FocalBlock::Own, bool focalHeld = false);
    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

private:
    cv::Point2d Seen, C;
    bool Posed, PrincipalFree;
    FocalBlock Focal;
    bool FocalHeld;
};

} // namespace vistrel::metric
