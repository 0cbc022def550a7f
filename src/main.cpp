#include "app/bootstrap.h"
#include "app/kivo_application.h"

#include <QWidget>

int main(int argc, char **argv)
{
    KivoApplication app(argc, argv);
    Bootstrap bootstrap;
    bootstrap.run();
    if (QWidget *window = bootstrap.window())
        window->show();
    return app.exec();
}
