/*
 * Sets the application's identity and icon, and wraps event delivery in a catch-all so that an
 * exception thrown by a handler ends in the log.
 */
#include "app/kivo_application.h"

#include "core/error/guarded.h"
#include "core/theme/app_icon.h"

KivoApplication::KivoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Kivo"));
    setApplicationName(QStringLiteral("kivo"));
    setApplicationVersion(QStringLiteral(KIVO_APP_VERSION));
    // The desktop entry's name (kivo.desktop): the window system matches windows to it.
    setDesktopFileName(QStringLiteral("kivo"));
    setWindowIcon(AppIcon::icon());
}

bool KivoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Guarded::logUncaught(std::current_exception());
        // False reports the event as not handled after its handler threw.
        return false;
    }
}
