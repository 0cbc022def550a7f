#pragma once

#include <QObject>

// Fires `fired` on the next turn of the event loop after `fireSoon`: lets a coroutine that
// waits for a sheet or a dialog resume after the close has finished, never inside it.
class NextTurnRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void fireSoon();

signals:
    void fired();
};
