// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "CalibrateCommand.h"
#include "vistrel/export/JsonWriter.h"

#include <opencv2/core.hpp>

#include <string>

namespace vistrel
{

// The SHA-256 digest of a file's bytes, as 64 lowercase hex digits (sha256sum's first field),
// computed by OpenSSL's libcrypto: a kept implementation that uses the processor's SHA
// instructions where they exist. Raises PlatformError "cannot read ROLE PATH: why".
std::string FileSha256(const std::string& role, const std::string& path);

// What a result came from, for the JSON: the program, the three pictures (the names as given,
// their size, their files' digests) and every option's value, defaults included.
struct RunRecord
{
    std::string Program, Version;
    const CalibrateOptions& Options;
    cv::Size PictureSize;
    std::array<std::string, 3> Digests; // FileSha256 of Options.Images
};
RunRecord RecordOfRun(const std::string& program, const std::string& version,
                      const CalibrateOptions& options, cv::Size pictureSize);

// The record as members of the JSON object being written (WriteJson's last ones):
// "program": {"name", "version"}, "inputs": [{"name", "width", "height", "sha256"} x 3],
// "options": every recorded option of CalibrateOptionTable in its order (RecordedAs): {"quality",
// "minDistance", "maxPoints" as numbers, "refine", "quiet" true or false, "focal" a number or null
// (estimated), then on a line of their own "ply", "json", "colmap", "plyLinear" a name or null}.
void WriteRunRecord(JsonWriter& json, const RunRecord& record);

} // namespace vistrel
