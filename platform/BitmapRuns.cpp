// SPDX-License-Identifier: BSD-3-Clause
#include "BitmapRuns.h"

#include <algorithm>

namespace platform
{

namespace
{

// One decoding of a run-length coded stream: the place it writes at and the pixel and row it
// stands on, and one step per kind of code.
class RunDecoder
{
public:
    RunDecoder(FileBytes& in, bool fourBits, int width, int height, std::size_t stride,
               std::vector<std::uint8_t>& rows)
        : in(in), fourBits(fourBits), width(width), height(height), stride(stride), rows(rows),
          end(RowStart(0) + width), p(RowStart(0))
    {
    }

    bool Decode()
    {
        while (y < height)
        {
            std::uint8_t b = 0;
            if (!in.Get(b))
                break;
            if (b != 0) // a run of b pixels of the next byte's value (two alternating for 4 bits)
            {
                if (!Run(b))
                    return false;
                continue;
            }
            if (!in.Get(b) || b == 1) // the end of the picture
                break;
            if (b == 0) // the end of a row
                NextRow();
            else if (b == 2) // a jump ahead, right and up
            {
                if (!Jump())
                    return false;
            }
            else if (!(fourBits ? AbsoluteNibbles(b) : AbsoluteBytes(b)))
                return false;
        }
        return true;
    }

private:
    long long RowStart(long long row) const
    {
        return static_cast<long long>(stride) * (height - row - 1);
    }

    void Put(std::uint8_t v) { rows[static_cast<std::size_t>(p++)] = v; }

    bool Run(std::uint8_t b)
    {
        const long long count = std::min<long long>(b, end - p);
        std::uint8_t value = static_cast<std::uint8_t>(count);
        if (!in.Get(value) && !fourBits)
            return false; // cut short: Qt's decoder would repeat an undefined value
        if (fourBits)
        {
            for (long long i = 0; i < count / 2; ++i)
                Put(value >> 4), Put(value & 0x0F);
            if (count & 1)
                Put(value >> 4);
        }
        else
            for (long long i = 0; i < count; ++i)
                Put(value);
        x += static_cast<int>(count);
        return true;
    }

    void NextRow()
    {
        x = 0;
        ++y;
        p = RowStart(y);
    }

    bool Jump()
    {
        std::uint8_t dx = 0, dy = 0;
        if (!in.Get(dx) || !in.Get(dy))
            return false; // cut short: Qt's decoder would jump by an undefined amount
        x += dx;
        y += dy;
        if (static_cast<unsigned>(x) >= static_cast<unsigned>(width))
            x = width - 1;
        if (static_cast<unsigned>(y) >= static_cast<unsigned>(height))
            y = height - 1;
        p = RowStart(y) + x;
        return true;
    }

    // b pixels of 4 bits as they are, padded to an even number of bytes.
    bool AbsoluteNibbles(std::uint8_t b)
    {
        const long long count = std::min<long long>(b, end - p);
        std::uint8_t v = static_cast<std::uint8_t>(count);
        for (long long i = 0; i < count / 2; ++i)
        {
            in.Get(v);
            Put(v >> 4), Put(v & 0x0F);
        }
        if (count & 1)
        {
            std::uint8_t last = 0;
            if (!in.Get(last))
                return false; // cut short: Qt's decoder would show an undefined value
            Put(last >> 4);
        }
        if ((((count & 3) + 1) & 2) == 2)
            in.Get(v);
        x += static_cast<int>(count);
        return true;
    }

    // b pixels of 8 bits as they are, padded to an even number of bytes.
    bool AbsoluteBytes(std::uint8_t b)
    {
        const long long count = std::min<long long>(b, end - p);
        if (in.Read(rows.data() + p, count) != count)
            return false;
        p += count;
        std::uint8_t pad = 0;
        if (count & 1)
            in.Get(pad);
        x += static_cast<int>(count);
        return true;
    }

    FileBytes& in;
    const bool fourBits;
    const int width, height;
    const std::size_t stride;
    std::vector<std::uint8_t>& rows;
    const long long end; // past the last pixel the rows hold
    long long p;         // where the next pixel goes
    int x = 0, y = 0;
};

} // namespace

bool DecodeRuns(FileBytes& in, bool fourBits, int width, int height, std::size_t stride,
                std::vector<std::uint8_t>& rows)
{
    return RunDecoder(in, fourBits, width, height, stride, rows).Decode();
}

} // namespace platform
