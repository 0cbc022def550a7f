/*
 * Reads the base address afresh at each call; a blank environment value counts as unset.
 */
#include "core/network/api_config.h"

#include <QByteArray>

QString apiBaseUrl()
{
    const QByteArray fromEnv = qgetenv("KIVO_API_BASE_URL").trimmed();
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv);
    return QStringLiteral(KIVO_DEFAULT_API_BASE_URL);
}
