// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"
#include "MeasureTesting.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

using namespace measuretest;

TEST(MerivonMeasureProgram, CountsAsAnIndependentCountOverTheBmpBytes)
{
    std::vector<RawGrey> pictures;
    for (const auto& file : GreySamples())
        pictures.push_back(ParseGreyBmp(file));
    const std::vector<Rect> regions = {
        {17, 23, 211, 190},       // inside every picture
        {-10, -10, 50, 40},       // over the top left border
        {300, 250, 5000, 5000},   // over the bottom right border
        {10, 10, 10, 50},         // empty
        {6000, 6000, 7000, 7000}, // beyond the picture
        {5, 7, 6, 8},             // one pixel
    };
    const std::pair<int, int> bands[] = {{0, 255}, {100, 180}, {150, 255}, {0, 150},
                                         {0, 0},   {255, 255}, {180, 100}, {37, 37}};
    for (const auto& [lower, upper] : bands)
    {
        std::vector<std::string> arguments = {"--band", std::to_string(lower),
                                              std::to_string(upper)};
        for (const auto& r : regions)
            arguments.insert(arguments.end(),
                             {"--region", std::to_string(r.Left), std::to_string(r.Top),
                              std::to_string(r.Right), std::to_string(r.Bottom)});
        const auto files = GreySamples();
        arguments.insert(arguments.end(), files.begin(), files.end());
        for (const bool whole : {false, true})
        {
            auto given = arguments;
            if (whole) // no --region: the whole picture
                given.erase(given.begin() + 3, given.begin() + 3 + 5 * long(regions.size()));
            const auto run = RunProgram(given);
            ASSERT_EQ(run.Status, 0);
            EXPECT_TRUE(run.Errors.empty());
            const auto lines = Lines(run.Output);
            const std::size_t perFile = whole ? 1 : regions.size();
            ASSERT_EQ(lines.size(), 1 + files.size() * perFile);
            for (std::size_t f = 0; f < files.size(); ++f)
                for (std::size_t k = 0; k < perFile; ++k)
                {
                    const RawGrey& g = pictures[f];
                    const Rect r = whole ? Rect{0, 0, g.Width, g.Height} : regions[k];
                    const auto fields = Fields(lines[1 + f * perFile + k]);
                    ASSERT_EQ(fields.size(), 23u) << lines[1 + f * perFile + k];
                    EXPECT_EQ(fields[0], files[f]);
                    EXPECT_EQ(std::stoll(fields[9]), CountBand(g, r, lower, upper))
                        << files[f] << " band " << lower << ".." << upper << " region " << r.Left
                        << " " << r.Top << " " << r.Right << " " << r.Bottom;
                    const Rect c = RegionInPicture(r, g.Width, g.Height);
                    EXPECT_EQ(std::stoll(fields[10]),
                              std::int64_t{c.Right - c.Left} * (c.Bottom - c.Top));
                    EXPECT_EQ(fields[12], "");
                }
        }
    }
}

