// SPDX-License-Identifier: BSD-3-Clause
// What a change of the picture's scale between views does to the refinement's tracks, with and
// without the affine refit of the corner tracks (RefineCornerTracks), against true cameras:
//  - rendered synthetic scenes of textured planes, the views turning 8 degrees each and, in one
//    set, stepping back so the picture shrinks 0.93 per view;
//  - the sample triplets, as they are and with views 2 and 3 scaled 0.93 and 0.93^2 about the
//    centre (cubic). Their tracks in views 2 and 3 are mapped back to the original frame, so one
//    focal length and the true cameras of the samples fit them.
// Per set: the corner tracks' worst residual against the true cameras (median, and how many are
// within 0.5 px), the scale-invariant tracks' the same, and the refinement of the merged tracks
// (focal error, the three relative rotations' errors, tracks kept). Also the refit's time.
// Run: vistrel-scale-change SAMPLES_DIR (prints Markdown tables).

#include "testing/CornerTracks.h"
#include "vistrel/refinement/AffinePatchFit.h"
#include "vistrel/refinement/MetricRefinement.h"
#include "vistrel/refinement/SiftTracks.h"
#include "vistrel/refinement/TrackMerge.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

struct Cameras
{
    double Focal = 0;
    std::array<cv::Matx33d, 3> K, R;
    std::array<cv::Vec3d, 3> T;
    cv::Matx34d P(std::size_t v) const
    {
        cv::Matx34d rt;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                rt(i, j) = R[v](i, j);
            rt(i, 3) = T[v][i];
        }
        return K[v] * rt;
    }
};

Cameras ReadCameras(const std::string& path)
{
    std::ifstream file(path);
    Cameras c;
    std::string line;
    std::array<std::size_t, 3> seen{};
    while (std::getline(file, line))
    {
        std::istringstream in(line.size() > 2 ? line.substr(2) : "");
        const auto read = [&](auto& m, int n, std::size_t& v)
        {
            for (int i = 0; i < n; ++i)
                in >> m[v].val[i];
            ++v;
        };
        if (line.rfind("K ", 0) == 0 && seen[0] < 3)
            read(c.K, 9, seen[0]);
        else if (line.rfind("R ", 0) == 0 && seen[1] < 3)
            read(c.R, 9, seen[1]);
        else if (line.rfind("t ", 0) == 0 && seen[2] < 3)
            read(c.T, 3, seen[2]);
    }
    c.Focal = c.K[0](0, 0);
    return c;
}

// The point that the true cameras place nearest the track (linear, then Gauss-Newton on the
// pixels) and the largest distance of its projections from the track's pixels.
double WorstResidual(const Cameras& cameras, const cv::Mat& tracks, int k)
{
    std::array<cv::Matx34d, 3> p{cameras.P(0), cameras.P(1), cameras.P(2)};
    std::array<cv::Point2d, 3> x;
    cv::Mat a(6, 4, CV_64F);
    for (int v = 0; v < 3; ++v)
    {
        x[std::size_t(v)] = {tracks.at<float>(3 * v, k), tracks.at<float>(3 * v + 1, k)};
        for (int j = 0; j < 4; ++j)
        {
            a.at<double>(2 * v, j) =
                x[std::size_t(v)].x * p[std::size_t(v)](2, j) - p[std::size_t(v)](0, j);
            a.at<double>(2 * v + 1, j) =
                x[std::size_t(v)].y * p[std::size_t(v)](2, j) - p[std::size_t(v)](1, j);
        }
    }
    cv::Mat w, u, vt;
    cv::SVD::compute(a, w, u, vt);
    cv::Vec3d point(vt.at<double>(3, 0) / vt.at<double>(3, 3),
                    vt.at<double>(3, 1) / vt.at<double>(3, 3),
                    vt.at<double>(3, 2) / vt.at<double>(3, 3));
    const auto residuals = [&](const cv::Vec3d& X)
    {
        cv::Vec<double, 6> r;
        for (std::size_t v = 0; v < 3; ++v)
        {
            const cv::Vec3d h = p[v] * cv::Vec4d(X[0], X[1], X[2], 1);
            r[int(2 * v)] = h[0] / h[2] - x[v].x;
            r[int(2 * v + 1)] = h[1] / h[2] - x[v].y;
        }
        return r;
    };
    for (int step = 0; step < 5; ++step)
    {
        const auto r = residuals(point);
        cv::Matx<double, 6, 3> j;
        for (int c = 0; c < 3; ++c)
        {
            cv::Vec3d d = point;
            const double h = 1e-6 * (1 + std::abs(point[c]));
            d[c] += h;
            const auto rd = residuals(d);
            for (int i = 0; i < 6; ++i)
                j(i, c) = (rd[i] - r[i]) / h;
        }
        cv::Vec3d delta;
        cv::solve(j, -r, delta, cv::DECOMP_SVD);
        point += delta;
    }
    const auto r = residuals(point);
    double worst = 0;
    for (int v = 0; v < 3; ++v)
        worst = std::max(worst, std::hypot(r[2 * v], r[2 * v + 1]));
    return worst;
}

