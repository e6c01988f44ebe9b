// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrationJson.h"

#include <ostream>

namespace vistrel
{

namespace
{

using Layout = JsonWriter::Layout;

// A matrix of floats (or of numbers converted to float) row by row, a row a line.
void WriteMatrix(JsonWriter& json, const cv::Mat& m)
{
    cv::Mat values;
    // at<float> below reads raw floats, so a matrix of doubles such as a rotation must be
    // converted first.
    m.convertTo(values, CV_32F);
    json.Array(Layout::Lines);
    for (int r = 0; r < values.rows; ++r)
    {
        json.Array();
        for (int c = 0; c < values.cols; ++c)
            json.Number(values.at<float>(r, c));
        json.End();
    }
    json.End();
}

template <class T> void WriteNumbers(JsonWriter& json, std::initializer_list<T> values)
{
    json.Array();
    for (const T value : values)
        json.Number(value);
    json.End();
}

void WriteRefinement(JsonWriter& json, const MetricReconstruction& r)
{
    const auto single = [](double value) { return static_cast<float>(value); };
    json.Key("metricRefinement").Object();
    json.Key("focalLength").Number(single(r.Focal));
    json.Key("radialCoefficient").Number(single(r.Radial));
    json.Key("principalPoint");
    WriteNumbers(json, {single(r.PrincipalPoint.x), single(r.PrincipalPoint.y)});
    json.Key("inliers").Number(r.Tracks.size());
    json.Key("correspondences").Number(r.TrackCount);
    json.Key("meanReprojectionError").Number(single(r.MeanReprojectionError));
    json.Key("focalLengthSigma").Number(single(r.FocalSigma)); // null when undetermined
    json.Key("focalLengthGiven").Bool(r.FocalGiven);
    json.Key("focalLengthPoorlyDetermined").Bool(r.FocalPoorlyDetermined);
    json.BreakLine(JsonWriter::Break::Indented).Key("views").Array(Layout::Lines);
    for (std::size_t v = 0; v < r.Rotations.size(); ++v)
    {
        json.Object().Key("K");
        WriteMatrix(json, cv::Mat(r.K()));
        json.BreakLine(JsonWriter::Break::Aligned).Key("R");
        WriteMatrix(json, cv::Mat(r.Rotations[v]));
        json.BreakLine(JsonWriter::Break::Aligned).Key("t");
        const cv::Vec3d& t = r.Translations[v];
        WriteNumbers(json, {single(t[0]), single(t[1]), single(t[2])});
        json.End();
    }
    json.End();
    // The sigma's parts in quadrature (before any widening to the profile's range), the smooth
    // systematic error the residuals show and how far the views are from affine; given focal
    // lengths have none.
    json.BreakLine(JsonWriter::Break::Indented).Key("focalLengthSigmaParts").Object();
    json.Key("noise").Number(single(r.SigmaParts.Noise));
    json.Key("principalPoint").Number(single(r.SigmaParts.PrincipalPoint));
    json.Key("systematic").Number(single(r.SigmaParts.Systematic));
    json.End();
    json.Key("systematicBias").Number(single(r.SigmaParts.SmoothBias));
    json.Key("perspectiveSeparation").Number(single(r.SigmaParts.PerspectiveSeparation));
    // The sigma's sides towards shorter and longer focal lengths (the sigma where they agree);
    // null above when the views do not bound it towards the affine limit.
    json.Key("focalLengthSigmaBelow").Number(single(r.FocalSigmaBelow));
    json.Key("focalLengthSigmaAbove").Number(single(r.FocalSigmaAbove));
    json.End();
}

} // namespace

void WriteJson(std::ostream& out, const GeometryState& geometry, const CalibrationRun& run,
               const MetricReconstruction* refined, const std::function<void(JsonWriter&)>& more)
{
    JsonWriter json(out);
    json.Object(Layout::Lines).Key("fundamentalMatrix");
    WriteMatrix(json, geometry.FundamentalMatrix);
    json.Key("errorHistory").Array();
    for (const float error : run.ErrorHistory)
        json.Number(error);
    json.End();
    json.Key("focalLengths").Object().Key("relative");
    WriteNumbers(json, {run.FocalX, run.FocalY});
    json.Key("pixels");
    // The relative focal lengths are scaled by the initial K's diagonal: FocalY 0.21145043 with
    // 960 at (1, 1) gives about 203 pixels.
    WriteNumbers(json, {run.FocalX * run.InitialK.at<float>(0, 0),
                        run.FocalY * run.InitialK.at<float>(1, 1)});
    json.End();
    json.Key("views").Array(Layout::Lines);
    for (int v = 0; v < run.ViewCount; ++v)
    {
        json.Object().Key("camera");
        // The cameras are stacked three rows each, and rowRange excludes its end: view 1 is rows 3
        // to 5.
        WriteMatrix(json, run.EuclideanCameras.rowRange(3 * v, 3 * v + 3));
        json.BreakLine(JsonWriter::Break::Aligned).Key("pose");
        WriteMatrix(json, run.Poses[static_cast<std::size_t>(v)]);
        json.End();
    }
    json.End();
    if (refined)
        WriteRefinement(json, *refined);
    // An empty std::function throws when called, and the default is empty.
    if (more)
        more(json);
    json.End();
}

} // namespace vistrel
