#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kivo"));
    QApplication::setApplicationName(QStringLiteral("kivo"));
    QLabel label(QStringLiteral("Kivo"));
    label.resize(1200, 800);
    label.show();
    return app.exec();
}
