// SPDX-License-Identifier: BSD-3-Clause
#include "VirtualKeys.h"

namespace platform
{

namespace
{

// Keys whose code is the same on the keypad and elsewhere.
int SharedCode(int key)
{
    switch (key)
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Home:
        return vk::Home;
    case Qt::Key_PageUp:
        return vk::Prior;
    case Qt::Key_PageDown:
        return vk::Next;
    case Qt::Key_End:
        return vk::End;
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Clear:
        return vk::Clear;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_Insert:
        return vk::Insert;
    default:
        return 0;
    }
}

// Comes before the shared table because digits and operators have codes of their own on the
// keypad; Enter and the navigation keys fall through to SharedCode.
int KeypadCode(int key)
{
    // Both ranges run in step, so Key_5 gives 0x60 + 5 = 0x65.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return vk::Numpad0 + (key - Qt::Key_0);
    switch (key)
    {
    case Qt::Key_Asterisk:
        return vk::Multiply;
    case Qt::Key_Plus:
        return vk::Add;
    case Qt::Key_Minus:
        return vk::Subtract;
    case Qt::Key_Slash:
        return vk::Divide;
    case Qt::Key_Period:
    // Both characters mean the one decimal key, which sends a point or a comma depending on the
    // keyboard layout.
    case Qt::Key_Comma:
        return vk::Decimal;
    default:
        return SharedCode(key);
    }
}

int MainKeyboardCode(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key; // the codes of digits and letters are their ASCII capitals, as Qt's
    // The function keys are consecutive in both numberings: F2 gives 0x71 and F24 gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::F1 + (key - Qt::Key_F1);
    switch (key)
    {
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Tab:
        return vk::Tab;
    case Qt::Key_Shift:
        return vk::Shift;
    case Qt::Key_Control:
        return vk::Control;
    case Qt::Key_Alt:
        return vk::Menu;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_Plus:
        // Chosen by the character Qt reports, not by the physical key; punctuation not listed
        // here, such as Key_Question, ends up as 0.
        return 0xBB; // the punctuation keys of the main block
    case Qt::Key_Minus:
        return 0xBD;
    case Qt::Key_Slash:
        return 0xBF;
    case Qt::Key_Period:
        return 0xBE;
    case Qt::Key_Comma:
        return 0xBC;
    default:
        return SharedCode(key);
    }
}

} // namespace

int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Only the keypad flag is looked at; Shift, Ctrl and Alt leave the code unchanged.
    return modifiers.testFlag(Qt::KeypadModifier) ? KeypadCode(qtKey) : MainKeyboardCode(qtKey);
}

} // namespace platform
