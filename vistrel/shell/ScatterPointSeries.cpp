// SPDX-License-Identifier: BSD-3-Clause
#include "ScatterPointSeries.h"

#include "platform/qt/QtColors.h"

#include <QLabel>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>

namespace vistrel
{

void ScatterPointSeries::Clear()
{
    // The proxy takes ownership of the new array and deletes the old one.
    series->dataProxy()->resetArray(new QScatterDataArray);
    labels.clear();
}

void ScatterPointSeries::Add(float x, float y, float z, const std::string& label,
                             platform::TColor color)
{
    series->dataProxy()->addItem(QScatterDataItem(QVector3D(x, y, z)));
    series->setBaseColor(platform::ToQColor(color)); // the series has one colour for all points
    labels.push_back(label);
}

void ScatterPointSeries::SetTitle(const std::string& text)
{
    title->setText(QString::fromStdString(text));
}

int ScatterPointSeries::Count() const
{
    return series->dataProxy()->itemCount();
}

} // namespace vistrel
