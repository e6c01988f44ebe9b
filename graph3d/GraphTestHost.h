// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "GGraph3D.h"

#include <QImage>
#include <QKeyEvent>
#include <QMatrix4x4>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace graph3d::testing
{

// A host window that records the keys its own handler receives, with a graph filling it.
class RecordingHost : public QWidget
{
public:
    RecordingHost()
    {
        setGeometry(50, 50, 240, 240);
        Graph = new TGGraph3D(this);
        Graph->setGeometry(0, 0, 240, 240);
    }
    std::vector<int> Keys;
    TGGraph3D* Graph;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QTest presses the modifier keys too; those are not what the tests send.
        const int key = event->key();
        if (key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Shift)
            Keys.push_back(key);
    }
};

// A grid of rows x columns with z given per row (x = the row's value, y = 0..columns-1).
struct RowGrid
{
    std::vector<float> X, Y;
    std::vector<std::vector<float>> Rows;
    std::vector<const float*> Pointers;
    RowGrid(std::vector<float> x, std::vector<float> zOfRow, int columns) : X(std::move(x))
    {
        for (int j = 0; j < columns; ++j)
            Y.push_back(static_cast<float>(j));
        for (float z : zOfRow)
            Rows.emplace_back(static_cast<std::size_t>(columns), z);
        for (auto& row : Rows)
            Pointers.push_back(row.data());
    }
    void SetInto(TGGraph3D& g) const
    {
        g.SetData(Pointers.data(), X.data(), static_cast<int>(X.size()), Y.data(),
                  static_cast<int>(Y.size()));
    }
};

// How many pixels two frames of one size differ in; -1 for frames of different sizes.
inline int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

inline QMatrix4x4 Matrix(const std::array<double, 16>& columnMajor)
{
    QMatrix4x4 m;
    for (int k = 0; k < 16; ++k)
        m(k % 4, k / 4) = static_cast<float>(columnMajor[static_cast<std::size_t>(k)]);
    return m;
}

inline void ExpectNear(const QMatrix4x4& a, const QMatrix4x4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), 1e-4) << "element " << r << "," << c;
}

} // namespace graph3d::testing
