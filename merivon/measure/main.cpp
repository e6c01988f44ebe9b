// SPDX-License-Identifier: BSD-3-Clause
// merivon-measure: the evaluator's band count for many pictures, without a window. The CSV goes
// to standard output; a picture that cannot be read is one line on standard error and exit
// status 1 at the end; any other error is one line on standard error and exit status 1, with no
// marked picture written.

#include "InOrder.h"
#include "MeasureCommand.h"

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
    std::string Marked;
    std::exception_ptr MarkFailure;
};

PictureResult MeasureFile(merivon::PictureReader& reader, const std::string& file,
                          const merivon::MeasureOptions& options)
{
    const bool marked = !options.MarkedFolder.empty();
    PictureResult result;
    merivon::MeasuredPicture picture;
    try
    {
        picture = reader.Read(file, marked);
    }
    catch (const platform::PlatformError& error)
    {
        result.Unread = error.what();
        return result;
    }
    const auto measured = merivon::MeasurePicture(picture, options);
    const merivon::PictureShape shape{picture.Width(), picture.Height(), picture.Bits};
    for (const auto& m : measured)
        result.Rows += merivon::CsvRow(file, shape, m, options.Reference, options.Pixel);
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
    return result;
}

void CheckMarkedFolder(const merivon::MeasureOptions& options)
{
    struct stat status;
    if (::stat(options.MarkedFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw platform::PlatformError("--marked: there is no folder " + options.MarkedFolder);
    std::vector<platform::NamedFile> inputs, outputs;
    for (const auto& file : options.Files)
    {
        inputs.push_back({file, file});
        outputs.push_back(
            {"the marked picture of " + file, merivon::MarkedPath(options.MarkedFolder, file)});
    }
    platform::CheckOutputs(inputs, outputs);
}

int Measure(const merivon::MeasureOptions& options)
{
    const bool marked = !options.MarkedFolder.empty();
    if (marked)
        CheckMarkedFolder(options);
    platform::AtomicOutputs outputs;
    bool allRead = true;
    if (options.Header)
        std::cout << merivon::CsvHeader(options.Pixel.has_value());
    Progress progress(options.Files.size());
    // Rows on the terminal that shows the progress would land after it on the same line.
    const bool rowsOnTerminal = ::isatty(1);
    merivon::RunInOrder<merivon::PictureReader, PictureResult>(
        options.Files.size(), options.Jobs.value_or(merivon::AvailableCores()),
        [&](merivon::PictureReader& reader, std::size_t k)
        { return MeasureFile(reader, options.Files[k], options); },
        [&](std::size_t k) { progress.Show(k + 1); },
        [&](std::size_t k, PictureResult result)
        {
            const std::string& file = options.Files[k];
            if (result.Unread)
            {
                progress.Clear();
                platform::PrintError(Program, *result.Unread);
                allRead = false;
                return;
            }
            if (rowsOnTerminal)
                progress.Clear();
            std::cout << result.Rows;
            if (rowsOnTerminal)
                std::cout.flush();
            platform::CheckStandardOutput();
            if (result.MarkFailure)
                std::rethrow_exception(result.MarkFailure);
            if (marked)
                outputs.Add("the marked picture of " + file,
                            merivon::MarkedPath(options.MarkedFolder, file), result.Marked);
        });
    progress.Clear();
    platform::CheckStandardOutput();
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
