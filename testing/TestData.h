// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdlib>
#include <string>

namespace testdata
{

// Test fixtures kept in the repository (testing/data, with their provenance), and the samples the
// project ships. The directories come from the test's environment, so a test runs from any folder.
inline std::string Fixture(const std::string& relative)
{
    const char* dir = std::getenv("TEST_DATA_DIR");
    return std::string(dir ? dir : "testing/data") + "/" + relative;
}

inline std::string Samples(const std::string& relative)
{
    const char* dir = std::getenv("SAMPLES_DIR");
    return std::string(dir ? dir : "samples") + "/" + relative;
}

} // namespace testdata
