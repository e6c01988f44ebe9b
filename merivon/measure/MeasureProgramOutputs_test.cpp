// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureTesting.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

using namespace measuretest;

TEST(MerivonMeasureProgram, PicksEachRegionsBandAndGivesItsStatisticsAndAreas)
{
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    const RawGrey g = ParseGreyBmp(coins);
    const std::vector<Rect> regions = {{0, 0, 384, 303}, {192, 152, 400, 400}, {5, 5, 6, 6}};
    std::vector<std::string> arguments = {"--no-header", "--pixel-size", "0.5um"};
    for (const auto& r : regions)
        arguments.insert(arguments.end(),
                         {"--region", std::to_string(r.Left), std::to_string(r.Top),
                          std::to_string(r.Right), std::to_string(r.Bottom)});
    for (const std::string side : {"", ":light", ":dark"})
    {
        auto given = arguments;
        given.insert(given.end(), {"--auto", "Otsu" + side, coins});
        const auto run = RunProgram(given);
        ASSERT_EQ(run.Status, 0);
        const auto lines = Lines(run.Output);
        ASSERT_EQ(lines.size(), regions.size()); // no header
        for (std::size_t k = 0; k < regions.size(); ++k)
        {
            const Rect r = RegionInPicture(regions[k], g.Width, g.Height);
            LevelCounts h(256, 0);
            std::vector<int> levels;
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                {
                    ++h[std::size_t(g.At(x, y))];
                    levels.push_back(g.At(x, y));
                }
            std::sort(levels.begin(), levels.end());
            const int t = OtsuThreshold(h);
            const bool dark = side == ":dark";
            const int lower = dark ? t + 1 : 0, upper = dark ? 255 : t;
            const auto f = Fields(lines[k]);
            ASSERT_EQ(f.size(), 23u) << lines[k];
            EXPECT_EQ(std::stoi(f[7]), lower);
            EXPECT_EQ(std::stoi(f[8]), upper);
            const std::int64_t band = CountBand(g, r, lower, upper);
            EXPECT_EQ(std::stoll(f[9]), band);
            double sum = 0;
            for (const int v : levels)
                sum += v;
            EXPECT_DOUBLE_EQ(std::stod(f[14]), sum / double(levels.size()));
            EXPECT_EQ(std::stoi(f[16]), levels.front());
            EXPECT_EQ(std::stoi(f[17]), levels.back());
            const std::size_t n = levels.size();
            EXPECT_EQ(std::stod(f[18]), (levels[(n - 1) / 2] + levels[n / 2]) / 2.0);
            EXPECT_EQ(std::stod(f[19]), double(band) * 0.25);
            EXPECT_EQ(std::stod(f[20]), double(n) * 0.25);
            EXPECT_EQ(f[21], "\xc2\xb5m");
        }
    }
}

