// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "../TColor.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace platform
{

// Asks the user for a file to open; nothing when cancelled. Windows hold one through this
// interface so that tests can answer it.
class OpenFileDialog
{
public:
    virtual ~OpenFileDialog() = default;
    virtual std::optional<std::string> Choose() = 0;
};

// Asks the user for a colour, starting from the given one; nothing when cancelled.
class ColorDialog
{
public:
    virtual ~ColorDialog() = default;
    virtual std::optional<TColor> Choose(TColor initial) = 0;
};

// "Description|pattern|Description|pattern" filter strings as Qt name filters. Qt reads the
// patterns from a trailing parenthesis and splits them at blanks, so ';' lists become blank lists.
QStringList QtNameFilters(const std::string& filter);

struct OpenFileDialogSettings
{
    QString Title;
    std::string Filter;    // "Description|pattern|..."
    int FilterIndex = 0;   // the entry selected at start, from 0
    QString StartFolder;   // opened the first time; later the folder last used
    QString DefaultSuffix; // added to a typed name without one
    bool MustExist = true;
    bool MultiSelect = false; // several files may be chosen; the first one is used
};

class QtOpenFileDialog : public OpenFileDialog
{
public:
    QtOpenFileDialog(QWidget* parent, OpenFileDialogSettings settings);
    std::optional<std::string> Choose() override;

private:
    QWidget* parent;
    OpenFileDialogSettings settings;
    QString lastFolder;
};

// Asks for a folder (one that exists, or one made in the dialog); the interface of the file
// dialogs, so that tests answer it the same way. Starts in the folder last chosen.
class QtFolderDialog : public OpenFileDialog
{
public:
    QtFolderDialog(QWidget* parent, QString title, QString startFolder)
        : parent(parent), title(std::move(title)), lastFolder(std::move(startFolder))
    {
    }
    std::optional<std::string> Choose() override;

private:
    QWidget* parent;
    QString title;
    QString lastFolder;
};

class QtColorDialog : public ColorDialog
{
public:
    explicit QtColorDialog(QWidget* parent) : parent(parent) {}
    std::optional<TColor> Choose(TColor initial) override;

private:
    QWidget* parent;
};

} // namespace platform
