#include "Reprojection.h"

#include <algorithm>

namespace vistrel::metric
{

ReprojectionCost::ReprojectionCost(cv::Point2d seen, cv::Point2d c, bool posed, bool principalFree,
                                   FocalBlock focal, bool focalHeld)
    : Seen(seen), C(c), Posed(posed), PrincipalFree(principalFree), Focal(focal),
      FocalHeld(focalHeld)
{
    set_num_residuals(2);
    auto& sizes = *mutable_parameter_block_sizes();
    if (Posed)
        sizes = {4, Focal == FocalBlock::AfterOwnTranslation ? 4 : 3};
    sizes.push_back(3);
    if (Focal != FocalBlock::AfterOwnTranslation)
        sizes.push_back(Focal == FocalBlock::Own ? 1 : 4);
    sizes.push_back(1);
    if (PrincipalFree)
        sizes.push_back(2);
}

bool ReprojectionCost::Evaluate(double const* const* parameters, double* residuals,
                                double** jacobians) const
{
    // The blocks' places: rotation and translation (posed), point, focal length, radial
    // coefficient, principal point.
    const bool ownFocal = Focal == FocalBlock::AfterOwnTranslation;
    const int pointBlock = Posed ? 2 : 0;
    const int focalBlock = ownFocal ? 1 : pointBlock + 1;
    const int radialBlock = ownFocal ? pointBlock + 1 : pointBlock + 2;
    const double* point = parameters[pointBlock];
    const double focal = parameters[focalBlock][Focal == FocalBlock::Own ? 0 : 3];
    const double radial = parameters[radialBlock][0];
    const double cx = PrincipalFree ? parameters[radialBlock + 1][0] : C.x;
    const double cy = PrincipalFree ? parameters[radialBlock + 1][1] : C.y;
    // The camera frame's point by the operations of ProjectPoint differentiated automatically
    // (which divides by the depth as a product with its inverse), so the residual is the same to
    // the last bit; the world frame's view has no pose and sees the point as it is.
    double p[3] = {point[0], point[1], point[2]};
    if (Posed)
    {
        ceres::UnitQuaternionRotatePoint(parameters[0], point, p);
        for (int i = 0; i < 3; ++i)
            p[i] += parameters[1][i];
    }
    const double inverseDepth = 1 / p[2];
    const double x = p[0] * inverseDepth;
    const double y = p[1] * inverseDepth;
    const double r2 = x * x + y * y;
    const double distortion = 1 + radial * r2;
    residuals[0] = focal * distortion * x + cx - Seen.x;
    residuals[1] = focal * distortion * y + cy - Seen.y;
    if (!jacobians)
        return true;

    // The pixel by the camera frame's point: (u, v) by (x, y), times (x, y) by p.
    const double ux = focal * (distortion + 2 * radial * x * x);
    const double uy = focal * 2 * radial * x * y;
    const double vy = focal * (distortion + 2 * radial * y * y);
    const cv::Matx23d byP(ux * inverseDepth, uy * inverseDepth, -(ux * x + uy * y) * inverseDepth,
                          uy * inverseDepth, vy * inverseDepth, -(uy * x + vy * y) * inverseDepth);
    const cv::Vec2d byFocal =
        FocalHeld ? cv::Vec2d(0, 0) : cv::Vec2d(distortion * x, distortion * y);
    // A block of two rows: its first columns from `left` (none when null), the focal length's
    // derivative in the last when it is held there, zeros between.
    const auto write =
        [](double* to, int columns, const double* left, int leftColumns, const double* last)
    {
        std::fill(to, to + 2 * columns, 0.0);
        for (int r = 0; r < 2; ++r)
        {
            if (left)
                std::copy(left + r * leftColumns, left + (r + 1) * leftColumns, to + r * columns);
            if (last)
                to[r * columns + columns - 1] = last[r];
        }
    };
    if (Posed)
    {
        // The rotated point of ceres::UnitQuaternionRotatePoint, a polynomial in the quaternion
        // (valid on the unit sphere): its derivatives by the quaternion and by the point.
        const double* q = parameters[0];
        const double X = point[0], Y = point[1], Z = point[2];
        if (jacobians[0])
        {
            const cv::Matx34d byQ(
                2 * (q[2] * Z - q[3] * Y), 2 * (q[2] * Y + q[3] * Z),
                2 * (q[1] * Y + q[0] * Z - 2 * q[2] * X), 2 * (q[1] * Z - q[0] * Y - 2 * q[3] * X),
                2 * (q[3] * X - q[1] * Z), 2 * (q[2] * X - q[0] * Z - 2 * q[1] * Y),
                2 * (q[1] * X + q[3] * Z), 2 * (q[0] * X + q[2] * Z - 2 * q[3] * Y),
                2 * (q[1] * Y - q[2] * X), 2 * (q[3] * X + q[0] * Y - 2 * q[1] * Z),
                2 * (q[3] * Y - q[0] * X - 2 * q[2] * Z), 2 * (q[1] * X + q[2] * Y));
            const cv::Matx<double, 2, 4> d = byP * byQ;
            write(jacobians[0], 4, d.val, 4, nullptr);
        }
        if (jacobians[1])
            write(jacobians[1], ownFocal ? 4 : 3, byP.val, 3, ownFocal ? byFocal.val : nullptr);
        if (jacobians[2])
        {
            const double q11 = q[1] * q[1], q22 = q[2] * q[2], q33 = q[3] * q[3];
            const cv::Matx33d R(1 - 2 * (q22 + q33), 2 * (q[1] * q[2] - q[0] * q[3]),
                                2 * (q[0] * q[2] + q[1] * q[3]), 2 * (q[0] * q[3] + q[1] * q[2]),
                                1 - 2 * (q11 + q33), 2 * (q[2] * q[3] - q[0] * q[1]),
                                2 * (q[1] * q[3] - q[0] * q[2]), 2 * (q[0] * q[1] + q[2] * q[3]),
                                1 - 2 * (q11 + q22));
            const cv::Matx23d d = byP * R;
            write(jacobians[2], 3, d.val, 3, nullptr);
        }
    }
    else if (jacobians[0])
        write(jacobians[0], 3, byP.val, 3, nullptr);
    if (!ownFocal && jacobians[focalBlock])
        write(jacobians[focalBlock], Focal == FocalBlock::Own ? 1 : 4, nullptr, 0, byFocal.val);
    if (jacobians[radialBlock])
    {
        const cv::Vec2d byRadial(focal * r2 * x, focal * r2 * y);
        write(jacobians[radialBlock], 1, byRadial.val, 1, nullptr);
    }
    if (PrincipalFree && jacobians[radialBlock + 1])
    {
        const cv::Matx22d identity = cv::Matx22d::eye();
        write(jacobians[radialBlock + 1], 2, identity.val, 2, nullptr);
    }
    return true;
}

} // namespace vistrel::metric
