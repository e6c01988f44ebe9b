#pragma once

#include <cstdlib>
#include <string>

namespace testdata
{

// The shared real data beside the repository, and the samples the project ships.
inline std::string SharedData(const std::string& relative)
{
    const char* dir = std::getenv("SHARED_DATA_DIR");
    return std::string(dir ? dir : "../shared/data") + "/" + relative;
}

inline std::string Samples(const std::string& relative)
{
    const char* dir = std::getenv("SAMPLES_DIR");
    return std::string(dir ? dir : "samples") + "/" + relative;
}

} // namespace testdata
