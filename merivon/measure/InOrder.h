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
namespace detail
{

// The state the worker threads and the delivering thread of RunInOrder share, under one lock.
template <typename Result> class InOrderQueue
{
public:
    struct Slot
    {
        std::optional<Result> Value;
        std::exception_ptr Error;
        bool Done = false;
    };

    InOrderQueue(std::size_t count, int jobs, const std::vector<std::size_t>& bytes,
                 std::size_t budget)
        : slots(count), ahead(2 * static_cast<std::size_t>(jobs)), bytes(bytes), budget(budget)
    {
    }

    // A worker's loop: claims the next item while the lead and the budget allow, runs it with
    // the worker's own state and files its result or its exception.
    template <typename State, typename Work> void Serve(const Work& work)
    {
        State state;
        for (std::optional<std::size_t> k; (k = Claim());)
        {
            Slot done;
            try
            {
                done.Value.emplace(work(state, *k));
            }
            catch (...)
            {
                done.Error = std::current_exception();
            }
            done.Done = true;
            const std::lock_guard<std::mutex> held(lock);
            slots[*k] = std::move(done);
            changed.notify_all();
        }
    }

    // Waits for item k (the next to deliver) and takes its slot; the workers may then run ahead.
    Slot Take(std::size_t k)
    {
        Slot slot;
        {
            std::unique_lock<std::mutex> locked(lock);
            changed.wait(locked, [&] { return slots[k].Done; });
            slot = std::move(slots[k]);
            delivered = k + 1;
        }
        changed.notify_all();
        return slot;
    }

    // Item k has been delivered: its bytes no longer count against the budget.
    void Release(std::size_t k)
    {
        if (BytesOf(k) == 0)
            return;
        {
            const std::lock_guard<std::mutex> locked(lock);
            heldBytes -= BytesOf(k);
        }
        changed.notify_all();
    }

    // Makes every worker return after its current item.
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
    }

private:
    std::size_t BytesOf(std::size_t k) const { return bytes.empty() ? 0 : bytes[k]; }

    // The next item to run, or none when the run is over or stopped.
    std::optional<std::size_t> Claim()
    {
        std::unique_lock<std::mutex> locked(lock);
        const auto fits = [&](std::size_t k)
        { return heldBytes == 0 || heldBytes + BytesOf(k) <= budget; };
        changed.wait(locked,
                     [&] {
                         return stop || claimed == slots.size() ||
                                (claimed < delivered + ahead && fits(claimed));
                     });
        if (stop || claimed == slots.size())
            return std::nullopt;
        const std::size_t k = claimed++;
        heldBytes += BytesOf(k);
        return k;
    }

    std::vector<Slot> slots;
    const std::size_t ahead;
    const std::vector<std::size_t>& bytes;
    const std::size_t budget;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t claimed = 0, delivered = 0;
    std::size_t heldBytes = 0; // bytes of the items claimed and not delivered
    bool stop = false;
};

// Stops and joins the workers however the delivery ends.
template <typename Result> struct InOrderWorkers
{
    InOrderQueue<Result>& Queue;
    std::vector<std::thread> All;
    ~InOrderWorkers()
    {
        Queue.Stop();
        for (auto& thread : All)
            thread.join();
    }
};

} // namespace detail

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

    detail::InOrderQueue<Result> queue(count, jobs, bytes, budget);
    detail::InOrderWorkers<Result> workers{queue, {}};
    for (int j = 0; j < jobs; ++j)
        workers.All.emplace_back([&] { queue.template Serve<State>(work); });

    for (std::size_t k = 0; k < count; ++k)
    {
        before(k);
        auto slot = queue.Take(k);
        if (slot.Error)
            std::rethrow_exception(slot.Error);
        deliver(k, std::move(*slot.Value));
        queue.Release(k);
    }
}

} // namespace merivon
