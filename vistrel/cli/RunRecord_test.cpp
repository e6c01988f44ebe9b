// SPDX-License-Identifier: BSD-3-Clause
#include "RunRecord.h"

#include "testing/TestFolder.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

TEST(FileSha256, GivesTheStandardsTestVectors)
{
    // The test vectors of FIPS 180-2, appendix B, and the empty message.
    const struct
    {
        std::string Bytes, Digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const testfolder::Folder folder("file-sha256");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Bytes.size());
        EXPECT_EQ(FileSha256("IMAGE1", folder.Write("message", c.Bytes)), c.Digest);
    }
}

TEST(FileSha256, RefusesAMissingFileInOneLine)
{
    const testfolder::Folder folder("file-sha256-missing");
    const std::string missing = folder / "missing.bmp";
    try
    {
        FileSha256("IMAGE2", missing);
        ADD_FAILURE() << "no refusal";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_EQ(std::string(error.what()), "cannot read IMAGE2 " + missing + ": no such file");
    }
}

} // namespace
} // namespace vistrel
