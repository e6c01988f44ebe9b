// SPDX-License-Identifier: BSD-3-Clause
#include "BandRows.h"

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace merivon
{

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

template void BandBits(const std::uint8_t*, int, int, int, std::uint64_t*);
template void BandBits(const std::uint16_t*, int, int, int, std::uint64_t*);

} // namespace merivon
