// SPDX-License-Identifier: BSD-3-Clause
#include "RunRecord.h"

#include "testing/TestFolder.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <sstream>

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
        // The million bytes exceed the 65536-byte read buffer: 15 full reads and one of 16960, so
        // this case also covers a digest carried across reads.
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
        // Reached only when nothing was thrown; without it the test would then pass.
        ADD_FAILURE() << "no refusal";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_EQ(std::string(error.what()), "cannot read IMAGE2 " + missing + ": no such file");
    }
}

// Each picture's own digest under its own role, in the order of the pictures.
TEST(RecordOfRun, DigestsEachPictureAndNamesTheOneItCannotRead)
{
    const testfolder::Folder folder("record-of-run");
    CalibrateOptions options;
    options.Images = {folder.Write("1.bmp", "abc"), folder.Write("2.bmp", ""),
                      folder.Write("3.bmp", "abcd")};
    const RunRecord record = RecordOfRun("vistrel-calibrate", "1.2", options, {640, 480});
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(record.Digests[k], FileSha256("IMAGE1", options.Images[k])) << k;
    EXPECT_NE(record.Digests[0], record.Digests[2]);
    options.Images[1] = folder / "missing.bmp";
    try
    {
        RecordOfRun("vistrel-calibrate", "1.2", options, {640, 480});
        ADD_FAILURE() << "no refusal";
    }
    catch (const platform::PlatformError& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "cannot read IMAGE2 " + options.Images[1] + ": no such file");
    }
}

// Every field where it belongs: a width unlike the height, a digest per picture, numbers that an
// integer or a float would change, both switches' values, names and nulls, and the names on a
// line of their own.
TEST(WriteRunRecord, WritesEachInputAndEveryOptionInItsPlace)
{
    CalibrateOptions options;
    options.Images = {"a.bmp", "b.bmp", "c.bmp"};
    options.Quality = "0.002";
    options.MinDistance = "12.5";
    options.MaxPoints = "900";
    options.Refine = true;
    options.Focal = "1525.987654321"; // more digits than a float holds
    options.PlyFile = "p.ply";
    options.ColmapFolder = "model";
    const RunRecord record{"vistrel-calibrate", "1.2", options, {640, 480}, {"d1", "d2", "d3"}};
    std::ostringstream out;
    JsonWriter json(out);
    WriteRunRecord(json.Object(JsonWriter::Layout::Lines), record);
    json.End();
    EXPECT_EQ(
        out.str(),
        "{\n"
        "  \"program\": {\"name\": \"vistrel-calibrate\", \"version\": \"1.2\"},\n"
        "  \"inputs\": [\n"
        "    {\"name\": \"a.bmp\", \"width\": 640, \"height\": 480, \"sha256\": \"d1\"},\n"
        "    {\"name\": \"b.bmp\", \"width\": 640, \"height\": 480, \"sha256\": \"d2\"},\n"
        "    {\"name\": \"c.bmp\", \"width\": 640, \"height\": 480, \"sha256\": \"d3\"}\n"
        "  ],\n"
        "  \"options\": {\"quality\": 0.002, \"minDistance\": 12.5, \"maxPoints\": 900, "
        "\"refine\": true, \"quiet\": false, \"focal\": 1525.987654321,\n"
        "    \"ply\": \"p.ply\", \"json\": null, \"colmap\": \"model\", \"plyLinear\": null}\n"
        "}\n");
}

} // namespace
} // namespace vistrel