struct TrackFigures
{
    double Median = 0;
    int Within = 0, Count = 0;
};

TrackFigures Residuals(const Cameras& cameras, const cv::Mat& tracks)
{
    std::vector<double> worst;
    for (int k = 0; k < tracks.cols; ++k)
        worst.push_back(WorstResidual(cameras, tracks, k));
    TrackFigures f;
    f.Count = tracks.cols;
    f.Within = int(std::count_if(worst.begin(), worst.end(), [](double w) { return w <= 0.5; }));
    if (!worst.empty())
    {
        std::nth_element(worst.begin(), worst.begin() + long(worst.size() / 2), worst.end());
        f.Median = worst[worst.size() / 2];
    }
    return f;
}

double AngleDegrees(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    return std::acos(std::clamp((cv::trace(d) - 1) / 2, -1.0, 1.0)) * 180 / CV_PI;
}

struct Solution
{
    bool Found = false;
    double FocalError = 0;             // share
    std::array<double, 3> Rotations{}; // 1-2, 2-3, 1-3, degrees
    int Kept = 0, Given = 0;
    double Sigma = 0, MeanError = 0;
};

Solution Solve(const cv::Mat& tracks, cv::Size size, const Cameras& truth)
{
    const auto outcome = vistrel::RefineMetric(tracks, size);
    Solution s;
    s.Given = tracks.cols;
    if (!outcome.Result)
        return s;
    const auto& r = *outcome.Result;
    s.Found = true;
    s.FocalError = r.Focal / truth.Focal - 1;
    s.Kept = int(r.Tracks.size());
    s.Sigma = r.FocalSigma;
    s.MeanError = r.MeanReprojectionError;
    const std::pair<int, int> pairs[] = {{0, 1}, {1, 2}, {0, 2}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto [a, b] = pairs[i];
        s.Rotations[i] = AngleDegrees(r.RelativeRotation(a, b),
                                      truth.R[std::size_t(b)] * truth.R[std::size_t(a)].t());
    }
    return s;
}

// Tracks found on pictures whose view v was scaled by scales[v] about centre, mapped back.
cv::Mat MapBack(cv::Mat tracks, const std::array<double, 3>& scales, cv::Point2d centre)
{
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < tracks.cols; ++k)
        {
            auto& x = tracks.at<float>(3 * v, k);
            auto& y = tracks.at<float>(3 * v + 1, k);
            x = float(centre.x + (x - centre.x) / scales[std::size_t(v)]);
            y = float(centre.y + (y - centre.y) / scales[std::size_t(v)]);
        }
    return tracks;
}

// The refit's time, the median of 21 runs, on every core and on one.
std::array<double, 2> RefitMilliseconds(const cv::Mat& corners, const std::array<cv::Mat, 3>& grey)
{
    std::array<double, 2> times{};
    const int cores = cv::getNumThreads();
    for (std::size_t c = 0; c < 2; ++c)
    {
        cv::setNumThreads(c == 0 ? cores : 1);
        std::vector<double> runs;
        for (int run = 0; run < 21; ++run)
        {
            const auto begin = std::chrono::steady_clock::now();
            const cv::Mat refit = vistrel::RefineCornerTracks(corners, grey);
            runs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count());
        }
        std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
        times[c] = runs[10];
    }
    cv::setNumThreads(cores);
    return times;
}

struct SetFigures
{
    TrackFigures Plain, Refit, Sift;
    Solution Main, Affine, SiftAlone;
    std::array<double, 2> RefitMs{};
};

