// SPDX-License-Identifier: BSD-3-Clause
// merivon-measure: the evaluator's band count for many pictures, without a window. The CSV goes
// to standard output; a picture that cannot be read is one line on standard error and exit
// status 1 at the end; any other error is one line on standard error and exit status 1, with no
// marked picture written.

#include "InOrder.h"
#include "MeasureCommand.h"
#include "MemoryBudget.h"
#include "ParticleTable.h"
#include "TiffPages.h"

#include "platform/OutputFiles.h"
#include "platform/ProgramVersion.h"
#include "platform/StandardStreams.h"

#include "platform/PlatformError.h"

#include <exception>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char* Program = "merivon-measure";

// The progress line on a terminal, rewritten in place; cleared before any other line.
class Progress
{
public:
    explicit Progress(std::size_t total)
        : Total(total), Shown(total > merivon::ProgressFrom && ::isatty(2))
    {
    }
    ~Progress() { Clear(); }
    void Show(std::size_t picture)
    {
        if (Shown)
            platform::WriteStandardError("\r\x1b[K" + merivon::ProgressText(picture, Total));
    }
    void Clear()
    {
        if (Shown)
            platform::WriteStandardError("\r\x1b[K");
    }

private:
    std::size_t Total;
    bool Shown;
};

// What measuring one picture gives: a reason it cannot be read, or its rows and, with --marked,
// its marked picture, or the failure that ends the run once its rows are out.
struct PictureResult
{
    std::optional<std::string> Unread;
    std::string Rows;
    std::string ParticleRows, SummaryRows;
    std::string Marked;
    std::exception_ptr MarkFailure;
};

// The texts one after the other.
std::string Joined(std::vector<std::string>& texts)
{
    std::size_t size = 0;
    for (const auto& text : texts)
        size += text.size();
    std::string joined;
    joined.reserve(size);
    for (auto& text : texts)
    {
        joined += text;
        std::string().swap(text); // its memory back before the next one is copied
    }
    return joined;
}

bool WantsParticles(const merivon::MeasureOptions& options)
{
    return !options.ParticlesFile.empty() || !options.SummaryFile.empty();
}

// The particle rows and the summary rows of each measured region.
void MeasureParticles(const merivon::MeasuredPicture& picture, const std::string& file,
                      const std::vector<merivon::Measurement>& measured,
                      const merivon::MeasureOptions& options, PictureResult& result)
{
    for (std::size_t k = 0; k < measured.size(); ++k)
    {
        const auto& m = measured[k];
        const int region = static_cast<int>(k) + 1;
        const auto particles = merivon::MeasuredParticles(picture, m, options);
        // A picture's rows can take tens of megabytes: the first region's are not copied.
        auto rows = merivon::ParticleRows(file, region, m, particles, options.Pixel,
                                          merivon::ParticleThreads(options, m));
        if (result.ParticleRows.empty())
            result.ParticleRows = std::move(rows);
        else
            result.ParticleRows += rows;
        result.SummaryRows += merivon::SummaryRow(
            file, region, m, merivon::SummariseParticles(particles, m.RegionPixels), options.Pixel);
    }
}

PictureResult MeasureFile(merivon::PictureReader& reader, const std::string& file,
                          const merivon::MeasureOptions& options,
                          const std::vector<merivon::Roi>& rois)
{
    const bool marked = !options.MarkedFolder.empty();
    PictureResult result;
    merivon::MeasuredPicture picture;
    try
    {
        picture = reader.Read(file, marked, options.Grey);
    }
    catch (const platform::PlatformError& error)
    {
        result.Unread = error.what();
        return result;
    }
    // A TIFF's own pages and pixel size; the size given on the command line comes first.
    const auto tiff = merivon::ReadTiffFacts(file);
    const auto pixel = options.Pixel ? options.Pixel : tiff ? tiff->Pixel : std::nullopt;
    for (int page = 0; page < (tiff ? tiff->Pages : 1); ++page)
    {
        if (page > 0)
            try
            {
                picture = merivon::MeasuredFromStored(merivon::ReadTiffPage(file, page), false,
                                                      options.Grey);
            }
            catch (const platform::PlatformError& error)
            {
                result.Unread = error.what(); // after the rows of the pages before it
                return result;
            }
        const auto measured = merivon::MeasurePicture(picture, options, rois);
        const merivon::PictureShape shape{picture.Width(), picture.Height(), picture.Bits};
        for (const auto& m : measured)
            result.Rows +=
                merivon::CsvRow(file, shape, m, options.Reference, pixel, page + 1, !rois.empty());
        // The particles and the marked picture are the first page's.
        if (page > 0)
            continue;
        if (WantsParticles(options))
            MeasureParticles(picture, file, measured, options, result);
        if (marked)
            try
            {
                merivon::MarkRegions(picture, measured);
                result.Marked = merivon::PngBytes(picture.Shown);
            }
            catch (...)
            {
                result.MarkFailure = std::current_exception();
            }
    }
    // The reader keeps its buffers for the next picture, but not a large picture's: the budget
    // counts a picture's memory only until its result is delivered.
    constexpr std::size_t keptPixels = std::size_t{1} << 22;
    if (picture.Levels.total() > keptPixels)
        reader = merivon::PictureReader();
    return result;
}

