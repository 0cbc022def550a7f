#include "core/utils/local_zone.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <QtGlobal>
#include <ctime>
#include <memory>

namespace LocalZone {

namespace {

// What the zone file holds now (its target when it is a link, and its contents): a watch fires
// for anything changing in its folder, and only a different zone is read again.
QByteArray zoneFingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo(path).symLinkTarget().toUtf8();
    return QFileInfo(path).symLinkTarget().toUtf8() + '\0' +
           QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// The C library reads the zone file again only when TZ names another file than the last it read:
// the same file named another way first, then by its own name again (both reads give the new
// zone, so no conversion meanwhile sees another one).
void readZoneAgain(const QByteArray &zone)
{
    const qsizetype slash = zone.lastIndexOf('/');
    qputenv("TZ", zone.left(slash) + QByteArrayLiteral("/.") + zone.mid(slash));
    tzset();
    qputenv("TZ", zone);
    tzset();
}

} // namespace

void readOncePerProcess()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // The system's own zone file, named: the C library reads a named zone once and only reads it
    // again when the name changes, where without a name it looks whether the file changed at each
    // conversion. Qt reads this name as "the system's zone" too. Without that file the zone is
    // UTC either way.
    const QByteArray systemZone = QByteArrayLiteral("/etc/localtime");
    if (!QFileInfo::exists(QString::fromLatin1(systemZone)))
        return;
    qputenv("TZ", QByteArrayLiteral(":") + systemZone);
    tzset();
}

void followChanges(QObject *owner)
{
    const QByteArray zone = qgetenv("TZ");
    if (!zone.startsWith(":/"))
        return;
    const QString path = QString::fromLocal8Bit(zone.mid(1));
    auto *watcher = new QFileSystemWatcher(owner);
    // The folder too: a new zone usually replaces the file (or the link) rather than writing it.
    watcher->addPath(QFileInfo(path).absolutePath());
    watcher->addPath(path);
    auto seen = std::make_shared<QByteArray>(zoneFingerprint(path));
    const auto look = [watcher, zone, path, seen] {
        if (!watcher->files().contains(path) && QFileInfo::exists(path))
            watcher->addPath(path); // a replaced file is watched anew
        QByteArray now = zoneFingerprint(path);
        if (now == *seen)
            return;
        *seen = std::move(now);
        readZoneAgain(zone);
    };
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, look);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, look);
}

} // namespace LocalZone
