#include "core/utils/local_zone.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>
#include <ctime>

namespace LocalZone {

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

} // namespace LocalZone