// The outputs before any work: the marked pictures' folder exists, and no output is an input
// (a picture or a ROI file) or another output.
void CheckOutputFiles(const merivon::MeasureOptions& options)
{
    const bool marked = !options.MarkedFolder.empty();
    struct stat status;
    if (marked && ::stat(options.MarkedFolder.c_str(), &status) != 0)
        throw platform::PlatformError("--marked: there is no folder " + options.MarkedFolder);
    if (marked && !S_ISDIR(status.st_mode))
        throw platform::PlatformError("--marked: " + options.MarkedFolder + " is not a folder");
    std::vector<platform::NamedFile> inputs, outputs;
    for (const auto& file : options.Files)
    {
        inputs.push_back({file, file});
        if (marked)
            outputs.push_back(
                {"the marked picture of " + file, merivon::MarkedPath(options.MarkedFolder, file)});
    }
    for (const auto& file : options.RoiFiles)
        inputs.push_back({"--roi", file});
    if (!options.ParticlesFile.empty())
        outputs.push_back({"--particles", options.ParticlesFile});
    if (!options.SummaryFile.empty())
        outputs.push_back({"--particle-summary", options.SummaryFile});
    if (!outputs.empty())
        platform::CheckOutputs(inputs, outputs);
    // A marked picture replaces a file the run did not write only when the user says so.
    if (marked && !options.Overwrite)
        for (const auto& file : options.Files)
            if (const auto path = merivon::MarkedPath(options.MarkedFolder, file);
                ::lstat(path.c_str(), &status) == 0)
                throw platform::PlatformError("--marked: " + path +
                                              " exists (--overwrite replaces it)");
}

std::vector<merivon::Roi> ReadRois(const merivon::MeasureOptions& options)
{
    std::vector<merivon::Roi> rois;
    for (const auto& file : options.RoiFiles)
        for (auto& roi : merivon::ReadRoiFile(file))
            rois.push_back(std::move(roi));
    return rois;
}

int Measure(const merivon::MeasureOptions& options)
{
    const bool marked = !options.MarkedFolder.empty();
    CheckOutputFiles(options);
    const auto rois = ReadRois(options);
    platform::AtomicOutputs outputs;
    bool allRead = true;
    if (options.Header)
        std::cout << merivon::CsvHeader(!rois.empty());
    // The particle table is joined once at the end, each picture's rows kept until then: grown
    // picture by picture, a table of 200 MB was copied and faulted in again at every doubling.
    std::vector<std::string> particleRows;
    // Reserved at once: a vector grown between pictures made the heap shrink and grow again
    // around each picture's decoding, 0.2 s more system time for 20 pictures of 12 Mpx.
    particleRows.reserve(options.Files.size() + 1);
    std::string summaryTable;
    if (options.Header)
    {
        particleRows.push_back(merivon::ParticleHeader(options.Pixel.has_value()));
        summaryTable = merivon::SummaryHeader(options.Pixel.has_value());
    }
    Progress progress(options.Files.size());
    // Rows on the terminal that shows the progress would land after it on the same line.
    const bool rowsOnTerminal = ::isatty(1);
    merivon::RunInOrder<merivon::PictureReader, PictureResult>(
        options.Files.size(), options.Jobs.value_or(merivon::AvailableCores()),
        [&](merivon::PictureReader& reader, std::size_t k)
        { return MeasureFile(reader, options.Files[k], options, rois); },
        [&](std::size_t k) { progress.Show(k + 1); },
        [&](std::size_t k, PictureResult result)
        {
            const std::string& file = options.Files[k];
            if (rowsOnTerminal || result.Unread)
                progress.Clear();
            std::cout << result.Rows;
            if (rowsOnTerminal || result.Unread)
                std::cout.flush();
            platform::CheckStandardOutput();
            particleRows.push_back(std::move(result.ParticleRows));
            summaryTable += result.SummaryRows;
            if (result.Unread)
            {
                platform::PrintError(Program, *result.Unread);
                allRead = false;
                return;
            }
            if (result.MarkFailure)
                std::rethrow_exception(result.MarkFailure);
            if (marked)
                outputs.Add("the marked picture of " + file,
                            merivon::MarkedPath(options.MarkedFolder, file), result.Marked);
        },
        merivon::MeasuringBytesOfEach(options.Files, marked), merivon::MeasuringBudget);
    progress.Clear();
    platform::CheckStandardOutput();
    if (!options.ParticlesFile.empty())
        outputs.Add("the particle table", options.ParticlesFile, Joined(particleRows));
    if (!options.SummaryFile.empty())
        outputs.Add("the particle summary", options.SummaryFile, summaryTable);
    outputs.Commit();
    return allRead ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    platform::TakeTerminatingSignals(); // before any thread starts
    return platform::RunCommandLine(
        Program, "the measuring",
        [&]
        {
            const auto options =
                merivon::ParseMeasureArguments(std::vector<std::string>(argv + 1, argv + argc));
            if (options.Help || options.Version)
            {
                std::cout << (options.Help ? merivon::MeasureHelp()
                                           : platform::VersionText("merivon-measure"));
                platform::CheckStandardOutput();
                return 0;
            }
            return Measure(options);
        });
}
