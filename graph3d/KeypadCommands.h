// SPDX-License-Identifier: BSD-3-Clause
#pragma once

namespace graph3d
{

// What a key does to a graph's view.
enum class ViewAction
{
    None,
    Rotate, // Amount degrees about data axis (X, Y, Z)
    Shift,  // by Amount times (X, Y, Z) along the data axes
    ToggleInvertX,
    ToggleInvertY,
    ToggleInvertZ,
    NextTickCorner,
    ShowControlPage,
    ResetView, // zoom 1 and the base view
    ZoomBy,    // add Amount to the zoom
    ToggleFill
};

struct KeyCommand
{
    ViewAction Action = ViewAction::None;
    double Amount = 0;
    double X = 0, Y = 0, Z = 0;
};

// Which keys count: the graph also takes the codes the keypad sends with Num Lock off and Enter;
// the properties window takes the keypad codes only (Enter clicks its default button there).
enum class KeySet
{
    GraphKeys,
    KeypadOnly
};

// The command of a virtual-key code; Alt makes the steps ten times smaller, Ctrl turns the six
// rotation keys into shifts.
KeyCommand KeypadCommand(int virtualKey, bool alt, bool ctrl, KeySet keys);

} // namespace graph3d
