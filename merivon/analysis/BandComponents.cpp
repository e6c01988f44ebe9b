// SPDX-License-Identifier: BSD-3-Clause
#include "BandComponents.h"

#include "OnThreads.h"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The band's bits of one row: pixel x is set when lower <= level <= upper. Levels past the
// picture's depth are clamped first, so that an empty band stays empty.
template <typename Level>
void BandBits(const Level* levels, int width, int lower, int upper, std::uint64_t* out)
{
    constexpr int top = std::numeric_limits<Level>::max();
    const int words = (width + 63) / 64;
    std::fill(out, out + words, 0);
    lower = std::max(lower, 0);
    upper = std::min(upper, top);
    if (lower > upper)
        return;
    // level - lower as unsigned is at most upper - lower only inside the band.
    const auto low = static_cast<Level>(lower);
    const auto range = static_cast<Level>(upper - lower);
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 64 <= width; x += 64)
    {
        std::uint64_t word = 0;
        for (int k = 0; k < 4; ++k)
        {
            unsigned bits = 0;
            if constexpr (sizeof(Level) == 1)
            {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + x + 16 * k));
                const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
                bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                    _mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(range))), zero)));
            }
            else
            {
                const auto in = [&](int at)
                {
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + x + at));
                    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(static_cast<short>(low)));
                    return _mm_cmpeq_epi16(
                        _mm_subs_epu16(d, _mm_set1_epi16(static_cast<short>(range))), zero);
                };
                bits = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_packs_epi16(in(16 * k), in(16 * k + 8))));
            }
            word |= std::uint64_t{bits} << (16 * k);
        }
        out[x / 64] = word;
    }
#endif
    for (; x < width; ++x)
        if (static_cast<Level>(levels[x] - low) <= range)
            out[x / 64] |= std::uint64_t{1} << (x & 63);
}

// Clears the bits of the pixels the region does not hold (inside zero).
void KeepInside(const std::uint8_t* inside, int width, std::uint64_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 64 <= width; x += 64)
    {
        std::uint64_t outside = 0;
        for (int k = 0; k < 4; ++k)
        {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + x + 16 * k));
            outside |=
                std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))}
                << (16 * k);
        }
        out[x / 64] &= ~outside;
    }
#endif
    for (; x < width; ++x)
        if (inside[x] == 0)
            out[x / 64] &= ~(std::uint64_t{1} << (x & 63));
}

// A row's run of pixels of one kind, columns Begin to End - 1, and the group it was joined to.
struct Run
{
    int Begin, End;
    int Label;
};

// The runs of set bits of a row of width pixels (words of them), and the runs between them.
void RowRuns(const std::uint64_t* bits, std::size_t words, int width, std::vector<Run>& set,
             std::vector<Run>& clear)
{
    set.clear();
    clear.clear();
    int begin = 0; // of the run going on
    bool inSet = false;
    std::uint64_t carry = 0; // the word before's last bit
    for (std::size_t w = 0; w < words; ++w)
    {
        const std::uint64_t word = bits[w];
        // A set bit where a pixel differs from the one before it.
        std::uint64_t changes = word ^ (word << 1 | carry);
        carry = word >> 63;
        while (changes != 0)
        {
            const int x = static_cast<int>(w * 64) + std::countr_zero(changes);
            changes &= changes - 1;
            if (x > begin)
                (inSet ? set : clear).push_back({begin, x, -1});
            begin = x;
            inSet = !inSet;
        }
    }
    if (width > begin)
        (inSet ? set : clear).push_back({begin, width, -1});
}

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
    // Each run of a strip's first row opened a label, whose first pixel has the strip above's
    // last row above it.
    std::vector<int> opened;
    for (std::size_t k = 1; k < parts.size(); ++k)
    {
        Strip& above = parts[k - 1];
        Strip& below = parts[k];
        if (query.Holes)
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

    std::vector<int> foreIndex, backIndex;
    found.Particles = Roots(fore, parts, &Strip::Band, foreIndex);
    if (!query.Holes)
        return found;
    auto background = Roots(back, parts, &Strip::Background, backIndex);
    // The holes: the background's groups that lie inside a particle.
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
    return found;
}

} // namespace merivon
