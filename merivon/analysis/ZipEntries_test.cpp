// SPDX-License-Identifier: BSD-3-Clause
#include "ZipEntries.h"

#include "TestZip.h"

#include "testing/ErrorMessage.h"

#include <gtest/gtest.h>

namespace merivon
{
namespace
{

TEST(ZipEntries, ReadsStoredAndDeflatedEntriesInOrder)
{
    const std::string text(5000, 'a');
    const auto entries = ReadZipEntries(
        testzip::Archive({{"a.roi", "stored bytes"}, {"b.roi", text, true}, {"empty", ""}}) +
        std::string());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "a.roi");
    EXPECT_EQ(entries[0].Bytes, "stored bytes");
    EXPECT_EQ(entries[1].Bytes, text);
    EXPECT_EQ(entries[2].Bytes, "");
}

// Damage is named, never read past: a flipped byte of the data fails its CRC, a cut archive has
// no end record, a damaged directory is named, another method is named.
TEST(ZipEntries, RefusesDamagedArchives)
{
    const std::string good = testzip::Archive({{"a.roi", "stored bytes"}});
    std::string flipped = good;
    flipped[30 + 5 + 2] ^= 1; // in "stored bytes", after the local header and the name
    std::string method = good;
    method[8] = 12; // the local and central method fields: bzip2
    method[good.find("PK\1\2") + 10] = 12;
    std::string cut = good;
    cut[good.find("PK\1\2") + 3] = 3; // the directory's signature
    struct Case
    {
        std::string Archive;
        const char* Message;
    };
    const Case cases[] = {
        {flipped, "the zip entry a.roi fails its CRC check"},
        {good.substr(0, good.size() - 1), "not a zip archive (no end record)"},
        {"PK", "not a zip archive"},
        {cut, "the zip archive's directory is damaged"},
        {method, "the zip entry a.roi is compressed by method 12 (only stored and deflated "
                 "entries are read)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(testdata::MessageOf([&] { ReadZipEntries(c.Archive); }), c.Message);
    }
}

} // namespace
} // namespace merivon
