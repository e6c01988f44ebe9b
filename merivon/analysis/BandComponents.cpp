// SPDX-License-Identifier: BSD-3-Clause
#include "BandComponents.h"

#include "BandRows.h"
#include "OnThreads.h"

#include <algorithm>
#include <utility>

namespace merivon
{

void ComponentSums::Add(const ComponentSums& later)
{
    Count += later.Count;
    X += later.X;
    Y += later.Y;
    Levels += later.Levels;
    Min = std::min(Min, later.Min);
    Max = std::max(Max, later.Max);
    Left = std::min(Left, later.Left);
    Right = std::max(Right, later.Right);
    Bottom = std::max(Bottom, later.Bottom);
}

namespace
{

// The groups of one kind of pixel (the band, or the background joined the other way): a parent
// for each label (the group's root is its smallest label, the first opened in raster order),
// the sums added to the label a run was joined to, and the label above each label's first pixel
// of the other kind.
struct KindLabels
{
    bool Eight = true;
    std::vector<int> Parent;
    std::vector<ComponentSums> Sums;
    std::vector<Run> Above, Row, FirstRow;
    std::vector<int> Opened; // the runs of Row that opened a label

    int Find(int label)
    {
        while (Parent[static_cast<std::size_t>(label)] != label)
        {
            auto& p = Parent[static_cast<std::size_t>(label)];
            p = Parent[static_cast<std::size_t>(p)];
            label = p;
        }
        return label;
    }
    int Join(int a, int b)
    {
        a = Find(a);
        b = Find(b);
        if (b < a)
            std::swap(a, b);
        Parent[static_cast<std::size_t>(b)] = a;
        return a;
    }
    int Open(int x, int y)
    {
        const int label = static_cast<int>(Parent.size());
        Parent.push_back(label);
        ComponentSums s;
        s.First = {x, y};
        Sums.push_back(s);
        return label;
    }
};

// Joins each run of row to the runs of above it touches (with eight neighbours, at a corner too).
// A run without a label yet (-1) takes the first one's, or opens one when it touches none (listed
// in opened); a run with one (a strip's first row, joined to the strip above) keeps it joined.
void JoinRows(KindLabels& kind, const std::vector<Run>& above, std::vector<Run>& row, int y,
              std::vector<int>& opened)
{
    const int reach = kind.Eight ? 1 : 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        Run& r = row[i];
        while (j < above.size() && above[j].End + reach <= r.Begin)
            ++j;
        int label = r.Label;
        for (std::size_t k = j; k < above.size() && above[k].Begin < r.End + reach; ++k)
            label = label < 0 ? kind.Find(above[k].Label) : kind.Join(label, above[k].Label);
        if (label < 0)
        {
            label = kind.Open(r.Begin, y);
            opened.push_back(static_cast<int>(i));
        }
        r.Label = label;
    }
}

// The label of the run of runs that holds column x, -1 for none.
int LabelAt(const std::vector<Run>& runs, int x)
{
    const auto it = std::upper_bound(runs.begin(), runs.end(), x,
                                     [](int at, const Run& r) { return at < r.End; });
    return it != runs.end() && it->Begin <= x ? it->Label : -1;
}

// For the runs of kind's row that opened a label, the label of other's run above their first
// pixel: with the holes found, the pixel above a new group's first one is of the other kind.
void SetAround(KindLabels& kind, const std::vector<int>& opened, const std::vector<Run>& row,
               const std::vector<Run>& otherAbove)
{
    for (const int i : opened)
    {
        const Run& r = row[static_cast<std::size_t>(i)];
        kind.Sums[static_cast<std::size_t>(r.Label)].Around = LabelAt(otherAbove, r.Begin);
    }
}

bool AnyZero(const std::uint8_t* row, int begin, int end)
{
    return std::find(row + begin, row + end, std::uint8_t{0}) != row + end;
}

template <typename Level>
void AddRun(ComponentSums& s, const Level* levels, int begin, int end, int y)
{
    const std::int64_t length = end - begin;
    s.Count += length;
    s.X += length * (begin + end - 1) / 2;
    s.Y += length * y;
    std::int64_t sum = 0;
    Level low = static_cast<Level>(s.Min), high = static_cast<Level>(s.Max);
    for (int x = begin; x < end; ++x)
    {
        const Level v = levels[x];
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    s.Levels += sum;
    s.Min = low;
    s.Max = high;
    s.Left = std::min(s.Left, begin);
    s.Right = std::max(s.Right, end - 1);
    s.Bottom = std::max(s.Bottom, y);
}

// The labels of one strip of rows: the band's and, with holes, the background's.
struct Strip
{
    KindLabels Band, Background;
};

template <typename Level>
void LabelStrip(const cv::Mat& box, const cv::Mat& inside, const BandQuery& query, int top,
                int bottom, BitPicture& band, Strip& strip)
{
    const int width = box.cols, rows = box.rows;
    KindLabels& fore = strip.Band;
    KindLabels& back = strip.Background;
    fore.Eight = query.Connected == Connectivity::Eight;
    back.Eight = !fore.Eight;
    for (int y = top; y < bottom; ++y)
    {
        const Level* levels = box.ptr<Level>(y);
        const std::uint8_t* in = inside.empty() ? nullptr : inside.ptr<std::uint8_t>(y);
        std::uint64_t* bits = band.Row(y);
        BandBits(levels, width, query.Lower, query.Upper, bits);
        if (in)
            KeepInside(in, width, bits);

        RowRuns(bits, band.Stride, width, fore.Row, back.Row);

        const bool first = y == top;
        static const std::vector<Run> none;
        fore.Opened.clear();
        back.Opened.clear();
        JoinRows(fore, first ? none : fore.Above, fore.Row, y, fore.Opened);
        if (query.Holes)
        {
            JoinRows(back, first ? none : back.Above, back.Row, y, back.Opened);
            if (!first)
            {
                SetAround(fore, fore.Opened, fore.Row, back.Above);
                SetAround(back, back.Opened, back.Row, fore.Above);
            }
        }

        const bool borderRow = y == 0 || y == rows - 1;
        for (const Run& r : fore.Row)
        {
            ComponentSums& s = fore.Sums[static_cast<std::size_t>(r.Label)];
            AddRun(s, levels, r.Begin, r.End, y);
            if (query.Edges && !s.Edge)
                s.Edge = borderRow || r.Begin == 0 || r.End == width ||
                         (in && (AnyZero(inside.ptr<std::uint8_t>(y - 1), r.Begin, r.End) ||
                                 AnyZero(inside.ptr<std::uint8_t>(y + 1), r.Begin, r.End) ||
                                 in[r.Begin - 1] == 0 || in[r.End] == 0));
        }
        if (query.Holes)
            for (const Run& r : back.Row)
            {
                ComponentSums& s = back.Sums[static_cast<std::size_t>(r.Label)];
                AddRun(s, levels, r.Begin, r.End, y);
                if (!s.Edge)
                    s.Edge = borderRow || r.Begin == 0 || r.End == width ||
                             (in && AnyZero(in, r.Begin, r.End));
            }
        if (first)
        {
            fore.FirstRow = fore.Row;
            back.FirstRow = back.Row;
        }
        std::swap(fore.Above, fore.Row);
        std::swap(back.Above, back.Row);
    }
}

// Where each strip's labels of a kind start in the labels of all strips.
std::vector<int> Offsets(const std::vector<Strip>& strips, KindLabels Strip::*kind)
{
    std::vector<int> offset;
    int next = 0;
    for (const Strip& strip : strips)
    {
        offset.push_back(next);
        next += static_cast<int>((strip.*kind).Parent.size());
    }
    return offset;
}

// Makes a strip's labels those of all strips: in its first and last rows' runs, and in its
// sums the other kind's labels above their first pixels.
void ToAllStrips(KindLabels& kind, int offset, int otherOffset)
{
    for (auto* runs : {&kind.FirstRow, &kind.Above})
        for (Run& r : *runs)
            r.Label += offset;
    if (otherOffset > 0)
        for (ComponentSums& s : kind.Sums)
            if (s.Around >= 0)
                s.Around += otherOffset;
}

// The parents of one kind's labels of all strips, each strip's after the ones before it; the
// strips' sums stay where they are.
KindLabels AllParents(const std::vector<Strip>& strips, KindLabels Strip::*kind,
                      const std::vector<int>& offset)
{
    KindLabels all;
    all.Eight = (strips[0].*kind).Eight;
    for (std::size_t s = 0; s < strips.size(); ++s)
        for (const int parent : (strips[s].*kind).Parent)
            all.Parent.push_back(parent + offset[s]);
    return all;
}

// One kind's groups, in raster order: each label's sums added to its root's (which comes before
// it), index the place of each root. The first strip's sums are reused in place.
std::vector<ComponentSums> Roots(KindLabels& all, std::vector<Strip>& strips,
                                 KindLabels Strip::*kind, std::vector<int>& index)
{
    const std::size_t n = all.Parent.size();
    index.assign(n, -1);
    std::size_t roots = 0;
    for (std::size_t l = 0; l < n; ++l)
        roots += all.Parent[l] == static_cast<int>(l);
    std::vector<ComponentSums> groups = std::move((strips[0].*kind).Sums);
    const std::size_t firstStrip = groups.size();
    groups.reserve(roots);
    std::size_t placed = 0;
    int l = 0;
    for (std::size_t s = 0; s < strips.size(); ++s)
    {
        const std::size_t count = s == 0 ? firstStrip : (strips[s].*kind).Sums.size();
        for (std::size_t i = 0; i < count; ++i, ++l)
        {
            // The first strip's label i lies at or after every place taken so far.
            const ComponentSums own = s == 0 ? groups[i] : (strips[s].*kind).Sums[i];
            const int root = all.Find(l);
            if (root == l)
            {
                index[static_cast<std::size_t>(l)] = static_cast<int>(placed);
                if (placed < groups.size())
                    groups[placed] = own;
                else
                    groups.push_back(own);
                ++placed;
                continue;
            }
            auto& group = groups[static_cast<std::size_t>(index[static_cast<std::size_t>(root)])];
            group.Add(own);
            group.Edge = group.Edge || own.Edge;
        }
    }
    groups.resize(placed);
    return groups;
}

// Joins each strip's first row to the last row of the strip above: each run of a strip's first
// row opened a label, whose first pixel has the strip above's last row above it.
void JoinStrips(std::vector<Strip>& parts, KindLabels& fore, KindLabels& back,
                const std::vector<int>& foreOffset, const std::vector<int>& backOffset, bool holes)
{
    std::vector<int> opened;
    for (std::size_t k = 1; k < parts.size(); ++k)
    {
        Strip& above = parts[k - 1];
        Strip& below = parts[k];
        if (holes)
        {
            for (const Run& r : below.Band.FirstRow)
                below.Band.Sums[static_cast<std::size_t>(r.Label - foreOffset[k])].Around =
                    LabelAt(above.Background.Above, r.Begin);
            for (const Run& r : below.Background.FirstRow)
                below.Background.Sums[static_cast<std::size_t>(r.Label - backOffset[k])].Around =
                    LabelAt(above.Band.Above, r.Begin);
            JoinRows(back, above.Background.Above, below.Background.FirstRow, 0, opened);
        }
        JoinRows(fore, above.Band.Above, below.Band.FirstRow, 0, opened);
    }
}

// The holes: the background's groups that lie inside a particle; each particle learns the hole
// it lies in, if any.
void FindHoles(BandComponents& found, const std::vector<ComponentSums>& background,
               KindLabels& fore, KindLabels& back, const std::vector<int>& foreIndex,
               const std::vector<int>& backIndex)
{
    std::vector<int> holeIndex(background.size(), -1);
    for (std::size_t b = 0; b < background.size(); ++b)
        if (!background[b].Edge && background[b].Around >= 0)
        {
            holeIndex[b] = static_cast<int>(found.Holes.size());
            auto& hole = found.Holes.emplace_back(background[b]);
            hole.Around = foreIndex[static_cast<std::size_t>(fore.Find(hole.Around))];
        }
    for (auto& particle : found.Particles)
        if (particle.Around >= 0)
            particle.Around = holeIndex[static_cast<std::size_t>(
                backIndex[static_cast<std::size_t>(back.Find(particle.Around))])];
}

} // namespace

BandComponents FindBandComponents(const cv::Mat& box, const cv::Mat& inside, const BandQuery& query,
                                  int strips, int threads)
{
    BandComponents found;
    found.Band.Reset(box.cols, box.rows);
    if (box.empty())
        return found;
    strips = std::clamp(strips, 1, box.rows);
    std::vector<Strip> parts(static_cast<std::size_t>(strips));
    const auto label = [&](int k)
    {
        const int top = static_cast<int>(std::int64_t{box.rows} * k / strips);
        const int bottom = static_cast<int>(std::int64_t{box.rows} * (k + 1) / strips);
        auto& strip = parts[static_cast<std::size_t>(k)];
        if (box.depth() == CV_8U)
            LabelStrip<std::uint8_t>(box, inside, query, top, bottom, found.Band, strip);
        else
            LabelStrip<std::uint16_t>(box, inside, query, top, bottom, found.Band, strip);
    };
    threads = std::clamp(threads, 1, strips);
    // Strip k on thread k % threads.
    const auto eachStrip = [&](const auto& work)
    {
        OnThreads(threads,
                  [&](int t)
                  {
                      for (int k = t; k < strips; k += threads)
                          work(k);
                  });
    };
    eachStrip(label);

    const auto foreOffset = Offsets(parts, &Strip::Band);
    const auto backOffset = Offsets(parts, &Strip::Background);
    const auto toAllStrips = [&](int k)
    {
        auto& strip = parts[static_cast<std::size_t>(k)];
        ToAllStrips(strip.Band, foreOffset[static_cast<std::size_t>(k)],
                    backOffset[static_cast<std::size_t>(k)]);
        ToAllStrips(strip.Background, backOffset[static_cast<std::size_t>(k)],
                    foreOffset[static_cast<std::size_t>(k)]);
    };
    // The other kind's labels in the sums are there only with the holes: without them this is
    // too little work for the threads.
    if (query.Holes)
        eachStrip(toAllStrips);
    else
        for (int k = 0; k < strips; ++k)
            toAllStrips(k);
    KindLabels fore = AllParents(parts, &Strip::Band, foreOffset);
    KindLabels back = AllParents(parts, &Strip::Background, backOffset);
    JoinStrips(parts, fore, back, foreOffset, backOffset, query.Holes);

    std::vector<int> foreIndex, backIndex;
    found.Particles = Roots(fore, parts, &Strip::Band, foreIndex);
    if (!query.Holes)
        return found;
    FindHoles(found, Roots(back, parts, &Strip::Background, backIndex), fore, back, foreIndex,
              backIndex);
    return found;
}

} // namespace merivon
