#include "app/kivo_application.h"

#include "core/error/guarded.h"

KivoApplication::KivoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Kivo"));
    setApplicationName(QStringLiteral("kivo"));
    setApplicationVersion(QStringLiteral(KIVO_APP_VERSION));
}

bool KivoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Guarded::logUncaught(std::current_exception());
        return false;
    }
}
