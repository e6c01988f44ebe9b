// SPDX-License-Identifier: BSD-3-Clause
#include "OneLineText.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

TEST(OneLineText, EscapesControlCharactersAndKeepsEveryOtherByte)
{
    const struct
    {
        // Strings rather than char pointers, so a case can hold a zero byte: the length 5 keeps
        // the "!" after it.
        std::string Text, Shown;
    } cases[] = {
        {"view 1.png", "view 1.png"},
        {"view\n1.png", "view\\n1.png"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"\x1b[K\x7f", "\\x1b[K\\x7f"},
        {"Probe_\xe9\xff\xfe.bmp", "Probe_\xe9\xff\xfe.bmp"}, // not UTF-8: as given
        {"d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLineText(c.Text), c.Shown) << c.Shown;
}

} // namespace
} // namespace platform
