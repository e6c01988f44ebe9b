// SPDX-License-Identifier: BSD-3-Clause
#include "InOrder.h"
#include "MemoryBudget.h"

#include "platform/PictureLimits.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace
{

// The estimate from the header's size, whatever the format: a grey map's header is enough, since
// the estimate never decodes a pixel.
TEST(MeasuringBytes, EstimatesFromTheHeadersSizeAndRefusedFilesAtNothing)
{
    const testfolder::Folder folder("measuring-bytes");
    ::mkfifo((folder / "fifo.pgm").c_str(), 0600); // opening it would wait for a writer
    const std::int64_t most = platform::MaxPicturePixels;
    const std::string overLimit = "P5\n" + std::to_string(most / 1000 + 1) + " 1000\n255\n";
    const std::string atLimit = "P5\n" + std::to_string(most / 1024) + " 1024\n255\n";
    const struct
    {
        const char* Name;
        std::string Path;
        std::size_t Plain, Marked;
    } cases[] = {
        {"grey_map", folder.Write("a.pgm", "P5\n300 200\n255\n"), 300 * 200 * 9, 300 * 200 * 13},
        {"at_the_pixel_limit", folder.Write("b.pgm", atLimit), std::size_t(most) * 9,
         std::size_t(most) * 13},
        {"over_the_pixel_limit", folder.Write("c.pgm", overLimit), 0, 0},
        {"damaged_header", folder.Write("d.pgm", "P5\n300"), 0, 0},
        {"unknown_format", folder.Write("e.xyz", "not a picture header"), merivon::MeasuringBudget,
         merivon::MeasuringBudget},
        {"missing", folder / "missing.pgm", 0, 0},
        {"folder", folder.Dir.string(), 0, 0},
        {"fifo", folder / "fifo.pgm", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(merivon::MeasuringBytes(c.Path, false), c.Plain);
        EXPECT_EQ(merivon::MeasuringBytes(c.Path, true), c.Marked);
    }
}

// With a budget, the items running at once never hold more than it together, unless one runs
// alone; an item over the budget runs alone; the results still come in order. Each item holds its
// bytes until its delivery, as a waiting result holds its memory.
TEST(RunInOrder, KeepsTheItemsHeldAtOnceWithinTheBudget)
{
    constexpr std::size_t budget = 100;
    std::vector<std::size_t> bytes(300);
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = random() % 5 == 0 ? 150 : random() % 60;
    std::mutex lock;
    std::size_t held = 0, most = 0, itemsHeld = 0, overBudgetNotAlone = 0;
    std::vector<std::size_t> order;
    merivon::RunInOrder<int, std::size_t>(
        bytes.size(), 6,
        [&](int&, std::size_t k)
        {
            {
                const std::lock_guard<std::mutex> held_(lock);
                held += bytes[k];
                ++itemsHeld;
                if (itemsHeld > 1)
                    most = std::max(most, held);
                if (bytes[k] > budget && itemsHeld > 1)
                    ++overBudgetNotAlone;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return k;
        },
        [](std::size_t) {},
        [&](std::size_t k, std::size_t result)
        {
            const std::lock_guard<std::mutex> held_(lock);
            held -= bytes[k];
            --itemsHeld;
            order.push_back(result);
        },
        bytes, budget);
    EXPECT_LE(most, budget);
    EXPECT_GT(most, 0u); // several items did run at once
    EXPECT_EQ(overBudgetNotAlone, 0u);
    ASSERT_EQ(order.size(), bytes.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(order[k], k);
}

} // namespace
