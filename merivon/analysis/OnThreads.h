// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <future>
#include <vector>

namespace merivon
{

// Runs work(k) for k = 0 .. threads - 1 at once: k = 0 in the calling thread, each other on a
// thread of its own. Returns when all have ended; the first exception (by k) then reaches the
// caller.
template <typename Work> void OnThreads(int threads, const Work& work)
{
    std::vector<std::future<void>> others;
    for (int k = 1; k < threads; ++k)
        others.push_back(std::async(std::launch::async, [&work, k] { work(k); }));
    std::exception_ptr first;
    try
    {
        work(0);
    }
    catch (...)
    {
        first = std::current_exception();
    }
    for (auto& other : others)
        try
        {
            other.get();
        }
        catch (...)
        {
            if (!first)
                first = std::current_exception();
        }
    if (first)
        std::rethrow_exception(first);
}

} // namespace merivon
