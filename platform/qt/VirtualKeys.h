// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <Qt>

namespace platform
{

// Virtual-key codes of the keys the programs react to.
namespace vk
{
inline constexpr int Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D, Shift = 0x10,
                     Control = 0x11, Menu = 0x12, Escape = 0x1B, Space = 0x20, Prior = 0x21,
                     Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27,
                     Down = 0x28, Insert = 0x2D, Delete = 0x2E, Numpad0 = 0x60, Multiply = 0x6A,
                     Add = 0x6B, Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70;
}

// The virtual-key code of a Qt key (with the keypad flag among the modifiers for keypad keys);
// 0 for a key without one. With Num Lock off the keypad sends Home, PageUp, ..., Clear and
// Delete: those map to the codes of the navigation keys, as the keypad reports them then.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace platform
