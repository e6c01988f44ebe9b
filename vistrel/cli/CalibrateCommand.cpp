#include "CalibrateCommand.h"

#include "vistrel/features/Correspondence.h"
#include "vistrel/geometry/CalibrationDriver.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <opencv2/imgcodecs.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace vistrel
{

namespace
{

// A series nobody looks at: the command line has no chart.
struct NoSeries : PointSeries
{
    void Clear() override {}
    void Add(float, float, float, const std::string&, platform::TColor) override {}
    void SetTitle(const std::string&) override {}
};

// The shortest text that reads back as the same float; locale-independent.
std::string Number(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void WriteMatrixRows(std::ostream& out, const cv::Mat& m, const char* indent)
{
    out << "[";
    for (int r = 0; r < m.rows; ++r)
    {
        out << (r ? ",\n" : "\n") << indent << "  [";
        for (int c = 0; c < m.cols; ++c)
            out << (c ? ", " : "") << Number(m.at<float>(r, c));
        out << "]";
    }
    out << "\n" << indent << "]";
}

void WritePlyCloud(std::ostream& out, const std::vector<cv::Vec3f>& points,
                   const std::string& comment)
{
    out << "ply\nformat ascii 1.0\n"
        << "comment " << comment << "\n"
        << "element vertex " << points.size() << "\n"
        << "property float x\nproperty float y\nproperty float z\nend_header\n";
    for (const auto& p : points)
        out << Number(p[0]) << " " << Number(p[1]) << " " << Number(p[2]) << "\n";
}

cv::Mat AsFloat(const cv::Mat& m)
{
    cv::Mat f;
    m.convertTo(f, CV_32F);
    return f;
}

void WriteRefinement(std::ostream& out, const MetricReconstruction& r)
{
    out << ",\n  \"metricRefinement\": {\"focalLength\": " << Number(static_cast<float>(r.Focal))
        << ", \"radialCoefficient\": " << Number(static_cast<float>(r.Radial))
        << ", \"principalPoint\": [" << Number(static_cast<float>(r.PrincipalPoint.x)) << ", "
        << Number(static_cast<float>(r.PrincipalPoint.y)) << "], \"inliers\": " << r.Tracks.size()
        << ", \"correspondences\": " << r.TrackCount
        << ", \"meanReprojectionError\": " << Number(static_cast<float>(r.MeanReprojectionError))
        << ",\n    \"views\": [";
    for (std::size_t v = 0; v < r.Rotations.size(); ++v)
    {
        out << (v ? ",\n" : "\n") << "      {\"K\": ";
        WriteMatrixRows(out, AsFloat(cv::Mat(r.K())), "      ");
        out << ",\n       \"R\": ";
        WriteMatrixRows(out, AsFloat(cv::Mat(r.Rotations[v])), "      ");
        out << ",\n       \"t\": [" << Number(static_cast<float>(r.Translations[v][0])) << ", "
            << Number(static_cast<float>(r.Translations[v][1])) << ", "
            << Number(static_cast<float>(r.Translations[v][2])) << "]}";
    }
    out << "\n    ]}";
}

} // namespace

CalibrateOptions ParseCalibrateArguments(const std::vector<std::string>& arguments)
{
    CalibrateOptions options;
    std::size_t images = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        std::string* value = nullptr;
        if (argument == "--quality")
            value = &options.Quality;
        else if (argument == "--min-distance")
            value = &options.MinDistance;
        else if (argument == "--max-points")
            value = &options.MaxPoints;
        else if (argument == "--ply")
            value = &options.PlyFile;
        else if (argument == "--json")
            value = &options.JsonFile;
        else if (argument == "--ply-linear")
            value = &options.PlyLinearFile;
        else if (argument == "--refine")
        {
            options.Refine = true;
            continue;
        }
        else if (argument.size() > 1 && argument[0] == '-')
            throw platform::PlatformError("unknown option " + argument + "\n" + CalibrateUsage);
        if (value)
        {
            if (i + 1 == arguments.size())
                throw platform::PlatformError(argument + " needs a value\n" + CalibrateUsage);
            *value = arguments[++i];
            continue;
        }
        if (images == options.Images.size())
            throw platform::PlatformError("more than three pictures given\n" +
                                          std::string(CalibrateUsage));
        options.Images[images++] = argument;
    }
    if (images < options.Images.size())
        throw platform::PlatformError(CalibrateUsage);
    if (!options.PlyLinearFile.empty() && !options.Refine)
        throw platform::PlatformError("--ply-linear needs --refine\n" +
                                      std::string(CalibrateUsage));
    return options;
}

cv::Mat LoadGreyPicture(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw platform::PlatformError("cannot read the picture " + path);
    cv::Mat image = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (image.empty())
        throw platform::PlatformError("cannot read the picture " + path);
    return image;
}

std::optional<CalibrationRun> CalibratePictures(const CalibrateOptions& options,
                                                GeometryState& geometry, platform::LogLines& log)
{
    WorkbenchState workbench(platform::TextToInt(options.MaxPoints));
    workbench.LeftImage = LoadGreyPicture(options.Images[0]);
    const cv::Mat middle = LoadGreyPicture(options.Images[1]);
    workbench.RightImage = LoadGreyPicture(options.Images[2]);
    workbench.RightImageCopy = workbench.RightImage.clone();

    const FeatureParameters parameters{[&] { return options.Quality; },
                                       [&] { return options.MinDistance; },
                                       [&] { return options.MaxPoints; }};
    NoSeries series;
    platform::Canvas leftView(
        platform::Picture(workbench.LeftImage.cols, workbench.LeftImage.rows));
    platform::Canvas rightView(
        platform::Picture(workbench.RightImage.cols, workbench.RightImage.rows));
    const auto correspondences = [&]
    {
        FindCorrespondences(workbench, workbench.LeftImage, workbench.RightImage, 3, parameters,
                            log, [&] { workbench.MiddleImage = middle; });
    };
    return CalibrateButtonClick(geometry, workbench,
                                {log, series, correspondences, leftView, rightView});
}

cv::Size FirstPictureSize(const CalibrateOptions& options)
{
    return LoadGreyPicture(options.Images[0]).size();
}

void WritePly(std::ostream& out, const cv::Mat& points, int count)
{
    std::vector<cv::Vec3f> cloud;
    for (int k = 0; k < count; ++k)
        cloud.emplace_back(points.at<float>(0, k), points.at<float>(1, k), points.at<float>(2, k));
    WritePlyCloud(out, cloud, "Euclidean reconstruction in the frame of the first camera");
}

void WritePly(std::ostream& out, const MetricReconstruction& refined)
{
    std::vector<cv::Vec3f> cloud(refined.Points.begin(), refined.Points.end());
    WritePlyCloud(out, cloud,
                  "metric reconstruction in the frame of the first camera, the third camera at "
                  "distance 1");
}

void WriteJson(std::ostream& out, const GeometryState& geometry, const CalibrationRun& run,
               const MetricReconstruction* refined)
{
    out << "{\n  \"fundamentalMatrix\": ";
    WriteMatrixRows(out, geometry.FundamentalMatrix, "  ");
    out << ",\n  \"errorHistory\": [";
    for (std::size_t i = 0; i < run.ErrorHistory.size(); ++i)
        out << (i ? ", " : "") << Number(run.ErrorHistory[i]);
    out << "],\n  \"focalLengths\": {\"relative\": [" << Number(run.FocalX) << ", "
        << Number(run.FocalY) << "], \"pixels\": ["
        << Number(run.FocalX * run.InitialK.at<float>(0, 0)) << ", "
        << Number(run.FocalY * run.InitialK.at<float>(1, 1)) << "]},\n  \"views\": [";
    for (int v = 0; v < run.ViewCount; ++v)
    {
        out << (v ? ",\n" : "\n") << "    {\"camera\": ";
        WriteMatrixRows(out, run.EuclideanCameras.rowRange(3 * v, 3 * v + 3), "    ");
        out << ",\n     \"pose\": ";
        WriteMatrixRows(out, run.Poses[static_cast<std::size_t>(v)], "    ");
        out << "}";
    }
    out << "\n  ]";
    if (refined)
        WriteRefinement(out, *refined);
    out << "\n}\n";
}

void WriteFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    const std::string temporary = path + ".part";
    try
    {
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out)
                throw platform::PlatformError("cannot write " + path);
            write(out);
            out.flush();
            if (!out)
                throw platform::PlatformError("cannot write " + path);
        }
        std::filesystem::rename(temporary, path);
    }
    catch (const std::filesystem::filesystem_error&)
    {
        std::remove(temporary.c_str());
        throw platform::PlatformError("cannot write " + path);
    }
    catch (...)
    {
        std::remove(temporary.c_str());
        throw;
    }
}

} // namespace vistrel
