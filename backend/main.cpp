/*
 * Runs the backend as a console program. It takes the port and the data file from the command
 * line, builds one server on that file, registers the routes and only then listens, so no request
 * can arrive before its route exists. The event loop then serves requests until the application
 * quits. The exit code is 2 for an unusable port, and 1 when listening fails or an exception is
 * caught.
 */
#include "backend_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for Kivo's REST service (127.0.0.1 only)."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("N"), QStringLiteral("8787"));
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The backend's SQLite file."),
                                  QStringLiteral("FILE"), QStringLiteral("kivo-backend.sqlite"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is checked before the cast to quint16, which would silently turn 65537 into port
    // 1.
    if (!ok || port > 65535) {
        QTextStream(stderr) << "kivo-backend: invalid port " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    try {
        BackendServer server(parser.value(dataOption));
        registerAllRoutes(server);
        if (server.listen(static_cast<quint16>(port)) == 0) {
            QTextStream(stderr) << "kivo-backend: cannot listen on 127.0.0.1:" << port << Qt::endl;
            return 1;
        }
        // With port 0 the number asked for is not the one in use, so the server's own is printed.
        QTextStream(stdout) << "kivo-backend listening on 127.0.0.1:" << server.port() << Qt::endl;
        return app.exec();
    } catch (const std::exception &e) {
        QTextStream(stderr) << "kivo-backend: " << e.what() << Qt::endl;
        return 1;
    }
}