// The same pictures in other formats and depths: 16-bit copies hold each level times 257, and
// are counted in the band times 257.
TEST(MerivonMeasureProgram, CountsEveryFormatAndDepthAsTheBitmapItWasMadeFrom)
{
    const Folder folder("merivon-measure-formats");
    const struct
    {
        std::string Extension;
        bool Wide, Colour;
    } copies[] = {{".png", false, false}, {".tif", false, false}, {".pgm", false, false},
                  {".png", true, false},  {".tif", true, false},  {".pgm", true, false},
                  {".png", false, true},  {".tif", true, true}};
    const std::pair<int, int> bands[] = {{0, 255}, {100, 180}, {37, 37}, {180, 100}};
    const std::vector<std::string> regions = {"--region", "-10", "20", "150",  "2000",
                                              "--region", "200", "0",  "5000", "100"};
    for (const auto& original : GreySamples())
    {
        const RawGrey g = ParseGreyBmp(original);
        const cv::Mat grey(g.Height, g.Width, CV_8UC1, const_cast<std::uint8_t*>(g.Bytes.data()));
        std::vector<std::pair<std::string, bool>> files; // and whether 16-bit
        for (std::size_t k = 0; k < std::size(copies); ++k)
        {
            const auto& c = copies[k];
            cv::Mat copy;
            grey.convertTo(copy, c.Wide ? CV_16U : CV_8U, c.Wide ? 257 : 1);
            if (c.Colour)
                cv::cvtColor(copy, copy, cv::COLOR_GRAY2BGR);
            files.emplace_back(folder / (std::to_string(k) + c.Extension), c.Wide);
            ASSERT_TRUE(cv::imwrite(files.back().first, copy));
        }
        // A TIFF of two pages: a row for each page, the first as the others (the second below).
        const std::string pages = folder / "pages.tif";
        ASSERT_TRUE(cv::imwritemulti(pages, std::vector<cv::Mat>{grey, 255 - grey}));
        files.emplace_back(pages, false);
        for (const auto& [lower, upper] : bands)
        {
            // One run for each depth: the original first, its rows the expected ones.
            std::map<std::string, std::vector<std::vector<std::string>>> rows;
            for (const int scale : {1, 257})
            {
                auto arguments = regions;
                arguments.insert(arguments.end(),
                                 {"--no-header", "--band", std::to_string(lower * scale),
                                  std::to_string(upper * scale), original});
                for (const auto& [file, wide] : files)
                    if (wide == (scale == 257))
                        arguments.push_back(file);
                const auto run = RunProgram(arguments);
                EXPECT_EQ(run.Status, 0);
                EXPECT_TRUE(run.Errors.empty());
                for (const auto& line : Lines(run.Output))
                    if (const auto f = Fields(line); !(scale == 257 && f[0] == original))
                        rows[f[0] + (f.back() == "1" ? "" : " page " + f.back())].push_back(f);
            }
            const auto& expected = rows[original];
            ASSERT_EQ(expected.size(), 2u);
            ExpectMirroredRows(rows[pages + " page 2"], expected);
            for (const auto& [file, wide] : files)
            {
                ASSERT_EQ(rows[file].size(), expected.size()) << file;
                for (std::size_t r = 0; r < expected.size(); ++r)
                {
                    const auto& row = rows[file][r];
                    const auto& e = expected[r];
                    ASSERT_EQ(row.size(), 23u);
                    // geometry and counts
                    for (const std::size_t field : {1, 2, 3, 4, 5, 6, 9, 10, 11})
                        EXPECT_EQ(row[field], e[field]) << file << " field " << field;
                    EXPECT_EQ(row[13], wide ? "16" : "8") << file;
                    // min, max and median in the copy's levels
                    for (const std::size_t field : {16, 17, 18})
                        EXPECT_EQ(std::stod(row[field]), std::stod(e[field]) * (wide ? 257 : 1))
                            << file << " field " << field;
                }
            }
        }
    }
}

// The colour rule is the window's for a colour bitmap: a PNG of a 32-bit bitmap's colours is
// measured as the bitmap.
TEST(MerivonMeasureProgram, TakesTheGreyOfAColourPictureAsTheWindowTakesABitmaps)
{
    const Folder folder("merivon-measure-colour");
    const std::string bitmap = testdata::Fixture("bad/bgrx_32bit.bmp");
    const cv::Mat colour = cv::imread(bitmap, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour.empty());
    cv::Mat alpha;
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    const std::string png = folder / "colour.png", withAlpha = folder / "alpha.png";
    ASSERT_TRUE(cv::imwrite(png, colour));
    ASSERT_TRUE(cv::imwrite(withAlpha, alpha));
    for (const std::string rule : {"--band", "--weighted", "--window-grey"})
        for (const auto& band : {std::pair{"0", "255"}, {"40", "90"}, {"128", "200"}})
        {
            const auto runOf = [&](const std::string& file)
            {
                std::vector<std::string> arguments = {"--no-header", "--band", band.first,
                                                      band.second, file};
                if (rule != "--band")
                    arguments.push_back(rule);
                const auto run = RunProgram(arguments);
                EXPECT_EQ(run.Status, 0);
                const auto fields = Fields(Lines(run.Output).at(0));
                return std::vector<std::string>(fields.begin() + 1, fields.end());
            };
            EXPECT_EQ(runOf(png), runOf(bitmap)) << rule << " " << band.first;
            EXPECT_EQ(runOf(withAlpha), runOf(bitmap)) << rule << " " << band.first;
        }
}

// A 16-bit picture's automatic band: on 256 bins by default, over every level with
// --full-histogram; Otsu's reference thresholds of the same levels in
// testing/data/thresholds/methods.txt (the column after IsoData, Yen and Minimum).
TEST(MerivonMeasureProgram, ThresholdsASixteenBitPictureOnItsBinsUnlessAskedForEveryLevel)
{
    const Folder folder("merivon-measure-bins");
    std::ifstream in(testdata::Fixture("thresholds/methods.txt"));
    std::map<std::string, std::string> otsu;
    std::vector<std::uint16_t> levels;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("twelve-bit 16 ", 0) == 0)
        {
            std::istringstream words(line);
            std::string name, bits, rule, skip;
            words >> name >> bits >> rule >> skip >> skip >> skip >> otsu[rule];
            for (levels.clear(); words >> skip;)
                if (const auto colon = skip.find(':'); colon != std::string::npos && colon > 0)
                    levels.insert(levels.end(), std::stoul(skip.substr(colon + 1)),
                                  static_cast<std::uint16_t>(std::stoul(skip.substr(0, colon))));
        }
    ASSERT_EQ(otsu.size(), 2u);
    // 42000 levels as a 200 x 210 picture, in the order of their levels.
    ASSERT_EQ(levels.size(), 42000u);
    const std::string png = folder / "twelve.png";
    ASSERT_TRUE(cv::imwrite(png, cv::Mat(210, 200, CV_16UC1, levels.data())));
    for (const auto& [rule, option] : {std::pair{"bins", ""}, {"levels", "--full-histogram"}})
    {
        std::vector<std::string> arguments = {"--no-header", "--auto", "Otsu:dark", png};
        if (*option)
            arguments.push_back(option);
        const auto fields = Fields(Lines(RunProgram(arguments).Output).at(0));
        EXPECT_EQ(fields.at(7), std::to_string(std::stoi(otsu.at(rule)) + 1)) << rule;
        EXPECT_EQ(fields.at(8), "65535") << rule;
    }
}

