// SPDX-License-Identifier: BSD-3-Clause
#include "OnThreads.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace merivon
{

namespace
{

// The threads one calling thread keeps: each waits for the next call, runs its item of it and
// reports back; they end with the calling thread.
class Crew
{
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    bool Busy() const { return busy; }

    void Run(int count, const std::function<void(int)>& work)
    {
        busy = true;
        struct Done
        {
            bool& Busy;
            ~Done() { Busy = false; }
        } done{busy};
        while (static_cast<int>(threads.size()) < count - 1)
            threads.emplace_back([this, k = static_cast<int>(threads.size()) + 1] { Serve(k); });
        errors.assign(static_cast<std::size_t>(count), nullptr);
        {
            const std::lock_guard lock(mutex);
            job = &work;
            jobCount = count;
            pending = count - 1;
            ++generation;
        }
        wake.notify_all();
        try
        {
            work(0);
        }
        catch (...)
        {
            errors[0] = std::current_exception();
        }
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [this] { return pending == 0; });
            job = nullptr;
        }
        for (const auto& error : errors)
            if (error)
                std::rethrow_exception(error);
    }

private:
    void Serve(int k)
    {
        std::size_t seen = 0;
        for (;;)
        {
            const std::function<void(int)>* work = nullptr;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || generation != seen; });
                if (stop)
                    return;
                seen = generation;
                if (k >= jobCount)
                    continue;
                work = job;
            }
            std::exception_ptr error;
            try
            {
                (*work)(k);
            }
            catch (...)
            {
                error = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            errors[static_cast<std::size_t>(k)] = error;
            if (--pending == 0)
                finished.notify_one();
        }
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void(int)>* job = nullptr;
    int jobCount = 0, pending = 0;
    std::size_t generation = 0;
    bool stop = false;
    bool busy = false; // only the calling thread reads and writes it
    std::vector<std::exception_ptr> errors;
};

} // namespace

void OnThreads(int threads, const std::function<void(int)>& work)
{
    thread_local Crew crew;
    if (threads <= 1 || crew.Busy())
    {
        for (int k = 0; k < threads; ++k)
            work(k);
        return;
    }
    crew.Run(threads, work);
}

} // namespace merivon
