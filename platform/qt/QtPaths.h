// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace platform
{

// Paths are bytes in this program, as the system holds them. A path goes to Qt and comes back
// through Qt's own file-name coding (UTF-8 on Linux, whatever the locale): a name that is not
// UTF-8 does not survive the trip, so files are opened by our code from the bytes, and Qt gets
// paths only to show them or to start a dialog in a folder.
inline QString PathToQt(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string PathFromQt(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace platform
