// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <functional>

namespace merivon
{

// Runs work(k) for k = 0 .. threads - 1 at once: k = 0 in the calling thread, each other on a
// thread of its own, kept by the calling thread for its next calls (starting threads anew took
// half a millisecond for 15 of them, about what labelling a picture in strips costs). Returns
// when all have ended; the first exception (by k) then reaches the caller. A call from within
// work runs its items one after the other.
void OnThreads(int threads, const std::function<void(int)>& work);

} // namespace merivon
