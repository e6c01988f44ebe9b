// merivon-measure: the evaluator's band count for many pictures, without a window. The CSV goes
// to standard output; a picture that cannot be read is one line on standard error and exit
// status 1 at the end; any other error is one line on standard error and exit status 1, with no
// marked picture written.

#include "MeasureCommand.h"

#include "vistrel/cli/OutputFiles.h"
#include "vistrel/cli/StandardStreams.h"

#include "platform/PlatformError.h"

#include <fcntl.h>
#include <iostream>
#include <new>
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
            std::cerr << "\r\x1b[K" << merivon::ProgressText(picture, Total) << std::flush;
    }
    void Clear()
    {
        if (Shown)
            std::cerr << "\r\x1b[K" << std::flush;
    }

private:
    std::size_t Total;
    bool Shown;
};

void CheckMarkedFolder(const merivon::MeasureOptions& options)
{
    struct stat status;
    if (::stat(options.MarkedFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw platform::PlatformError("--marked: there is no folder " + options.MarkedFolder);
    std::vector<vistrel::NamedFile> inputs, outputs;
    for (const auto& file : options.Files)
    {
        inputs.push_back({file, file});
        outputs.push_back(
            {"the marked picture of " + file, merivon::MarkedPath(options.MarkedFolder, file)});
    }
    vistrel::CheckOutputs(inputs, outputs);
}

int Measure(const merivon::MeasureOptions& options)
{
    const bool marked = !options.MarkedFolder.empty();
    if (marked)
        CheckMarkedFolder(options);
    vistrel::AtomicOutputs outputs;
    bool allRead = true;
    if (options.Header)
        std::cout << merivon::CsvHeader(options.Pixel.has_value());
    Progress progress(options.Files.size());
    // Rows on the terminal that shows the progress would land after it on the same line.
    const bool rowsOnTerminal = ::isatty(1);
    for (std::size_t k = 0; k < options.Files.size(); ++k)
    {
        const std::string& file = options.Files[k];
        progress.Show(k + 1);
        merivon::MeasuredPicture picture;
        try
        {
            picture = merivon::ReadMeasuredPicture(file, marked);
        }
        catch (const platform::PlatformError& error)
        {
            progress.Clear();
            vistrel::PrintError(Program, error.what());
            allRead = false;
            continue;
        }
        const auto measured = merivon::MeasurePicture(picture, options);
        if (rowsOnTerminal)
            progress.Clear();
        const merivon::PictureShape shape{picture.Width(), picture.Height(), picture.Bits};
        for (const auto& m : measured)
            std::cout << merivon::CsvRow(file, shape, m, options.Reference, options.Pixel);
        if (rowsOnTerminal)
            std::cout.flush();
        vistrel::CheckStandardOutput();
        if (marked)
        {
            merivon::MarkRegions(picture, measured);
            outputs.Add("the marked picture of " + file,
                        merivon::MarkedPath(options.MarkedFolder, file),
                        merivon::PngBytes(picture.Shown));
        }
    }
    progress.Clear();
    vistrel::CheckStandardOutput();
    outputs.Commit();
    return allRead ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    vistrel::TakeTerminatingSignals(); // before any thread starts
    return vistrel::RunCommandLine(
        Program, "the measuring",
        [&]
        {
            const auto options =
                merivon::ParseMeasureArguments(std::vector<std::string>(argv + 1, argv + argc));
            if (options.Help || options.Version)
            {
                std::cout << (options.Help
                                  ? merivon::MeasureHelp()
                                  : std::string("merivon-measure ") + MERIVON_VERSION + "\n");
                vistrel::CheckStandardOutput();
                return 0;
            }
            return Measure(options);
        });
}