SetFigures Measure(const std::array<cv::Mat, 3>& grey, const Cameras& truth,
                   const std::array<double, 3>& scales)
{
    const cv::Point2d centre((grey[0].cols - 1) / 2.0, (grey[0].rows - 1) / 2.0);
    const cv::Mat corners = vistrel::test::FindCornerTracks(grey);
    const cv::Mat refit = vistrel::RefineCornerTracks(corners, grey);
    const cv::Mat sift = vistrel::FindSiftTracks(grey);
    SetFigures f;
    f.RefitMs = RefitMilliseconds(corners, grey);
    const cv::Mat plainBack = MapBack(corners.clone(), scales, centre);
    const cv::Mat refitBack = MapBack(refit.clone(), scales, centre);
    const cv::Mat siftBack = MapBack(sift.clone(), scales, centre);
    f.Plain = Residuals(truth, plainBack);
    f.Refit = Residuals(truth, refitBack);
    f.Sift = Residuals(truth, siftBack);
    f.Main = Solve(vistrel::MergeTracks({plainBack, siftBack}), grey[0].size(), truth);
    f.SiftAlone = Solve(siftBack, grey[0].size(), truth);
    f.Affine = Solve(vistrel::MergeTracks({refitBack, siftBack}), grey[0].size(), truth);
    return f;
}

void PrintRow(const std::string& name, const SetFigures& f)
{
    const auto solution = [](const Solution& s)
    {
        char text[160];
        if (!s.Found)
            return std::string("refused");
        std::snprintf(text, sizeof text,
                      "%+.3f %% (sigma %.1f), %.3f / %.3f / %.3f deg, %d of %d, %.3f px",
                      100 * s.FocalError, s.Sigma, s.Rotations[0], s.Rotations[1], s.Rotations[2],
                      s.Kept, s.Given, s.MeanError);
        return std::string(text);
    };
    std::printf(
        "| %s | %.3f, %d of %d | %.3f, %d of %d | %.3f, %d of %d | %s | %s | %s | %.1f (%.1f) |\n",
        name.c_str(), f.Plain.Median, f.Plain.Within, f.Plain.Count, f.Refit.Median, f.Refit.Within,
        f.Refit.Count, f.Sift.Median, f.Sift.Within, f.Sift.Count, solution(f.Main).c_str(),
        solution(f.Affine).c_str(), solution(f.SiftAlone).c_str(), f.RefitMs[0], f.RefitMs[1]);
}

void PrintHeader()
{
    std::printf("| set | corner tracks: median worst px, within 0.5 px | refit corner tracks | "
                "SIFT tracks | refinement, plain corners: focal, rotations 1-2 / 2-3 / 1-3, kept, "
                "mean error | refinement, refit corners | refinement, SIFT tracks alone | "
                "refit ms (one core) "
                "|\n|---|---|---|---|---|---|---|---|\n");
}

// ----- rendered scenes -----

struct Plane
{
    cv::Vec3d Origin, U, V; // the plane's points: Origin + a U + b V, a and b in [0, 1]
    cv::Mat Texture;        // CV_32F, a along columns, b along rows
};

cv::Mat Texture(cv::Size size, cv::RNG& rng)
{
    cv::Mat fine(size, CV_32F), coarse(size / 6, CV_32F);
    rng.fill(fine, cv::RNG::UNIFORM, 0, 255);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.5);
    cv::resize(coarse, coarse, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat mixed = 0.5 * fine + 0.5 * coarse;
    cv::normalize(mixed, mixed, 20, 235, cv::NORM_MINMAX);
    return mixed;
}

// Planes of a scene 5 units ahead of view 1: a wide back wall, a slanted panel, a box's front
// and side, textured at about 120 texels per unit (about one texel per pixel at distance 5).
std::vector<Plane> Planes(std::uint64_t seed)
{
    cv::RNG rng(seed);
    const auto plane = [&](cv::Vec3d o, cv::Vec3d u, cv::Vec3d v)
    {
        const cv::Size size(int(120 * cv::norm(u)), int(120 * cv::norm(v)));
        return Plane{o, u, v, Texture(size, rng)};
    };
    return {plane({-7, -5, 7.5}, {14, 0, 0}, {0, 10, 0}),
            plane({-3.2, -2, 3.8}, {2.4, 0, 2.2}, {0, 4, 0}),
            plane({0.4, -1.6, 4.2}, {2, 0, 0}, {0, 2.6, 0}),
            plane({2.4, -1.6, 4.2}, {0, 0, 1.6}, {0, 2.6, 0})};
}

double Bilinear(const cv::Mat& t, double x, double y)
{
    x = std::clamp(x, 0.0, t.cols - 1.001);
    y = std::clamp(y, 0.0, t.rows - 1.001);
    const int x0 = int(x), y0 = int(y);
    const double fx = x - x0, fy = y - y0;
    return (1 - fy) * ((1 - fx) * t.at<float>(y0, x0) + fx * t.at<float>(y0, x0 + 1)) +
           fy * ((1 - fx) * t.at<float>(y0 + 1, x0) + fx * t.at<float>(y0 + 1, x0 + 1));
}

