// SPDX-License-Identifier: BSD-3-Clause
#include "Reprojection.h"

#include <algorithm>

namespace vistrel::metric
{

ReprojectionCost::ReprojectionCost(cv::Point2d seen, cv::Point2d c, bool posed, bool principalFree,
                                   FocalBlock focal, bool focalHeld, PointFrame frame)
    : Seen(seen), C(c), Posed(posed), PrincipalFree(principalFree), Focal(focal),
      FocalHeld(focalHeld), Frame(frame)
{
    CV_Assert(!(PrincipalFree && Frame == PointFrame::Anchored));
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

namespace
{

// A block of two rows: its first columns from `left` (none when null), the focal length's
// derivative in the last when it is held there, zeros between.
void WriteBlock(double* to, int columns, const double* left, int leftColumns, const double* last)
{
    std::fill(to, to + 2 * columns, 0.0);
    for (int r = 0; r < 2; ++r)
    {
        if (left)
            std::copy(left + r * leftColumns, left + (r + 1) * leftColumns, to + r * columns);
        if (last)
            to[r * columns + columns - 1] = last[r];
    }
}

// The derivatives of the rotated point of ceres::UnitQuaternionRotatePoint, a polynomial in the
// quaternion (valid on the unit sphere), by the quaternion.
cv::Matx34d RotatedByQuaternion(const double* q, const double* point)
{
    const double X = point[0], Y = point[1], Z = point[2];
    return {2 * (q[2] * Z - q[3] * Y),
            2 * (q[2] * Y + q[3] * Z),
            2 * (q[1] * Y + q[0] * Z - 2 * q[2] * X),
            2 * (q[1] * Z - q[0] * Y - 2 * q[3] * X),
            2 * (q[3] * X - q[1] * Z),
            2 * (q[2] * X - q[0] * Z - 2 * q[1] * Y),
            2 * (q[1] * X + q[3] * Z),
            2 * (q[0] * X + q[2] * Z - 2 * q[3] * Y),
            2 * (q[1] * Y - q[2] * X),
            2 * (q[3] * X + q[0] * Y - 2 * q[1] * Z),
            2 * (q[3] * Y - q[0] * X - 2 * q[2] * Z),
            2 * (q[1] * X + q[2] * Y)};
}

// The rotation matrix of a unit quaternion: the derivative of the rotated point by the point.
cv::Matx33d RotationOf(const double* q)
{
    const double q11 = q[1] * q[1], q22 = q[2] * q[2], q33 = q[3] * q[3];
    return {1 - 2 * (q22 + q33),
            2 * (q[1] * q[2] - q[0] * q[3]),
            2 * (q[0] * q[2] + q[1] * q[3]),
            2 * (q[0] * q[3] + q[1] * q[2]),
            1 - 2 * (q11 + q33),
            2 * (q[2] * q[3] - q[0] * q[1]),
            2 * (q[1] * q[3] - q[0] * q[2]),
            2 * (q[0] * q[1] + q[2] * q[3]),
            1 - 2 * (q11 + q22)};
}

// The pixel by the camera frame's point p at normalised (x, y), depth inverse 1 / p_z: (u, v) by
// (x, y), times (x, y) by p.
cv::Matx23d PixelByPoint(double focal, double radial, double distortion, double x, double y,
                         double inverseDepth)
{
    const double ux = focal * (distortion + 2 * radial * x * x);
    const double uy = focal * 2 * radial * x * y;
    const double vy = focal * (distortion + 2 * radial * y * y);
    return {ux * inverseDepth, uy * inverseDepth, -(ux * x + uy * y) * inverseDepth,
            uy * inverseDepth, vy * inverseDepth, -(uy * x + vy * y) * inverseDepth};
}

// The blocks' places: rotation and translation (posed), point, focal length, radial
// coefficient, principal point.
struct BlockPlaces
{
    bool OwnFocal;
    int Point, FocalLength, Radial;
};

BlockPlaces PlacesOf(bool posed, FocalBlock focal)
{
    const bool own = focal == FocalBlock::AfterOwnTranslation;
    const int point = posed ? 2 : 0;
    return {own, point, own ? 1 : point + 1, own ? point + 1 : point + 2};
}

// The focal length's block (unless it follows the view's own translation, written with it) and
// the radial coefficient's.
void WriteFocalAndRadial(double** jacobians, const BlockPlaces& places, FocalBlock focal,
                         const cv::Vec2d& byFocal, const cv::Vec2d& byRadial)
{
    if (!places.OwnFocal && jacobians[places.FocalLength])
        WriteBlock(jacobians[places.FocalLength], focal == FocalBlock::Own ? 1 : 4, nullptr, 0,
                   byFocal.val);
    if (jacobians[places.Radial])
        WriteBlock(jacobians[places.Radial], 1, byRadial.val, 1, nullptr);
}

} // namespace

bool ReprojectionCost::Evaluate(double const* const* parameters, double* residuals,
                                double** jacobians) const
{
    const auto [ownFocal, pointBlock, focalBlock, radialBlock] = PlacesOf(Posed, Focal);
    if (Frame == PointFrame::Anchored)
    {
        ProjectAnchoredPoint(Posed ? parameters[0] : nullptr, Posed ? parameters[1] : nullptr,
                             parameters[pointBlock],
                             parameters[focalBlock][Focal == FocalBlock::Own ? 0 : 3],
                             parameters[radialBlock][0], C.x, C.y, residuals);
        residuals[0] -= Seen.x;
        residuals[1] -= Seen.y;
        if (jacobians)
            AnchoredDerivatives(parameters, jacobians);
        return true;
    }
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

    const cv::Matx23d byP = PixelByPoint(focal, radial, distortion, x, y, inverseDepth);
    const cv::Vec2d byFocal =
        FocalHeld ? cv::Vec2d(0, 0) : cv::Vec2d(distortion * x, distortion * y);
    if (Posed)
    {
        if (jacobians[0])
        {
            const cv::Matx<double, 2, 4> d = byP * RotatedByQuaternion(parameters[0], point);
            WriteBlock(jacobians[0], 4, d.val, 4, nullptr);
        }
        if (jacobians[1])
            WriteBlock(jacobians[1], ownFocal ? 4 : 3, byP.val, 3,
                       ownFocal ? byFocal.val : nullptr);
        if (jacobians[2])
        {
            const cv::Matx23d d = byP * RotationOf(parameters[0]);
            WriteBlock(jacobians[2], 3, d.val, 3, nullptr);
        }
    }
    else if (jacobians[0])
        WriteBlock(jacobians[0], 3, byP.val, 3, nullptr);
    WriteFocalAndRadial(jacobians, PlacesOf(Posed, Focal), Focal, byFocal,
                        {focal * r2 * x, focal * r2 * y});
    if (PrincipalFree && jacobians[radialBlock + 1])
    {
        const cv::Matx22d identity = cv::Matx22d::eye();
        WriteBlock(jacobians[radialBlock + 1], 2, identity.val, 2, nullptr);
    }
    return true;
}

void ReprojectionCost::AnchoredDerivatives(double const* const* parameters,
                                           double** jacobians) const
{
    const auto [ownFocal, pointBlock, focalBlock, radialBlock] = PlacesOf(Posed, Focal);
    const double* anchored = parameters[pointBlock];
    const double g = parameters[focalBlock][Focal == FocalBlock::Own ? 0 : 3];
    const double radial = parameters[radialBlock][0];
    const double f = 1 / g;
    // The ray of view 0, the camera frame's point p = R ray + (1 / z) t, and the same operations
    // as the projection's.
    const double offset[3] = {anchored[0] - C.x, anchored[1] - C.y, 0};
    const double ray[3] = {offset[0] * g, offset[1] * g, 1};
    const cv::Matx33d R = Posed ? RotationOf(parameters[0]) : cv::Matx33d::eye();
    cv::Vec3d p = R * cv::Vec3d(ray[0], ray[1], ray[2]);
    if (Posed)
        for (int i = 0; i < 3; ++i)
            p[i] += anchored[2] * parameters[1][i];
    const double inverseDepth = 1 / p[2];
    const double x = p[0] * inverseDepth;
    const double y = p[1] * inverseDepth;
    const double r2 = x * x + y * y;
    const double distortion = 1 + radial * r2;
    const cv::Matx23d byP = PixelByPoint(f, radial, distortion, x, y, inverseDepth);
    // By the inverse focal length: through the ray (R times the offset from the principal
    // point), and directly through the pixel's factor 1 / g.
    cv::Vec2d byFocal = byP * (R * cv::Vec3d(offset[0], offset[1], 0)) -
                        f * f * cv::Vec2d(distortion * x, distortion * y);
    if (FocalHeld)
        byFocal = {0, 0};
    if (Posed)
    {
        const double* t = parameters[1];
        if (jacobians[0])
        {
            const cv::Matx<double, 2, 4> d = byP * RotatedByQuaternion(parameters[0], ray);
            WriteBlock(jacobians[0], 4, d.val, 4, nullptr);
        }
        if (jacobians[1])
        {
            const cv::Matx23d d = anchored[2] * byP;
            WriteBlock(jacobians[1], ownFocal ? 4 : 3, d.val, 3, ownFocal ? byFocal.val : nullptr);
        }
        if (jacobians[pointBlock])
        {
            const cv::Matx33d byAnchored(g * R(0, 0), g * R(0, 1), t[0], g * R(1, 0), g * R(1, 1),
                                         t[1], g * R(2, 0), g * R(2, 1), t[2]);
            const cv::Matx23d d = byP * byAnchored;
            WriteBlock(jacobians[pointBlock], 3, d.val, 3, nullptr);
        }
    }
    else if (jacobians[pointBlock])
    {
        const cv::Matx33d byAnchored(g, 0, 0, 0, g, 0, 0, 0, 0);
        const cv::Matx23d d = byP * byAnchored;
        WriteBlock(jacobians[pointBlock], 3, d.val, 3, nullptr);
    }
    WriteFocalAndRadial(jacobians, PlacesOf(Posed, Focal), Focal, byFocal,
                        {f * r2 * x, f * r2 * y});
}

} // namespace vistrel::metric
