// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>
#include <vector>

namespace testdata
{

// File names that are not UTF-8, as old archives hold them: Latin-1 ('é' as the byte E9) and bytes
// no UTF-8 text holds. Whatever the locale, a program must open such a name as the bytes it is and
// show it as given.
inline std::vector<std::string> NamesNotInUtf8()
{
    return {"Probe_\xe9", "Probe_\xff\xfe"};
}

} // namespace testdata
