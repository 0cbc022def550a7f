#pragma once

#include "core/error/error_kind.h"

#include <QString>
#include <QtGlobal>
#include <exception>

// The problem an error number of the system names: ENOSPC, EDQUOT and EFBIG no space; EACCES,
// EPERM and EROFS no permission; none for the others.
StorageProblem storageProblemOfSystemError(int error);

// The problem behind a failure of the local database (a DatabaseError from SQLite's result
// codes and the system's error number); none for any other exception.
StorageProblem storageProblemOf(const std::exception &failure);

// Tries to write into `folder` as the application does: a small file is created there
// (readable by the user only), written, synced to disk and removed. The system's error number
// of the first step that failed, 0 when all went through.
int folderWriteError(const QString &folder);

// What keeps `folder` from being written now: the write of folderWriteError, and fewer than
// `minimumFree` bytes left to the user on its disk (no space).
StorageProblem folderWriteProblem(const QString &folder, qint64 minimumFree);
