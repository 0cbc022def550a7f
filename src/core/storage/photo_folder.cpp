/*
 * Locates the picture folder and tells whether a path leads to a regular file below it, at any
 * depth.
 */
#include "core/storage/photo_folder.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace PhotoFolder {

QString path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/photos");
}

bool holds(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    const QFileInfo file(filePath);
    if (!file.exists() || !file.isFile())
        return false;
    const QString folder = QFileInfo(path()).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    // The added slash keeps a sibling such as "photos2" from matching. A missing folder has an
    // empty canonical path, which would otherwise leave the prefix "/" and match every file.
    return !folder.isEmpty() && canonical.startsWith(folder + QLatin1Char('/'));
}

} // namespace PhotoFolder
