#include <QCoreApplication>
#include <QTcpServer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 8787))
        return 1;
    QTextStream(stdout) << "kivo-backend listening on 127.0.0.1:" << server.serverPort() << Qt::endl;
    return app.exec();
}
