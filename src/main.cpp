/*
 * Starts the application in order, local zone first, then the application object and bootstrap,
 * and shows a window only when bootstrap has one.
 */
#include "app/bootstrap.h"
#include "app/kivo_application.h"
#include "core/utils/local_zone.h"
#include "core/utils/startup_mark.h"

#include <QWidget>

int main(int argc, char **argv)
{
    StartupMark::reach("main");
    LocalZone::readOncePerProcess();
    KivoApplication app(argc, argv);
    LocalZone::followChanges(&app);
    Bootstrap bootstrap;
    bootstrap.run();
    if (QWidget *window = bootstrap.window())
        window->show();
    StartupMark::reach("window-shown");
    return app.exec();
}
