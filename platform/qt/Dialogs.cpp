// SPDX-License-Identifier: BSD-3-Clause
#include "Dialogs.h"

#include "QtColors.h"
#include "QtPaths.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>

namespace platform
{

QStringList QtNameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Steps through whole pairs, so a trailing description without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        QString description = parts[i];
        const QString pattern = parts[i + 1];
        QString spaced = pattern;
        spaced.replace(';', ' ');
        const QString ownTail = "(" + pattern + ")";
        // "Bitmaps (*.bmp)" with "*.bmp" is cut to "Bitmaps ", otherwise the patterns would appear
        // twice. "Plain" has no such tail and gets a blank, so both end ready for the parenthesis.
        if (description.endsWith(ownTail))
            description.chop(ownTail.size());
        else
            description += ' ';
        filters << description + "(" + spaced + ")";
    }
    return filters;
}

QtOpenFileDialog::QtOpenFileDialog(QWidget* parent, OpenFileDialogSettings settings)
    : parent(parent), settings(std::move(settings))
{
}

std::optional<std::string> QtOpenFileDialog::Choose()
{
    QFileDialog dialog(parent, settings.Title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // MustExist is tested first: when it is false, MultiSelect has no effect.
    dialog.setFileMode(!settings.MustExist    ? QFileDialog::AnyFile
                       : settings.MultiSelect ? QFileDialog::ExistingFiles
                                              : QFileDialog::ExistingFile);
    const QStringList filters = QtNameFilters(settings.Filter);
    dialog.setNameFilters(filters);
    // An index outside the list leaves the dialog's own initial filter selected.
    if (settings.FilterIndex >= 0 && settings.FilterIndex < filters.size())
        dialog.selectNameFilter(filters[settings.FilterIndex]);
    dialog.setDirectory(lastFolder.isEmpty() ? settings.StartFolder : lastFolder);
    if (!settings.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(settings.DefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().first(); // of several, the first is used
    lastFolder = QFileInfo(chosen).absolutePath();
    return PathFromQt(chosen);
}

std::optional<std::string> QtFolderDialog::Choose()
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, lastFolder);
    if (chosen.isEmpty())
        return std::nullopt;
    // Reached only after a choice, so a cancel keeps the earlier folder.
    lastFolder = chosen;
    return PathFromQt(chosen);
}

std::optional<TColor> QtColorDialog::Choose(TColor initial)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(initial), parent);
    if (!chosen.isValid())
        return std::nullopt;
    return FromQColor(chosen);
}

} // namespace platform
