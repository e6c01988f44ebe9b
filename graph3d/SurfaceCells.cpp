// SPDX-License-Identifier: BSD-3-Clause
#include "SurfaceCells.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <unordered_map>
#include <utility>

namespace graph3d
{

std::uint64_t CornerFingerprint(const GraphState& state)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    ForEachCell(state,
                [&](const DataPoint& a, const DataPoint& b, const DataPoint& c, const DataPoint& d)
                {
                    for (const DataPoint* p : {&a, &b, &c, &d})
                        for (float v : {p->X, p->Y, p->Z})
                            h = FoldWord(h, std::bit_cast<std::uint32_t>(v));
                });
    return h;
}

CellInputs CellInputsOf(const GraphState& s)
{
    CellInputs in;
    const auto add = [&](std::uint64_t word)
    {
        assert(in.count < CellInputs::MaxWords);
        in.words[in.count++] = word;
    };
    const auto addFloat = [&](float v) { add(std::bit_cast<std::uint32_t>(v)); };
    add(reinterpret_cast<std::uintptr_t>(s.ZData));
    add(reinterpret_cast<std::uintptr_t>(s.XData));
    add(reinterpret_cast<std::uintptr_t>(s.YData));
    for (int v : {s.XCount, s.YCount, s.XFrom, s.XTo, s.XStep, s.YFrom, s.YTo, s.YStep,
                  s.ColorRepeats, s.ColorAxis})
        add(static_cast<std::uint32_t>(v));
    for (TColor c : {s.DataColor1, s.DataColor2})
        add(c);
    add((s.Fill ? 1u : 0u) | (s.ClipToLimits ? 2u : 0u) | (s.OutlineEdgesOnce ? 4u : 0u));
    for (float v :
         {s.XAxisStart, s.XAxisEnd, s.YAxisStart, s.YAxisEnd, s.ZAxisStart, s.ZAxisEnd, s.XMinValue,
          s.XMaxValue, s.YMinValue, s.YMaxValue, s.ZMinValue, s.ZMaxValue, s.Zoom})
        addFloat(v);
    in.corners =
        s.ZData != nullptr && s.XData != nullptr && s.YData != nullptr ? CornerFingerprint(s) : 0;
    return in;
}

void BuildCellBatch(const GraphState& state, bool fill, CellBatch& batch)
{
    batch.Positions.clear();
    batch.Colours.clear();
    ForEachBatchVertex(
        state, fill,
        [&](const SurfaceVertex& v)
        {
            batch.Positions.insert(batch.Positions.end(), {v.X, v.Y, v.Z});
            batch.Colours.insert(batch.Colours.end(), {v.Color.R, v.Color.G, v.Color.B});
        });
    if (!fill && state.OutlineEdgesOnce)
        KeepEachSegmentOnce(batch);
}

void KeepEachSegmentOnce(CellBatch& batch)
{
    // A point is its position's bits (its colour follows from it); a segment the ordered pair of
    // its two points, so that A-B and B-A fall together.
    using Point = std::array<std::uint32_t, 3>;
    const auto pointAt = [&](std::size_t vertex)
    {
        const float* p = &batch.Positions[3 * vertex];
        return Point{std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                     std::bit_cast<std::uint32_t>(p[2])};
    };
    struct SegmentHash
    {
        std::size_t operator()(const std::pair<Point, Point>& s) const
        {
            std::uint64_t h = 0xCBF29CE484222325ull;
            for (const Point& p : {s.first, s.second})
                for (std::uint32_t w : p)
                    h = FoldWord(h, w);
            return static_cast<std::size_t>(h);
        }
    };
    const std::size_t segments = batch.Positions.size() / 6;
    std::unordered_map<std::pair<Point, Point>, std::size_t, SegmentHash> last;
    last.reserve(segments);
    std::vector<std::pair<Point, Point>> keys(segments);
    for (std::size_t k = 0; k < segments; ++k)
    {
        const Point a = pointAt(2 * k), b = pointAt(2 * k + 1);
        keys[k] = a < b ? std::pair{a, b} : std::pair{b, a};
        last[keys[k]] = k;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < segments; ++k)
    {
        if (last[keys[k]] != k)
            continue;
        for (std::vector<float>* v : {&batch.Positions, &batch.Colours})
            std::copy_n(v->begin() + static_cast<std::ptrdiff_t>(6 * k), 6,
                        v->begin() + static_cast<std::ptrdiff_t>(6 * kept));
        ++kept;
    }
    batch.Positions.resize(6 * kept);
    batch.Colours.resize(6 * kept);
}

} // namespace graph3d
