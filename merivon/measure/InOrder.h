// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace merivon
{

// The number of cores this process may run on.
inline int AvailableCores()
{
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(CPU_COUNT(&cores), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

// Runs work(state, k) for k = 0 .. count - 1 on `jobs` threads, each with a State of its own kept
// from item to item, and hands every result to deliver(k, result) in the calling thread, in the
// order of k, before(k) called just before waiting for item k. One job runs everything in the
// calling thread. The threads run at most 2 x jobs items ahead of the delivery. An exception from
// work reaches the caller at its item's turn, as it would in one thread; one from before or
// deliver stops the threads after their current item; either way all threads have ended when the
// exception leaves. With bytes (one per item), an item starts only while the bytes of the items
// started and not yet delivered (deliver has returned), its own included, are at most budget, or
// when none is: the results waiting for delivery keep what they hold, so their bytes count until
// then.
template <typename State, typename Result, typename Work, typename Before, typename Deliver>
void RunInOrder(std::size_t count, int jobs, const Work& work, const Before& before,
                const Deliver& deliver, const std::vector<std::size_t>& bytes = {},
                std::size_t budget = 0)
{
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                  std::max<std::size_t>(count, 1)));
    if (jobs == 1)
    {
        State state;
        for (std::size_t k = 0; k < count; ++k)
        {
            before(k);
            deliver(k, work(state, k));
        }
        return;
    }

    struct Slot
    {
        std::optional<Result> Value;
        std::exception_ptr Error;
        bool Done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t claimed = 0, delivered = 0;
    std::size_t heldBytes = 0; // bytes of the items claimed and not delivered
    bool stop = false;
    const std::size_t ahead = 2 * static_cast<std::size_t>(jobs);
    const auto bytesOf = [&](std::size_t k) { return bytes.empty() ? 0 : bytes[k]; };
    const auto fits = [&](std::size_t k)
    { return heldBytes == 0 || heldBytes + bytesOf(k) <= budget; };

    const auto run = [&]
    {
        State state;
        for (;;)
        {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> locked(lock);
                changed.wait(locked,
                             [&] {
                                 return stop || claimed == count ||
                                        (claimed < delivered + ahead && fits(claimed));
                             });
                if (stop || claimed == count)
                    return;
                k = claimed++;
                heldBytes += bytesOf(k);
            }
            Slot done;
            try
            {
                done.Value.emplace(work(state, k));
            }
            catch (...)
            {
                done.Error = std::current_exception();
            }
            done.Done = true;
            const std::lock_guard<std::mutex> held(lock);
            slots[k] = std::move(done);
            changed.notify_all();
        }
    };

    // Stops and joins the threads however the delivery ends.
    struct Threads
    {
        std::vector<std::thread> All;
        std::mutex& Lock;
        std::condition_variable& Changed;
        bool& Stop;
        ~Threads()
        {
            {
                const std::lock_guard<std::mutex> held(Lock);
                Stop = true;
            }
            Changed.notify_all();
            for (auto& thread : All)
                thread.join();
        }
    } threads{{}, lock, changed, stop};
    for (int j = 0; j < jobs; ++j)
        threads.All.emplace_back(run);

    for (std::size_t k = 0; k < count; ++k)
    {
        before(k);
        Slot slot;
        {
            std::unique_lock<std::mutex> locked(lock);
            changed.wait(locked, [&] { return slots[k].Done; });
            slot = std::move(slots[k]);
            delivered = k + 1;
        }
        changed.notify_all();
        if (slot.Error)
            std::rethrow_exception(slot.Error);
        deliver(k, std::move(*slot.Value));
        if (bytesOf(k) > 0)
        {
            {
                const std::lock_guard<std::mutex> locked(lock);
                heldBytes -= bytesOf(k);
            }
            changed.notify_all();
        }
    }
}

} // namespace merivon
