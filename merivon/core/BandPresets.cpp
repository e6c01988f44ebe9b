// SPDX-License-Identifier: BSD-3-Clause
#include "BandPresets.h"

namespace merivon
{

PresetBand PresetSettings(Preset preset)
{
    switch (preset)
    {
    case Preset::White:
        return {150, 255, true, false, true, false};
    case Preset::Black:
        return {0, 150, false, true, false, false};
    case Preset::User:
        return {100, 180, true, true, false, true};
    }
    return {};
}

LevelControlsEnabled LevelControlsAt(LevelMoment moment)
{
    switch (moment)
    {
    case LevelMoment::WindowOpens:
        return {true, true, false, false, false};
    case LevelMoment::AreaMode:
        return {false, true, false, true, true};
    case LevelMoment::DistanceMode:
        return {false, false, false, false, false};
    }
    return {};
}

} // namespace merivon
