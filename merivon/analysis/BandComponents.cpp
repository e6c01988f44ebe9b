// SPDX-License-Identifier: BSD-3-Clause
#include "BandComponents.h"

#include "OnThreads.h"

#include <algorithm>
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

// The groups of one kind of pixel (the band, or the background joined the other way): a parent
// for each label (the group's root is its smallest label, the first opened in raster order),
// the sums added to the label a run was joined to, and the label above each label's first pixel
// of the other kind.
struct KindLabels
{
    bool Eight = true;
    std::vector<int> Parent;
    std::vector<ComponentSums> Sums;
    std::vector<int> Around;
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
        Around.push_back(-1);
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
        kind.Around[static_cast<std::size_t>(r.Label)] = LabelAt(otherAbove, r.Begin);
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
    int low = s.Min, high = s.Max;
    for (int x = begin; x < end; ++x)
    {
        const int v = levels[x];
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

        fore.Row.clear();
        back.Row.clear();
        int end = 0;
        for (int x = NextSetBit(bits, band.Stride, 0); x < width;
             x = NextSetBit(bits, band.Stride, end))
        {
            if (x > end)
                back.Row.push_back({end, x, -1});
            end = NextClearBit(bits, band.Stride, x);
            fore.Row.push_back({x, end, -1});
        }
        if (end < width)
            back.Row.push_back({end, width, -1});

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

// The strips' labels of one kind as one set: each strip's labels after the ones before it, from
// offset on (the other kind's from otherOffset on). The first strip's are moved, not copied.
KindLabels JoinStrips(std::vector<Strip>& strips, KindLabels Strip::*kind,
                      const std::vector<int>& offset, const std::vector<int>& otherOffset)
{
    KindLabels all;
    all.Eight = (strips[0].*kind).Eight;
    all.Parent = std::move((strips[0].*kind).Parent);
    all.Sums = std::move((strips[0].*kind).Sums);
    all.Around = std::move((strips[0].*kind).Around);
    for (std::size_t s = 1; s < strips.size(); ++s)
    {
        KindLabels& k = strips[s].*kind;
        for (std::size_t l = 0; l < k.Parent.size(); ++l)
        {
            all.Parent.push_back(k.Parent[l] + offset[s]);
            all.Sums.push_back(k.Sums[l]);
            const int around = k.Around[l];
            all.Around.push_back(around < 0 ? -1 : around + otherOffset[s]);
        }
        for (auto* runs : {&k.FirstRow, &k.Above})
            for (Run& r : *runs)
                r.Label += offset[s];
    }
    return all;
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

// One kind's groups: each label's sums added to its root's, the roots in raster order.
std::vector<BandComponents::Group> Roots(KindLabels& kind, std::vector<int>& index)
{
    const std::size_t n = kind.Parent.size();
    index.assign(n, -1);
    std::vector<BandComponents::Group> groups;
    for (std::size_t l = 0; l < n; ++l)
    {
        const int root = kind.Find(static_cast<int>(l));
        if (root == static_cast<int>(l))
            continue;
        auto& sums = kind.Sums[static_cast<std::size_t>(root)];
        sums.Add(kind.Sums[l]);
        sums.Edge = sums.Edge || kind.Sums[l].Edge;
    }
    for (std::size_t l = 0; l < n; ++l)
        if (kind.Parent[l] == static_cast<int>(l))
        {
            index[l] = static_cast<int>(groups.size());
            groups.push_back({kind.Sums[l], kind.Around[l]});
        }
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
    OnThreads(threads,
              [&](int t)
              {
                  for (int k = t; k < strips; k += threads)
                      label(k);
              });

    const auto foreOffset = Offsets(parts, &Strip::Band);
    const auto backOffset = Offsets(parts, &Strip::Background);
    KindLabels fore = JoinStrips(parts, &Strip::Band, foreOffset, backOffset);
    KindLabels back = JoinStrips(parts, &Strip::Background, backOffset, foreOffset);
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
                fore.Around[static_cast<std::size_t>(r.Label)] =
                    LabelAt(above.Background.Above, r.Begin);
            for (const Run& r : below.Background.FirstRow)
                back.Around[static_cast<std::size_t>(r.Label)] = LabelAt(above.Band.Above, r.Begin);
            JoinRows(back, above.Background.Above, below.Background.FirstRow, 0, opened);
        }
        JoinRows(fore, above.Band.Above, below.Band.FirstRow, 0, opened);
    }

    std::vector<int> foreIndex, backIndex;
    found.Particles = Roots(fore, foreIndex);
    if (!query.Holes)
        return found;
    auto background = Roots(back, backIndex);
    // The holes: the background's groups that lie inside a particle.
    std::vector<int> holeIndex(background.size(), -1);
    for (std::size_t b = 0; b < background.size(); ++b)
        if (!background[b].Sums.Edge && background[b].Around >= 0)
        {
            holeIndex[b] = static_cast<int>(found.Holes.size());
            auto hole = background[b];
            hole.Around = foreIndex[static_cast<std::size_t>(fore.Find(hole.Around))];
            found.Holes.push_back(hole);
        }
    for (auto& particle : found.Particles)
        particle.Around =
            particle.Around < 0
                ? -1
                : holeIndex[static_cast<std::size_t>(
                      backIndex[static_cast<std::size_t>(back.Find(particle.Around))])];
    return found;
}

} // namespace merivon
