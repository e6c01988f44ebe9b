// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// The temporaries and the made folders of every AtomicOutputs not yet committed or removed, and
// the lock that makes each step the signal thread must not cut one step: making a temporary or a
// folder and recording it, and a Commit's renames and their undoing. Never destroyed: a signal
// may come while the program ends.
struct PendingOutputs
{
    std::mutex Lock;
    std::vector<std::string> Temporaries;
    std::vector<std::string> Folders; // in the order they were made
};

PendingOutputs& Pending();

// One step the signal thread must not cut: the calling thread takes the lock of the pending
// outputs. Once the signal thread has a signal, no step begins: the calling thread waits for the
// end of the process instead.
class Uncut
{
public:
    Uncut();
    // A signal that came during the step ends the process here: nothing after the step (a
    // summary of success) is done.
    ~Uncut();
    Uncut(const Uncut&) = delete;
    Uncut& operator=(const Uncut&) = delete;
};

} // namespace platform