TEST(MerivonMeasureProgram, ReportsABadFileAndStillMeasuresTheOthers)
{
    const Folder folder("merivon-measure-bad");
    const std::string empty = folder.Write("empty.bmp", "");
    std::filesystem::create_directory(folder / "dir.bmp");
    const std::string good = testdata::Samples("grey/coins_384x303.bmp");
    const std::string truncated = testdata::Fixture("bad/truncated.bmp");
    const std::string text = folder.Write("notes.bmp", "no picture at all\n");
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(50, 60, CV_8UC1, cv::Scalar(9)), png);
    const std::string cut =
        folder.Write("cut.png", std::string(png.begin(), png.begin() + long(png.size() / 2)));
    const std::string floats = folder / "float.tif";
    cv::imwrite(floats, cv::Mat(5, 5, CV_32FC1, cv::Scalar(0.5)));
    // A PNG header that claims 100000 x 100000 pixels: refused before anything is decoded.
    std::string huge(png.begin(), png.end());
    for (const std::size_t at : {16u, 20u})
        huge.replace(at, 4, std::string("\x00\x01\x86\xa0", 4));
    const std::string tooLarge = folder.Write("huge.png", huge);
    const auto run = RunProgram({"--band", "0", "100", "--reference", "1000", good, truncated,
                                 folder / "missing.bmp", empty, folder / "dir.bmp", text, cut,
                                 floats, tooLarge, good});
    EXPECT_EQ(run.Status, 1);
    // libpng's own line on the cut PNG's data, which names no file, does not reach the user.
    std::vector<std::string> own, others;
    for (const auto& line : run.Errors)
        (line.rfind("merivon-measure: ", 0) == 0 ? own : others).push_back(line);
    EXPECT_EQ(others, std::vector<std::string>{});
    const std::string p = "merivon-measure: cannot read the picture ";
    EXPECT_EQ(own, (std::vector<std::string>{
                       p + truncated + ": not a valid Windows bitmap",
                       p + (folder / "missing.bmp") + ": no such file",
                       p + empty + ": the file is empty",
                       p + (folder / "dir.bmp") + ": it is a folder, not a regular file",
                       p + text + ": not a picture in a format this program reads",
                       p + cut + ": its PNG data is damaged or cut short",
                       p + floats + ": its levels are not of 8 or 16 bits",
                       "merivon-measure: the picture " + tooLarge +
                           " has 100000 x 100000 pixels, more than the 134217728 a "
                           "picture may have",
                   }));
    const auto lines = Lines(run.Output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(run.Output, CsvHeader() + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_EQ(lines[1], lines[2]);
    EXPECT_EQ(lines[1].rfind(good + ",384,303,0,0,384,303,0,100,", 0), 0u) << lines[1];
}

TEST(MerivonMeasureProgram, MeasuresAndNamesAPictureWhoseNameIsNotUtf8)
{
    const Folder folder("merivon-measure-names");
    const std::string coins = testdata::Samples("grey/coins_384x303.bmp");
    std::filesystem::create_directory(folder / "marked");
    const auto expected = Lines(RunProgram({"--band", "0", "100", coins}).Output);
    ASSERT_EQ(expected.size(), 2u);
    const std::string counts = expected[1].substr(coins.size());
    for (const auto& name : testdata::NamesNotInUtf8())
    {
        const std::string picture = folder / (name + ".bmp");
        std::filesystem::copy_file(coins, picture);
        // The same picture as PNG and TIFF goes to the other decoders, under such a name too.
        const std::string png = folder / (name + "-png.png"), tiff = folder / (name + "-tif.tif");
        const cv::Mat grey = cv::imread(coins, cv::IMREAD_GRAYSCALE);
        std::vector<uchar> bytes;
        for (const auto& [path, extension] : {std::pair{png, ".png"}, {tiff, ".tif"}})
        {
            ASSERT_TRUE(cv::imencode(extension, grey, bytes));
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        }
        const std::string missing = folder / (name + "-missing.bmp");
        const auto run = RunProgram({"--band", "0", "100", "--marked", folder / "marked", "--",
                                     picture, png, tiff, missing});
        EXPECT_EQ(run.Status, 1) << name;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"merivon-measure: cannot read the picture " +
                                                       missing + ": no such file"});
        EXPECT_EQ(Lines(run.Output), (std::vector<std::string>{expected[0], picture + counts,
                                                               png + counts, tiff + counts}));
        for (const std::string& stem : {name, name + "-png", name + "-tif"})
            EXPECT_TRUE(
                std::filesystem::is_regular_file(folder.Dir / "marked" / (stem + "-marked.png")))
                << stem;
    }
}

