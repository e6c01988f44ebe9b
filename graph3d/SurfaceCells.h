// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GraphState.h"

#include <array>
#include <cstdint>
#include <vector>

namespace graph3d
{

// Everything the drawing of the surface cells reads: the window, the ranges, the limits, the
// mode, the ramp and the zoom, and a fingerprint of every corner value drawn. The control
// compiles its cells once and replays them while this stays equal from frame to frame.
class CellInputs
{
public:
    bool operator==(const CellInputs&) const = default;

private:
    friend CellInputs CellInputsOf(const GraphState& state);
    static constexpr std::size_t MaxWords = 40;
    std::array<std::uint64_t, MaxWords> words{};
    std::size_t count = 0;
    std::uint64_t corners = 0;
};

// The inputs as they stand; floats are compared by their bits, so a NaN or a signed zero
// counts as a change too.
CellInputs CellInputsOf(const GraphState& state);

// Folds one 32-bit word into a running fingerprint. Every step is a bijection of the running
// value, so a change of any single word always changes the result.
constexpr std::uint64_t FoldWord(std::uint64_t h, std::uint32_t word)
{
    return (h ^ word) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
}

// The fingerprint of the corners of every cell drawn, in drawing order.
std::uint64_t CornerFingerprint(const GraphState& state);

// The cells as one batch of independent primitives, in drawing order, so they rasterise
// exactly as the cells drawn one by one: filled, each cell's quadrilateral A, B, C, D (a cell
// that lost a corner draws nothing, as a quadrilateral of fewer corners does); as outlines, its
// closed loop as separate line segments A-B, B-C, C-D, D-A, each from its first corner to its
// second.
template <class F> void ForEachBatchVertex(const GraphState& s, bool fill, F&& vertex)
{
    ForEachCell(s,
                [&](const DataPoint& a, const DataPoint& b, const DataPoint& c, const DataPoint& d)
                {
                    std::optional<SurfaceVertex> corner[4];
                    int n = 0;
                    for (const DataPoint* p : {&a, &b, &c, &d})
                        if (auto v = VertexOf(s, p->X, p->Y, p->Z))
                            corner[n++] = v;
                    if (fill && n == 4)
                        for (int k = 0; k < 4; ++k)
                            vertex(*corner[k]);
                    else if (!fill && n >= 2)
                        for (int k = 0; k < n; ++k)
                        {
                            vertex(*corner[k]);
                            vertex(*corner[(k + 1) % n]);
                        }
                });
}

// The batch in client arrays, three floats per vertex each.
struct CellBatch
{
    std::vector<float> Positions, Colours;
};
// The batch of the state's cells; outlines with OutlineEdgesOnce keep each segment once.
void BuildCellBatch(const GraphState& state, bool fill, CellBatch& batch);

// Outline segments (pairs of vertices) that join the same two points, in either direction, kept
// once: at their last drawing, in its direction, since where two drawings meet at one depth the
// later one shows. The order of what stays is unchanged.
void KeepEachSegmentOnce(CellBatch& batch);

} // namespace graph3d
