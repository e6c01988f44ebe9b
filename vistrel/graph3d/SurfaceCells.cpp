#include "SurfaceCells.h"

#include <bit>
#include <cassert>

namespace graph3d
{

// Hashes the values, not the array pointers, so a height changed in place changes the result. A
// corner shared by several cells is folded in once for each.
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
    add((s.Fill ? 1u : 0u) | (s.ClipToLimits ? 2u : 0u));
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
}

} // namespace graph3d
