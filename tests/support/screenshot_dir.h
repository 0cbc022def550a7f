#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

// The folder in the build folder where a test saves the pictures a person looks at:
// screenshots/<name> beside CMakeCache.txt (made when missing).
inline QString buildScreenshotDir(const QString &name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    const QString path = dir.filePath(QStringLiteral("screenshots/") + name);
    QDir().mkpath(path);
    return path;
}
