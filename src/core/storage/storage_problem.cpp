/*
 * Sorts storage failures into no space, no permission or none, starting from an errno value, a
 * database exception or a trial write into a folder. The last two hand their errno values to
 * storageProblemOfSystemError, so a single table decides what each number means.
 */
#include "core/storage/storage_problem.h"

#include "core/storage/database/database_error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

StorageProblem storageProblemOfSystemError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return StorageProblem::noSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return StorageProblem::noPermission;
    default:
        return StorageProblem::none;
    }
}

StorageProblem storageProblemOf(const std::exception &failure)
{
    const auto *error = dynamic_cast<const DatabaseError *>(&failure);
    if (!error)
        return StorageProblem::none;
    // SQLite's extended result codes keep the primary code in the low byte:
    // SQLITE_READONLY_DBMOVED, 1032, masks to 8, SQLITE_READONLY.
    switch (error->code() & 0xff) {
    case SQLITE_FULL:
        return StorageProblem::noSpace;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StorageProblem::noPermission;
    default:
        // Other codes, such as an I/O error, do not tell the cause, so the system's error number
        // decides.
        return storageProblemOfSystemError(error->systemError());
    }
}

int folderWriteError(const QString &folder)
{
    static int checks = 0;
    // The process id and the counter give successive checks different names, and O_EXCL below
    // makes the open fail rather than overwrite an existing file.
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(
        QStringLiteral(".kivo-write-check-%1-%2").arg(QCoreApplication::applicationPid()).arg(++checks)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    // One database page, written and synced as a commit is.
    const QByteArray page(4096, '\0');
    int error = 0;
    // A short write sets no errno, so for example 1000 of 4096 bytes written is reported as
    // ENOSPC.
    const ssize_t written = ::write(fd, page.constData(), size_t(page.size()));
    if (written < 0)
        error = errno;
    else if (written < page.size())
        error = ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(path.constData());
    return error;
}

StorageProblem folderWriteProblem(const QString &folder, qint64 minimumFree)
{
    if (const int error = folderWriteError(folder); error != 0)
        return storageProblemOfSystemError(error);
    const QStorageInfo disk(folder);
    // A disk whose free space cannot be determined is not counted as full.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < minimumFree)
        return StorageProblem::noSpace;
    return StorageProblem::none;
}
