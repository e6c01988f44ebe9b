// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <array>

namespace graph3d
{

// Extruded outline glyphs of the label font in 256 display lists of the current OpenGL context,
// one per character code, in units of the font's em; each list draws its glyph in the z = 0
// plane (extruded towards -z) and advances the model position by the glyph's cell width.
class GlyphFont
{
public:
    struct Metrics
    {
        float BlackBoxX, BlackBoxY, OriginX, OriginY, CellIncX, CellIncY;
    };

    // Needs a current context; builds codes 0..254. False when no display lists could be made.
    bool Build();
    // Frees the lists of the current context.
    void Kill();
    bool Built() const { return ListBase != 0; }

    // Sum of the cell increments of the text's characters.
    double TextWidth(const char* text) const;
    // Draws the text from the current model position along x.
    void TextOut(const char* text) const;
    const Metrics& GlyphMetrics(unsigned char code) const { return metrics[code]; }

    unsigned ListBase = 0;

private:
    std::array<Metrics, 256> metrics{};
};

} // namespace graph3d
