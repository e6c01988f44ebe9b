// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

// Where an output named on the command line really goes: the file at the end of its chain of
// symbolic links (the links stay), which must be a regular file or not exist yet, in a folder
// that exists and can be written, and must not be the file standard output or standard error
// goes to (their device and inode) nor a character device (a terminal). A FIFO that is neither
// of them (the user's own pipe) and /dev/null are taken as they are: Direct, Final = Path. Raises
// platform::PlatformError "cannot write ROLE PATH: why", with streamHint after the reason of a
// standard stream or a device (a program that takes "-" for standard output says so there).
struct OutputTarget
{
    std::string Path;    // as given
    std::string Final;   // after the symbolic links
    bool Exists = false; // Final names a file now
    mode_t Mode = 0;     // its permission bits, when it exists
    uid_t Owner = 0;     // and its owner and group
    gid_t Group = 0;
    bool Direct = false; // a FIFO or /dev/null: written to as it is, not replaced
};
OutputTarget ResolveOutput(const std::string& role, const std::string& path,
                           const std::string& streamHint = "");

// A file named on the command line, with the option or the place that names it ("--ply",
// "IMAGE1").
struct NamedFile
{
    std::string Role, Path;
};

// Before any work: every output can be written (as ResolveOutput checks) and none of them is an
// input or another output. Files are the same when they have one device and inode; a file that
// does not exist yet is compared by its full path after the links; /dev/null may be named many
// times. Raises PlatformError
// "ROLE1 and ROLE2 are the same file PATH".
void CheckOutputs(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                  const std::string& streamHint = "");

// An output folder named on the command line: a folder that can be written (after its links), or
// nothing yet in a folder that can be. Returns whether it exists; raises PlatformError "cannot
// write ROLE PATH: why".
bool CheckOutputFolder(const std::string& role, const std::string& path);

// Called first in main, before any other thread exists: from then on every catchable signal that
// would end the process (HUP, INT, QUIT, TERM, PIPE, ALRM, USR1, USR2, XCPU, XFSZ, VTALRM, PROF,
// IO, PWR, STKFLT and the real-time ones; those not ignored) is held back in every thread and
// taken by one thread of its own when it is sent to the process. On one, that thread waits until
// a Commit in progress has put all its files in place or undone them, removes every temporary
// and made folder not committed, and ends the process by that signal, as the signal's default
// action does. A write to a closed pipe or past the file-size limit (ulimit -f) so fails with
// EPIPE or EFBIG, which the program reports, instead of ending it. A signal sent to one thread
// (tgkill, raise) stays held.
void TakeTerminatingSignals();

// Several output files written all or nothing. A Direct target (a pipe, /dev/null) cannot be:
// its content is written to it first in Commit, and when that fails no file is put in place.
// Add writes the content to a new temporary file
// beside the final target (a unique name, made with mkstemp), with the target's permission bits
// (for a new file, those of the umask), and flushes it to the disk. Commit puts every temporary
// in place; when one step fails, the steps before it are undone where the file system allows
// (it swaps the two names atomically), the temporaries are removed and PlatformError says why.
// The destructor removes what was not committed; so does a terminating signal once
// TakeTerminatingSignals was called. AddFolder makes a folder for outputs when it is missing (as
// CheckOutputFolder checks it); a folder it made is removed again, empty, unless Commit succeeds.
class AtomicOutputs
{
public:
    AtomicOutputs() = default;
    AtomicOutputs(const AtomicOutputs&) = delete;
    AtomicOutputs& operator=(const AtomicOutputs&) = delete;
    ~AtomicOutputs();

    void AddFolder(const std::string& role, const std::string& path);
    void Add(const std::string& role, const std::string& path, const std::string& content);
    void Commit();

private:
    struct Staged
    {
        std::string Role;
        OutputTarget Target;
        std::string Temporary;
        std::string Content; // of a Direct target, until Commit
    };
    std::vector<Staged> Files;
    std::vector<std::string> MadeFolders; // by AddFolder, in order
    void RemoveTemporaries();
    void RemoveMadeFolders();
};

} // namespace platform
