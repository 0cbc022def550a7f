#pragma once

#include <QString>

// The application's own data folder and the folders it makes there are readable by the user
// only (0700), as the files in them are (0600).

// Creates `path` and the folders above it that are missing, each readable by the user only.
// False when the folder does not exist afterwards.
bool makePrivateFolder(const QString &path);

// makePrivateFolder, and when `path` is the application's own data folder
// (QStandardPaths::AppLocalDataLocation) it is made readable by the user only even when an
// earlier build made it open to others. Another folder the user chose keeps its permissions.
bool makeDataFolderPrivate(const QString &path);
