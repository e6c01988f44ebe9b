// SPDX-License-Identifier: BSD-3-Clause
#include "KeypadCommands.h"

#include "platform/qt/VirtualKeys.h"

namespace graph3d
{

namespace
{

namespace vk = platform::vk;

struct KeyPair
{
    int Keypad, NumLockOff;
};

bool Matches(int key, KeyPair pair, KeySet keys)
{
    return key == pair.Keypad || (keys == KeySet::GraphKeys && key == pair.NumLockOff);
}

// One of the six motion keys: its keypad code, its Num-Lock-off code, the axis and the sign.
struct MotionKey
{
    KeyPair Codes;
    double X, Y, Z;
    double Sign; // of the rotation; the shift goes the other way
};

constexpr MotionKey MotionKeys[] = {
    {{vk::Numpad0 + 7, vk::Home}, 1, 0, 0, +1}, {{vk::Numpad0 + 9, vk::Prior}, 1, 0, 0, -1},
    {{vk::Numpad0 + 4, vk::Left}, 0, 1, 0, +1}, {{vk::Numpad0 + 6, vk::Right}, 0, 1, 0, -1},
    {{vk::Numpad0 + 1, vk::End}, 0, 0, 1, +1},  {{vk::Numpad0 + 3, vk::Next}, 0, 0, 1, -1},
};

struct ActionKey
{
    KeyPair Codes;
    ViewAction Action;
};

constexpr ActionKey ActionKeys[] = {
    {{vk::Numpad0 + 8, vk::Up}, ViewAction::ToggleInvertX},
    {{vk::Numpad0 + 5, vk::Clear}, ViewAction::ToggleInvertY},
    {{vk::Numpad0 + 2, vk::Down}, ViewAction::ToggleInvertZ},
    {{vk::Decimal, vk::Delete}, ViewAction::NextTickCorner},
    {{vk::Multiply, vk::Multiply}, ViewAction::ResetView},
    {{vk::Divide, vk::Divide}, ViewAction::ToggleFill},
};

} // namespace

KeyCommand KeypadCommand(int key, bool alt, bool ctrl, KeySet keys)
{
    const double f = alt ? 0.1 : 1;
    for (const MotionKey& m : MotionKeys)
        if (Matches(key, m.Codes, keys))
        {
            if (ctrl)
                return {ViewAction::Shift, -m.Sign * 0.2 * f, m.X, m.Y, m.Z};
            return {ViewAction::Rotate, m.Sign * 10 * f, m.X, m.Y, m.Z};
        }
    for (const ActionKey& a : ActionKeys)
        if (Matches(key, a.Codes, keys))
            return {a.Action};
    if (key == vk::Add)
        return {ViewAction::ZoomBy, 0.1 * f};
    if (key == vk::Subtract)
        return {ViewAction::ZoomBy, -0.1 * f};
    if (key == vk::Return && keys == KeySet::GraphKeys)
        return {ViewAction::ShowControlPage};
    return {};
}

} // namespace graph3d
