// SPDX-License-Identifier: BSD-3-Clause
#include "VirtualKeys.h"

#include "testing/CaseNames.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <ostream>

namespace
{

using namespace platform;

struct KeyCase
{
    int qtKey;
    // Decides whether the test passes the keypad flag, and so which of the two tables is
    // exercised.
    bool keypad;
    int code;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of KeyCase; failures
// then name the key instead of dumping raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << "Qt key 0x" << std::hex << c.qtKey << (c.keypad ? " on the keypad" : "");
}

// The codes are written as literals, not as vk names, so a wrong constant in the header fails the
// test too. Key_5 and Key_Minus appear with and without the keypad flag because their codes
// differ, while Home is 0x24 both ways.
const KeyCase keyCases[] = {
    // Num Lock on: the keypad's own codes.
    {Qt::Key_0, true, 0x60},
    {Qt::Key_1, true, 0x61},
    {Qt::Key_5, true, 0x65},
    {Qt::Key_9, true, 0x69},
    {Qt::Key_Asterisk, true, 0x6A},
    {Qt::Key_Plus, true, 0x6B},
    {Qt::Key_Minus, true, 0x6D},
    {Qt::Key_Slash, true, 0x6F},
    {Qt::Key_Period, true, 0x6E},
    {Qt::Key_Comma, true, 0x6E},
    {Qt::Key_Enter, true, 0x0D},
    // Num Lock off: what the digits send instead.
    {Qt::Key_Home, true, 0x24},
    {Qt::Key_PageUp, true, 0x21},
    {Qt::Key_Left, true, 0x25},
    {Qt::Key_Right, true, 0x27},
    {Qt::Key_End, true, 0x23},
    {Qt::Key_PageDown, true, 0x22},
    {Qt::Key_Up, true, 0x26},
    {Qt::Key_Clear, true, 0x0C},
    {Qt::Key_Down, true, 0x28},
    {Qt::Key_Delete, true, 0x2E},
    {Qt::Key_Insert, true, 0x2D},
    // The main block is not the keypad.
    {Qt::Key_5, false, '5'},
    {Qt::Key_A, false, 'A'},
    {Qt::Key_Return, false, 0x0D},
    {Qt::Key_Minus, false, 0xBD},
    {Qt::Key_Home, false, 0x24},
    {Qt::Key_Alt, false, 0x12},
    {Qt::Key_Control, false, 0x11},
    {Qt::Key_F1, false, 0x70},
    {Qt::Key_Escape, false, 0x1B},
    {Qt::Key_Dead_Grave, false, 0},
};

// Needs no members; the base class supplies the current entry through GetParam.
class Keys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(Keys, MapToTheirVirtualKeyCode)
{
    const auto& c = GetParam();
    // The keypad is known to the mapping only through this flag, as in a real key event.
    const Qt::KeyboardModifiers mods = c.keypad ? Qt::KeypadModifier : Qt::NoModifier;
    EXPECT_EQ(VirtualKeyFromQt(c.qtKey, mods), c.code);
    // Alt and Ctrl held with a key do not change its code.
    EXPECT_EQ(VirtualKeyFromQt(c.qtKey, mods | Qt::AltModifier | Qt::ControlModifier), c.code);
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(keyCases), testdata::PrintedCaseName());

} // namespace
