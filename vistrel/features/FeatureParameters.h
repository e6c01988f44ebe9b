// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/TextNumbers.h"

#include <functional>
#include <string>

namespace vistrel
{

// The corner parameters as the user wrote them.
struct CornerTexts
{
    std::string Quality, MinDistance, MaxNumPoints;
};

// The corner parameters of one operation: the texts given, or, with Read, the window's boxes,
// each read at the moment the operation needs it (Read takes the text's member of CornerTexts).
struct FeatureParameters
{
    CornerTexts Texts;
    std::function<std::string(std::string CornerTexts::*)> Read = nullptr;

    std::string Quality() const { return Text(&CornerTexts::Quality); }
    std::string MinDistance() const { return Text(&CornerTexts::MinDistance); }
    std::string MaxNumPoints() const { return Text(&CornerTexts::MaxNumPoints); }

    // Reads the count first and raises the platform's error when it is no integer: an operation
    // starts with it, and stops there before it asks for a picture or draws anything.
    void CheckMaxNumPoints() const { platform::TextToInt(MaxNumPoints()); }

private:
    std::string Text(std::string CornerTexts::*text) const
    {
        return Read ? Read(text) : Texts.*text;
    }
};

} // namespace vistrel
