// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the tests: the binary model's three files read back into the text model's form, by the
// format's own layout (little-endian; ids, counts and sizes of 64 bits except the 32-bit camera,
// image and model ids; names ended by a NUL), independently of the code that writes them. A file
// shorter than its counts say, or longer, is an error.

#include "ColmapModelText.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vistrel::colmapbinary
{

class Reader
{
public:
    explicit Reader(const std::string& bytes) : Bytes(bytes) {}
    template <typename T> T Get()
    {
        if (At + sizeof(T) > Bytes.size())
            throw std::runtime_error("the file ends inside a number");
        unsigned char little[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k)
            little[k] = static_cast<unsigned char>(Bytes[At + k]);
        At += sizeof(T);
        std::uint64_t bits = 0;
        for (std::size_t k = sizeof(T); k-- > 0;)
            bits = bits << 8 | little[k];
        T value;
        if constexpr (sizeof(T) == 8)
            std::memcpy(&value, &bits, 8);
        else if constexpr (sizeof(T) == 4)
        {
            const auto narrow = static_cast<std::uint32_t>(bits);
            std::memcpy(&value, &narrow, 4);
        }
        else
            value = static_cast<T>(bits);
        return value;
    }
    std::string Name()
    {
        const std::size_t end = Bytes.find('\0', At);
        if (end == std::string::npos)
            throw std::runtime_error("a name without its NUL");
        std::string name = Bytes.substr(At, end - At);
        At = end + 1;
        return name;
    }
    void ExpectEnd() const
    {
        if (At != Bytes.size())
            throw std::runtime_error("bytes after the last record");
    }

private:
    const std::string& Bytes;
    std::size_t At = 0;
};

// The models' numbers of the camera models the text files name.
inline std::string CameraModelName(std::int32_t id)
{
    return id == 0 ? "SIMPLE_PINHOLE" : id == 2 ? "SIMPLE_RADIAL" : "model " + std::to_string(id);
}

inline colmaptext::Model Read(const std::string& cameras, const std::string& images,
                              const std::string& points)
{
    colmaptext::Model model;
    Reader c(cameras);
    for (auto n = c.Get<std::uint64_t>(); n > 0; --n)
    {
        colmaptext::Camera camera;
        camera.Id = int(c.Get<std::uint32_t>());
        const auto id = c.Get<std::int32_t>();
        camera.Model = CameraModelName(id);
        camera.Width = int(c.Get<std::uint64_t>());
        camera.Height = int(c.Get<std::uint64_t>());
        for (int k = 0; k < (id == 2 ? 4 : 3); ++k)
            camera.Params.push_back(c.Get<double>());
        model.Cameras.push_back(camera);
    }
    c.ExpectEnd();
    Reader i(images);
    for (auto n = i.Get<std::uint64_t>(); n > 0; --n)
    {
        colmaptext::Image image;
        image.Id = int(i.Get<std::uint32_t>());
        for (int k = 0; k < 4; ++k)
            image.Q[k] = i.Get<double>();
        for (int k = 0; k < 3; ++k)
            image.T[k] = i.Get<double>();
        image.Camera = int(i.Get<std::uint32_t>());
        image.Name = i.Name();
        for (auto p = i.Get<std::uint64_t>(); p > 0; --p)
        {
            const double x = i.Get<double>(), y = i.Get<double>();
            image.Points2D.emplace_back(x, y);
            const auto id = i.Get<std::uint64_t>();
            image.PointIds.push_back(id == UINT64_MAX ? -1 : long(id)); // -1 as the text has it
        }
        model.Images.push_back(image);
    }
    i.ExpectEnd();
    Reader p(points);
    for (auto n = p.Get<std::uint64_t>(); n > 0; --n)
    {
        colmaptext::Point point;
        point.Id = long(p.Get<std::uint64_t>());
        for (int k = 0; k < 3; ++k)
            point.X[k] = p.Get<double>();
        for (int k = 0; k < 3; ++k)
            point.Rgb[k] = p.Get<std::uint8_t>();
        point.Error = p.Get<double>();
        for (auto t = p.Get<std::uint64_t>(); t > 0; --t)
        {
            const int image = int(p.Get<std::uint32_t>());
            point.Track.emplace_back(image, int(p.Get<std::uint32_t>()));
        }
        model.Points.push_back(point);
    }
    p.ExpectEnd();
    return model;
}

} // namespace vistrel::colmapbinary