// The picture of the planes through camera K [R | t], four samples a pixel.
cv::Mat Render(const std::vector<Plane>& planes, const Cameras& c, std::size_t v, cv::Size size)
{
    const cv::Matx33d back = c.R[v].t() * c.K[v].inv();
    const cv::Vec3d centre = -(c.R[v].t() * c.T[v]);
    cv::Mat picture(size, CV_8U);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
        {
            double sum = 0;
            for (int s = 0; s < 4; ++s)
            {
                const cv::Vec3d ray =
                    back * cv::Vec3d(x + (s % 2 - 0.5) / 2, y + (s / 2 - 0.5) / 2, 1);
                double nearest = 1e30, value = 128;
                for (const auto& p : planes)
                {
                    // centre + l ray = origin + a U + b V
                    const cv::Matx33d m(ray[0], -p.U[0], -p.V[0], ray[1], -p.U[1], -p.V[1], ray[2],
                                        -p.U[2], -p.V[2]);
                    cv::Vec3d lab;
                    if (!cv::solve(m, p.Origin - centre, lab))
                        continue;
                    if (lab[0] <= 0 || lab[0] >= nearest || lab[1] < 0 || lab[1] > 1 ||
                        lab[2] < 0 || lab[2] > 1)
                        continue;
                    nearest = lab[0];
                    value = Bilinear(p.Texture, lab[1] * (p.Texture.cols - 1),
                                     lab[2] * (p.Texture.rows - 1));
                }
                sum += value;
            }
            picture.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(sum / 4);
        }
    return picture;
}

// Three views of a 60-degree field turning 8 degrees each about the scene's centre, each
// `scale` times the previous one's distance away.
Cameras SceneCameras(double scale)
{
    Cameras c;
    const double focal = 320 / std::tan(30 * CV_PI / 180);
    c.Focal = focal;
    const cv::Vec3d centre(0, 0, 5);
    for (std::size_t v = 0; v < 3; ++v)
    {
        c.K[v] = cv::Matx33d(focal, 0, 319.5, 0, focal, 239.5, 0, 0, 1);
        const double angle = -8.0 * double(v) * CV_PI / 180;
        const double tilt = (v == 1 ? 2.0 : -1.5) * double(v > 0) * CV_PI / 180;
        const cv::Matx33d ry(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                             std::cos(angle));
        const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                             std::cos(tilt));
        c.R[v] = rx * ry;
        const double distance = 5 / std::pow(scale, double(v));
        c.T[v] = cv::Vec3d(0, 0, distance) - c.R[v] * centre;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: vistrel-scale-change SAMPLES_DIR\n");
        return 2;
    }
    const std::string samples = argv[1];
    std::printf("## Sample triplets\n\n");
    PrintHeader();
    for (const char* triplet : {"triplet-temple", "triplet-fountain"})
    {
        const std::string dir = samples + "/" + triplet;
        std::array<cv::Mat, 3> grey;
        for (std::size_t v = 0; v < 3; ++v)
            grey[v] =
                cv::imread(dir + "/view" + std::to_string(v + 1) + ".bmp", cv::IMREAD_GRAYSCALE);
        const Cameras truth = ReadCameras(dir + "/cameras.txt");
        for (const double step : {1.0, 0.93})
        {
            const std::array<double, 3> scales{1, step, step * step};
            std::array<cv::Mat, 3> scaled = grey;
            const cv::Point2d c((grey[0].cols - 1) / 2.0, (grey[0].rows - 1) / 2.0);
            for (std::size_t v = 1; v < 3; ++v)
            {
                const double s = scales[v];
                const cv::Matx23d m(s, 0, c.x * (1 - s), 0, s, c.y * (1 - s));
                cv::warpAffine(grey[v], scaled[v], m, grey[v].size(), cv::INTER_CUBIC);
            }
            char name[80];
            std::snprintf(name, sizeof name, "%s, %.2f per view", triplet, step);
            PrintRow(name, Measure(scaled, truth, scales));
        }
    }
    std::printf("\n## Rendered scenes (60 degrees, turning 8 degrees a view)\n\n");
    PrintHeader();
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        for (const double step : {1.0, 0.93})
        {
            const Cameras truth = SceneCameras(step);
            const auto planes = Planes(seed);
            std::array<cv::Mat, 3> grey;
            for (std::size_t v = 0; v < 3; ++v)
                grey[v] = Render(planes, truth, v, {640, 480});
            char name[80];
            std::snprintf(name, sizeof name, "scene %d, %.2f per view", int(seed), step);
            PrintRow(name, Measure(grey, truth, {1, 1, 1}));
        }
    return 0;
}
