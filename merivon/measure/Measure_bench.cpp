// SPDX-License-Identifier: BSD-3-Clause
// The cost of measuring against the cost of only loading: 50 grey pictures of 4000 x 3000 made
// in a temporary folder, each loaded as the program loads it, then (in the second benchmark)
// measured over the whole picture with its CSV row, as merivon-measure does without --marked.
// And the encoding of one marked picture, against the encoder the program used before.

#include "MeasureCommand.h"
#include "ParticleTable.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr int Pictures = 50;

void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        s[at + std::size_t(k)] = char(v >> (8 * k));
}

// An 8-bit grey BMP (identity palette, bottom-up rows) with a texture that spreads the levels.
std::string GreyBmp(int seed)
{
    const std::size_t stride = (Width + 3) / 4 * 4;
    const std::size_t offset = 14 + 40 + 1024;
    std::string s(offset + stride * Height, '\0');
    s[0] = 'B', s[1] = 'M';
    Put32(s, 2, std::uint32_t(s.size()));
    Put32(s, 10, std::uint32_t(offset));
    Put32(s, 14, 40);
    Put32(s, 18, Width);
    Put32(s, 22, Height);
    s[26] = 1, s[28] = 8;
    Put32(s, 46, 256);
    for (int i = 0; i < 256; ++i)
        s[54 + std::size_t(i) * 4] = s[55 + std::size_t(i) * 4] = s[56 + std::size_t(i) * 4] =
            char(i);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            s[offset + std::size_t(y) * stride + std::size_t(x)] =
                char((x * 7 + y * 13 + (x * y + seed) % 31) & 255);
    return s;
}

struct PictureFolder
{
    std::filesystem::path Dir;
    std::vector<std::string> Files;
    PictureFolder()
        : Dir(std::filesystem::temp_directory_path() /
              ("merivon-measure-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(Dir);
        for (int k = 0; k < Pictures; ++k)
        {
            Files.push_back(
                (Dir / std::string("p").append(std::to_string(k)).append(".bmp")).string());
            std::ofstream(Files.back(), std::ios::binary) << GreyBmp(k);
        }
    }
    ~PictureFolder() { std::filesystem::remove_all(Dir); }
};

const PictureFolder& Folder()
{
    static const PictureFolder folder;
    return folder;
}

merivon::MeasureOptions Options()
{
    merivon::MeasureOptions options;
    options.Lower = 100;
    options.Upper = 180;
    return options;
}

merivon::PictureShape Shape(const merivon::MeasuredPicture& picture)
{
    return {picture.Width(), picture.Height(), picture.Bits};
}

void BM_LoadOnly(benchmark::State& state)
{
    const auto& folder = Folder();
    for (auto _ : state)
        for (const auto& file : folder.Files)
        {
            auto picture = merivon::ReadMeasuredPicture(file, false);
            benchmark::DoNotOptimize(picture.Levels.data);
        }
    state.SetItemsProcessed(state.iterations() * Pictures);
}

void BM_LoadAndMeasure(benchmark::State& state)
{
    const auto& folder = Folder();
    std::size_t csv = 0;
    for (auto _ : state)
        for (const auto& file : folder.Files)
        {
            const auto picture = merivon::ReadMeasuredPicture(file, false);
            for (const auto& m : merivon::MeasurePicture(picture, Options()))
                csv += merivon::CsvRow(file, Shape(picture), m, 1000000, std::nullopt).size();
        }
    benchmark::DoNotOptimize(csv);
    state.SetItemsProcessed(state.iterations() * Pictures);
}

// The measuring alone, on one loaded picture taken 50 times: the difference of the two above.
void BM_MeasureOnly(benchmark::State& state)
{
    const auto picture = merivon::ReadMeasuredPicture(Folder().Files[0], false);
    std::size_t csv = 0;
    for (auto _ : state)
        for (int k = 0; k < Pictures; ++k)
            for (const auto& m : merivon::MeasurePicture(picture, Options()))
                csv += merivon::CsvRow(Folder().Files[0], Shape(picture), m, 1000000, std::nullopt)
                           .size();
    benchmark::DoNotOptimize(csv);
    state.SetItemsProcessed(state.iterations() * Pictures);
}

// The particles of the same picture with their table rows, as --particles adds them to the
// measuring above, on one thread and on as many as the program gives one picture (one a core);
// and OpenCV's labelling alone (on its own threads, one a core).
void BM_ParticlesOnly(benchmark::State& state)
{
    const auto picture = merivon::ReadMeasuredPicture(Folder().Files[0], false);
    const auto options = Options();
    std::size_t rows = 0, particles = 0;
    int threads = 1;
    for (auto _ : state)
        for (int k = 0; k < Pictures; ++k)
            for (const auto& m : merivon::MeasurePicture(picture, options))
            {
                threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                             : merivon::ParticleThreads(options, m);
                const auto found =
                    merivon::FindParticles(picture.Levels, merivon::MeasuredRegion(m), m.Lower,
                                           m.Upper, options.Particles, threads);
                particles += found.size();
                rows += merivon::ParticleRows(Folder().Files[0], 1, m, found, std::nullopt, threads)
                            .size();
            }
    benchmark::DoNotOptimize(rows);
    state.counters["threads"] = threads;
    state.counters["particles"] = double(particles) / double(state.iterations() * Pictures);
    state.SetItemsProcessed(state.iterations() * Pictures);
}

void BM_LabelsOnly(benchmark::State& state)
{
    const auto picture = merivon::ReadMeasuredPicture(Folder().Files[0], false);
    cv::Mat band, labels, stats, centroids;
    for (auto _ : state)
        for (int k = 0; k < Pictures; ++k)
        {
            cv::inRange(picture.Levels, cv::Scalar(100), cv::Scalar(180), band);
            benchmark::DoNotOptimize(
                cv::connectedComponentsWithStats(band, labels, stats, centroids, 8, CV_32S));
        }
    state.SetItemsProcessed(state.iterations() * Pictures);
}

// The marked picture of the small sample (384 x 303, band 0 to 100), encoded as the program
// writes it and, for comparison, as Qt's PNG writer at its default settings wrote it before.
const platform::Picture& MarkedSample()
{
    static const platform::Picture marked = []
    {
        auto picture = merivon::ReadMeasuredPicture(
            std::string(PROJECT_SAMPLES_DIR) + "/grey/coins_384x303.bmp", true);
        auto options = Options();
        options.Lower = 0;
        options.Upper = 100;
        merivon::MarkRegions(picture, merivon::MeasurePicture(picture, options));
        return std::move(picture.Shown);
    }();
    return marked;
}

void BM_MarkedPng(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += merivon::PngBytes(MarkedSample()).size();
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}

void BM_MarkedPngQtDefault(benchmark::State& state)
{
    const auto& p = MarkedSample();
    const QImage image(reinterpret_cast<const uchar*>(p.Pixels.data()), p.Width, p.Height,
                       qsizetype(p.Width) * 4, QImage::Format_RGB32);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        bytes += std::size_t(encoded.size());
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}

BENCHMARK(BM_MarkedPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkedPngQtDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAndMeasure)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MeasureOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParticlesOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1)->Arg(0);
BENCHMARK(BM_LabelsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