// The marked picture, pixel by pixel, against what the window shows: the grey picture, the
// regions' borders blue, then the counted pixels red over them.
TEST(MerivonMeasureProgram, WritesMarkedPicturesAsTheWindowPaintsThem)
{
    const Folder folder("merivon-measure-marked");
    const std::string file = testdata::Samples("grey/camera_crop_301x299.bmp");
    const RawGrey g = ParseGreyBmp(file);
    const std::vector<Rect> regions = {{-4, 20, 120, 90}, {100, 60, 250, 400}, {30, 30, 30, 60}};
    std::vector<std::string> arguments = {"--band", "90", "160", "--marked", folder.Dir.string()};
    for (const auto& r : regions)
        arguments.insert(arguments.end(),
                         {"--region", std::to_string(r.Left), std::to_string(r.Top),
                          std::to_string(r.Right), std::to_string(r.Bottom)});
    // A picture that cannot be read among them keeps no other from its marked picture.
    arguments.insert(arguments.end(), {folder / "missing.bmp", file});
    const auto run = RunProgram(arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(Lines(run.Output).size(), 1 + regions.size());
    const QImage marked(QString::fromStdString(folder / "camera_crop_301x299-marked.png"));
    ASSERT_EQ(marked.width(), g.Width);
    ASSERT_EQ(marked.height(), g.Height);
    const auto inside = [](const Rect& r, int x, int y)
    { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
    int wrong = 0;
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
        {
            const int v = g.At(x, y);
            QRgb expected = qRgb(v, v, v);
            for (const auto& region : regions)
            {
                const Rect r = RegionInPicture(region, g.Width, g.Height);
                const bool border = inside(r, x, y) && (x == r.Left || x == r.Right - 1 ||
                                                        y == r.Top || y == r.Bottom - 1);
                if (border)
                    expected = qRgb(0, 0, 255);
            }
            for (const auto& region : regions)
                if (inside(region, x, y) && v >= 90 && v <= 160)
                    expected = qRgb(255, 0, 0);
            wrong += (marked.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Snapshot(folder.Dir).size(), 1u); // no temporary left

    // A 16-bit copy in its band times 257 is marked as its bitmap; a colour picture keeps its
    // colours where nothing is marked.
    const Folder copies("merivon-measure-marked-copies");
    cv::Mat wide;
    cv::Mat(g.Height, g.Width, CV_8UC1, const_cast<std::uint8_t*>(g.Bytes.data()))
        .convertTo(wide, CV_16U, 257);
    std::filesystem::create_directory(copies / "in");
    ASSERT_TRUE(cv::imwrite(copies / "in/wide.png", wide));
    const std::string colour = testdata::Fixture("bad/bgrx_32bit.bmp");
    std::vector<std::string> again = {"--marked", copies.Dir.string(), "--band",
                                      std::to_string(90 * 257), std::to_string(160 * 257)};
    for (const auto& r : regions)
        again.insert(again.end(), {"--region", std::to_string(r.Left), std::to_string(r.Top),
                                   std::to_string(r.Right), std::to_string(r.Bottom)});
    again.insert(again.end(), {copies / "in/wide.png", colour});
    ASSERT_EQ(RunProgram(again).Status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(copies / "wide-marked.png"))
                  .convertToFormat(QImage::Format_RGB32),
              marked.convertToFormat(QImage::Format_RGB32));
    const QImage original(QString::fromStdString(colour));
    const QImage colourMarked(QString::fromStdString(copies / "bgrx_32bit-marked.png"));
    ASSERT_EQ(colourMarked.size(), original.size());
    int kept = 0, changed = 0;
    for (int y = 0; y < original.height(); ++y)
        for (int x = 0; x < original.width(); ++x)
        {
            const QRgb shown = colourMarked.pixel(x, y) & 0xFFFFFF;
            if (shown == (qRgb(255, 0, 0) & 0xFFFFFF) || shown == (qRgb(0, 0, 255) & 0xFFFFFF))
                continue;
            (shown == (original.pixel(x, y) & 0xFFFFFF) ? kept : changed) += 1;
        }
    EXPECT_GT(kept, 0);
    EXPECT_EQ(changed, 0);
}

} // namespace
} // namespace merivon
