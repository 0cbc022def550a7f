#pragma once

#include <QApplication>

// The application object. Event delivery runs inside the guarded zone: an exception that
// escapes an event handler is logged as uncaught and the event loop goes on.
class KivoApplication : public QApplication {
    Q_OBJECT
public:
    KivoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
