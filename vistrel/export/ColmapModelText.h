// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the tests: the text model's three files read back, and its reprojection errors recomputed
// in its own conventions (pixel centres at half-pixels, world-to-camera quaternion w, x, y, z),
// independently of the code that writes them.

#include <opencv2/core.hpp>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vistrel::colmaptext
{

struct Camera
{
    int Id = 0;
    std::string Model;
    int Width = 0, Height = 0;
    std::vector<double> Params;
};

struct Image
{
    int Id = 0;
    cv::Vec4d Q;
    cv::Vec3d T;
    int Camera = 0;
    std::string Name;
    std::vector<cv::Point2d> Points2D;
    std::vector<long> PointIds;
};

struct Point
{
    long Id = 0;
    cv::Vec3d X;
    cv::Vec3i Rgb;
    double Error = 0;
    std::vector<std::pair<int, int>> Track; // image id, index of its 2D point
};

struct Model
{
    std::vector<Camera> Cameras;
    std::vector<Image> Images;
    std::vector<Point> Points;
};

// The lines of a file that are not comments.
inline std::vector<std::string> DataLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

inline Model Read(const std::string& cameras, const std::string& images, const std::string& points)
{
    Model model;
    for (const auto& line : DataLines(cameras))
    {
        std::istringstream in(line);
        Camera c;
        in >> c.Id >> c.Model >> c.Width >> c.Height;
        for (double p; in >> p;)
            c.Params.push_back(p);
        model.Cameras.push_back(c);
    }
    // images.txt keeps two lines per image; the second may be empty, so count every line after
    // the comments.
    std::vector<std::string> lines;
    {
        std::istringstream in(images);
        for (std::string line; std::getline(in, line);)
            if (line.empty() || line[0] != '#')
                lines.push_back(line);
    }
    for (std::size_t k = 0; k + 1 < lines.size(); k += 2)
    {
        std::istringstream in(lines[k]);
        Image image;
        in >> image.Id >> image.Q[0] >> image.Q[1] >> image.Q[2] >> image.Q[3] >> image.T[0] >>
            image.T[1] >> image.T[2] >> image.Camera >> image.Name;
        std::istringstream observations(lines[k + 1]);
        double x, y;
        long id;
        while (observations >> x >> y >> id)
        {
            image.Points2D.emplace_back(x, y);
            image.PointIds.push_back(id);
        }
        model.Images.push_back(image);
    }
    for (const auto& line : DataLines(points))
    {
        std::istringstream in(line);
        Point p;
        in >> p.Id >> p.X[0] >> p.X[1] >> p.X[2] >> p.Rgb[0] >> p.Rgb[1] >> p.Rgb[2] >> p.Error;
        for (int image, index; in >> image >> index;)
            p.Track.emplace_back(image, index);
        model.Points.push_back(p);
    }
    return model;
}

inline cv::Matx33d RotationOf(const cv::Vec4d& q)
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// Where a camera of the model sees a world point, in the model's pixel convention.
inline cv::Point2d Project(const Camera& camera, const Image& image, const cv::Vec3d& X)
{
    const cv::Vec3d p = RotationOf(image.Q) * X + image.T;
    double u = p[0] / p[2], v = p[1] / p[2];
    if (camera.Model == "SIMPLE_RADIAL")
    {
        const double radial = camera.Params[3] * (u * u + v * v);
        u += u * radial;
        v += v * radial;
    }
    return {camera.Params[0] * u + camera.Params[1], camera.Params[0] * v + camera.Params[2]};
}

// The reprojection error of every observation of every point, through its track.
inline std::vector<double> ObservationErrors(const Model& model)
{
    std::vector<double> errors;
    for (const auto& point : model.Points)
        for (const auto& [imageId, index] : point.Track)
            for (const auto& image : model.Images)
                if (image.Id == imageId)
                    for (const auto& camera : model.Cameras)
                        if (camera.Id == image.Camera)
                            errors.push_back(
                                cv::norm(Project(camera, image, point.X) -
                                         image.Points2D[static_cast<std::size_t>(index)]));
    return errors;
}

// The pairs of points whose observations lie closer than radius to each other in every image that
// sees both: one scene point written twice. Every pair is compared, with no index to trust.
inline int CloseObservationPairs(const Model& model, double radius)
{
    const auto seen = [&model](const Point& point, int imageId)
    {
        for (const auto& [id, index] : point.Track)
            if (id == imageId)
                for (const auto& image : model.Images)
                    if (image.Id == id)
                        return std::optional(image.Points2D[static_cast<std::size_t>(index)]);
        return std::optional<cv::Point2d>();
    };
    int pairs = 0;
    for (std::size_t a = 0; a < model.Points.size(); ++a)
        for (std::size_t b = a + 1; b < model.Points.size(); ++b)
        {
            int shared = 0, close = 0;
            for (const auto& image : model.Images)
            {
                const auto p = seen(model.Points[a], image.Id), q = seen(model.Points[b], image.Id);
                shared += p && q;
                close += p && q && cv::norm(*p - *q) < radius;
            }
            pairs += shared > 0 && close == shared;
        }
    return pairs;
}

inline double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return values.empty() ? NAN : sum / static_cast<double>(values.size());
}

} // namespace vistrel::colmaptext
