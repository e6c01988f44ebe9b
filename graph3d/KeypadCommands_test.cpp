// SPDX-License-Identifier: BSD-3-Clause
#include "KeypadCommands.h"

#include "platform/qt/VirtualKeys.h"

#include <gtest/gtest.h>

using namespace graph3d;
namespace vk = platform::vk;

namespace
{

struct MotionCase
{
    int Keypad, NumLockOff;
    double X, Y, Z;
    double Rotation; // degrees without Ctrl; the shift with Ctrl is -0.02 times this
};

const MotionCase motionCases[] = {
    {0x67, 0x24, 1, 0, 0, +10}, {0x69, 0x21, 1, 0, 0, -10}, {0x64, 0x25, 0, 1, 0, +10},
    {0x66, 0x27, 0, 1, 0, -10}, {0x61, 0x23, 0, 0, 1, +10}, {0x63, 0x22, 0, 0, 1, -10},
};

void ExpectCommand(const KeyCommand& c, ViewAction action, double amount, double x, double y,
                   double z, int key)
{
    EXPECT_EQ(c.Action, action) << "key " << key;
    EXPECT_DOUBLE_EQ(c.Amount, amount) << "key " << key;
    EXPECT_EQ(c.X, x) << "key " << key;
    EXPECT_EQ(c.Y, y) << "key " << key;
    EXPECT_EQ(c.Z, z) << "key " << key;
}

} // namespace

TEST(KeypadCommandTest, MotionKeysRotateOrWithCtrlShiftAndAltMakesThemSmaller)
{
    for (const MotionCase& m : motionCases)
        for (const int key : {m.Keypad, m.NumLockOff})
            for (const bool alt : {false, true})
            {
                const double f = alt ? 0.1 : 1;
                ExpectCommand(KeypadCommand(key, alt, false, KeySet::GraphKeys), ViewAction::Rotate,
                              m.Rotation * f, m.X, m.Y, m.Z, key);
                ExpectCommand(KeypadCommand(key, alt, true, KeySet::GraphKeys), ViewAction::Shift,
                              -0.02 * m.Rotation * f, m.X, m.Y, m.Z, key);
            }
}

TEST(KeypadCommandTest, AltKeypadSevenIsOneDegreeAndWithCtrlMinusTwoHundredths)
{
    ExpectCommand(KeypadCommand(0x67, true, false, KeySet::GraphKeys), ViewAction::Rotate, 1, 1, 0,
                  0, 0x67);
    ExpectCommand(KeypadCommand(0x67, true, true, KeySet::GraphKeys), ViewAction::Shift, -0.02, 1,
                  0, 0, 0x67);
}

TEST(KeypadCommandTest, ActionKeysWithOrWithoutCtrl)
{
    struct Case
    {
        int Keypad, NumLockOff;
        ViewAction Action;
    };
    const Case cases[] = {
        {0x68, 0x26, ViewAction::ToggleInvertX}, {0x65, 0x0C, ViewAction::ToggleInvertY},
        {0x62, 0x28, ViewAction::ToggleInvertZ}, {0x6E, 0x2E, ViewAction::NextTickCorner},
        {0x6A, 0x6A, ViewAction::ResetView},     {0x6F, 0x6F, ViewAction::ToggleFill},
    };
    for (const Case& c : cases)
        for (const int key : {c.Keypad, c.NumLockOff})
            for (const bool ctrl : {false, true})
            {
                EXPECT_EQ(KeypadCommand(key, false, ctrl, KeySet::GraphKeys).Action, c.Action)
                    << key;
                EXPECT_EQ(KeypadCommand(key, true, ctrl, KeySet::GraphKeys).Action, c.Action)
                    << key;
            }
}

TEST(KeypadCommandTest, ZoomKeysAndEnter)
{
    ExpectCommand(KeypadCommand(vk::Add, false, false, KeySet::GraphKeys), ViewAction::ZoomBy, 0.1,
                  0, 0, 0, vk::Add);
    ExpectCommand(KeypadCommand(vk::Add, true, false, KeySet::GraphKeys), ViewAction::ZoomBy, 0.01,
                  0, 0, 0, vk::Add);
    ExpectCommand(KeypadCommand(vk::Subtract, false, true, KeySet::GraphKeys), ViewAction::ZoomBy,
                  -0.1, 0, 0, 0, vk::Subtract);
    EXPECT_EQ(KeypadCommand(vk::Return, false, false, KeySet::GraphKeys).Action,
              ViewAction::ShowControlPage);
}

TEST(KeypadCommandTest, PropertiesWindowTakesOnlyTheKeypadCodes)
{
    for (const MotionCase& m : motionCases)
    {
        EXPECT_EQ(KeypadCommand(m.Keypad, false, false, KeySet::KeypadOnly).Action,
                  ViewAction::Rotate);
        EXPECT_EQ(KeypadCommand(m.NumLockOff, false, false, KeySet::KeypadOnly).Action,
                  ViewAction::None);
    }
    for (const int key : {vk::Up, vk::Clear, vk::Down, vk::Delete, vk::Return})
        EXPECT_EQ(KeypadCommand(key, false, false, KeySet::KeypadOnly).Action, ViewAction::None)
            << key;
    EXPECT_EQ(KeypadCommand(0x68, false, false, KeySet::KeypadOnly).Action,
              ViewAction::ToggleInvertX);
    EXPECT_EQ(KeypadCommand(vk::Divide, false, false, KeySet::KeypadOnly).Action,
              ViewAction::ToggleFill);
}

TEST(KeypadCommandTest, OtherKeysDoNothing)
{
    for (const int key : {0, 0x60, 0x41, vk::Escape, vk::Space, vk::Insert, 0xBB})
        EXPECT_EQ(KeypadCommand(key, false, false, KeySet::GraphKeys).Action, ViewAction::None)
            << key;
}
