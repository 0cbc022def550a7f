/*
 * Creates missing folders one level at a time with owner-only access, and resets the application's
 * own data folder to that mode when it already exists.
 */
#include "core/storage/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

namespace {
constexpr mode_t kPrivateFolderMode = S_IRWXU;
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // The missing folders from the top down, each made by the system with the mode asked.
    QStringList missing;
    // Climbs to the nearest existing ancestor: for /a/b/c with only /a present, the list becomes
    // /a/b, /a/b/c, the order mkdir needs.
    QString at = absolute;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is accepted because another process may make the folder after the check above;
        // the final isDir() still refuses a plain file of that name.
        if (::mkdir(QFile::encodeName(folder).constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

bool makeDataFolderPrivate(const QString &path)
{
    if (!makePrivateFolder(path))
        return false;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Canonical paths are compared so that a link to the data folder matches too.
    if (!own.isEmpty() && QFileInfo(path).canonicalFilePath() == QFileInfo(own).canonicalFilePath())
        ::chmod(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), kPrivateFolderMode);
    return true;
}
