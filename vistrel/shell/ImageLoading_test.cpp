// SPDX-License-Identifier: BSD-3-Clause
#include "ImageLoading.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <string>

namespace vistrel
{
namespace
{

// The window and the bitmap fuzz target rely on it: one grey 8-bit channel, or nothing at all.
TEST(LoadGreyImage, GivesOneGreyChannelOrNothing)
{
    const struct
    {
        std::string Path;
        bool Readable;
    } cases[] = {
        {testdata::Samples("triplet-temple/view1.bmp"), true},
        {testdata::Fixture("bad/colour_palette_8bit.bmp"), true},
        {testdata::Fixture("bad/bgrx_32bit.bmp"), true},
        {testdata::Fixture("bad/truncated.bmp"), false},
        {testdata::Fixture("bad/offset_past_eof.bmp"), false},
        {testdata::Fixture("bad/empty.bmp"), false},
        {testdata::Fixture("bad/huge_claims_100000x100000.bmp"), false},
        {testdata::Fixture("bad/no_such_file.bmp"), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Path);
        const cv::Mat grey = LoadGreyImage(c.Path);
        ASSERT_EQ(grey.empty(), !c.Readable);
        if (c.Readable)
        {
            EXPECT_EQ(grey.type(), CV_8UC1);
            // The same grey conversion as OpenCV's own loader.
            EXPECT_EQ(cv::norm(grey, cv::imread(c.Path, cv::IMREAD_GRAYSCALE), cv::NORM_INF), 0);
        }
    }
}

} // namespace
} // namespace vistrel
