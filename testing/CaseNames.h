// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace testdata
{

// A parameterised case's name made from its printed parameter (its PrintTo): every run of what is
// not a letter or digit becomes one '_', at most MaxText characters of it, then the case's index,
// so that two cases that print alike ("0" and "-0") still differ. The same every build, short
// enough to read, and a name ctest -R takes back.
inline std::string CaseName(const std::string& printed, std::size_t index)
{
    constexpr std::size_t MaxText = 48;
    std::string name;
    for (const char c : printed)
    {
        if (name.size() == MaxText)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    if (!name.empty() && name.back() != '_')
        name += '_';
    return name + std::to_string(index);
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct PrintedCaseName
{
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return CaseName(::testing::PrintToString(info.param), info.index);
    }
};

} // namespace testdata
