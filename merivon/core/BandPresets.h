// SPDX-License-Identifier: BSD-3-Clause
#pragma once

namespace merivon
{

enum class Preset
{
    White,
    Black,
    User,
};

// What a preset sets: the band, which side's scroll bar and edit box are enabled, where the
// histogram marker goes, and whether the upper edit box is rewritten by the preset itself (only
// User does; otherwise the upper box follows only through the scroll bar's own handler).
struct PresetBand
{
    int Lower = 0;
    int Upper = 0;
    bool LowerEnabled = false;
    bool UpperEnabled = false;
    bool MarkerAtLower = false;
    bool WritesUpperText = false;
};

PresetBand PresetSettings(Preset preset);

// Enabled states of the level controls: the two scroll bars, the two edit boxes, the presets.
struct LevelControlsEnabled
{
    bool DownLev = false;
    bool UpLev = false;
    bool Edit2 = false;
    bool Edit1 = false;
    bool Presets = false;

    bool operator==(const LevelControlsEnabled&) const = default;
};

enum class LevelMoment
{
    WindowOpens,
    AreaMode,     // the first completed region, and every switch to Area
    DistanceMode, // the band means nothing while lines are measured
};

LevelControlsEnabled LevelControlsAt(LevelMoment moment);

} // namespace merivon