// A TIFF's pages, each a row with its page number, and its own pixel size when none is given
// (files by an independent writer, testing/data/tiff/: page k holds 10 k + (x + y) % 7).
TEST(MerivonMeasureProgram, MeasuresEveryPageOfATiffInTheSizeOfItsOwnTags)
{
    const struct
    {
        std::string File;
        int Pages, Scale;
        std::string Unit, RegionArea; // the 200 pixels' area
    } cases[] = {
        {"imagej-micron.tif", 3, 1000, "\xc2\xb5m", "84.5"}, // 0.65 micron in ImageJ's description
        {"centimetre.tif", 2, 1, "cm", "12.5"},              // 4 pixels a centimetre
        {"dpi72.tif", 1, 1, "", ""},                         // the writers' default: none
        {"rgb-planes.tif", 2, 1, "", ""},                    // colour in planes, deflated
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.File);
        const std::string file = testdata::Fixture("tiff/" + c.File);
        const auto run = RunProgram({"--no-header", "--band", "0", "65535", file});
        ASSERT_EQ(run.Status, 0);
        const auto lines = Lines(run.Output);
        ASSERT_EQ(lines.size(), std::size_t(c.Pages));
        for (int page = 0; page < c.Pages; ++page)
        {
            const auto f = Fields(lines[page]);
            EXPECT_EQ(f.at(16), std::to_string(10 * page * c.Scale));       // min
            EXPECT_EQ(f.at(17), std::to_string((10 * page + 6) * c.Scale)); // max
            EXPECT_EQ(f.at(20), c.RegionArea);
            EXPECT_EQ(f.at(21), c.Unit);
            EXPECT_EQ(f.at(22), std::to_string(page + 1));
        }
    }
    // A size given on the command line comes first.
    const auto given = RunProgram({"--no-header", "--band", "0", "9", "--pixel-size", "2mm",
                                   testdata::Fixture("tiff/imagej-micron.tif")});
    EXPECT_EQ(Fields(Lines(given.Output).at(0)).at(21), "mm");
    EXPECT_EQ(Fields(Lines(given.Output).at(0)).at(20), "800");
    // A page it cannot read: the pages before it, then one line, status 1.
    const std::string tiled = testdata::Fixture("tiff/tiled-second.tif");
    const auto cut = RunProgram({"--no-header", "--band", "0", "9", tiled});
    EXPECT_EQ(cut.Status, 1);
    EXPECT_EQ(Lines(cut.Output).size(), 1u);
    EXPECT_EQ(cut.Errors,
              std::vector<std::string>{"merivon-measure: cannot read page 2 of the "
                                       "picture " +
                                       tiled +
                                       ": a layout this program "
                                       "does not read (8-bit, 1 sample a pixel, tiled)"});
}

// The band 0..100 of the shipped colour picture under each rule: the share numpy counts
// (testing/data/greyrules/fountain.txt), the unweighted rule by default.
TEST(MerivonMeasureProgram, CountsAColourPictureByEachGreyRule)
{
    const std::string fountain = testdata::Samples("triplet-fountain/view1.bmp");
    std::ifstream in(testdata::Fixture("greyrules/fountain.txt"));
    std::map<std::string, std::string> percent;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
        {
            std::istringstream words(line);
            std::string rule;
            words >> rule >> percent[rule];
        }
    const std::pair<const char*, const char*> rules[] = {
        {"average", nullptr}, {"weighted", "--weighted"}, {"window", "--window-grey"}};
    for (const auto& [name, option] : rules)
    {
        std::vector<std::string> arguments = {"--no-header", "--band", "0", "100", fountain};
        if (option)
            arguments.push_back(option);
        const auto run = RunProgram(arguments);
        ASSERT_EQ(run.Status, 0) << name;
        EXPECT_EQ(Fields(Lines(run.Output).at(0)).at(11), percent.at(name)) << name;
    }
}

} // namespace
} // namespace merivon
