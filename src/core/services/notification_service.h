#pragma once

#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

// The push-message service (the application makes one for the process). The desktop has no
// push messaging: the service is never initialised, never delivers a foreground message and
// renewing its registration does nothing. Where messaging exists, foregroundMessage carries
// each message's data (texts by key) while the application is in the foreground.
class NotificationService : public QObject {
    Q_OBJECT
public:
    bool isInitialized() const { return m_initialized; }
    // Renews the push registration when initialised; otherwise nothing. Never fails.
    QCoro::Task<> refreshRegistrationOnResume();

signals:
    void foregroundMessage(const QVariantMap &data);

private:
    bool m_initialized = false;
};

// Local (on-device) notifications: only marks itself initialised, once.
class LocalNotificationService {
public:
    static QCoro::Task<> initialize();
    static bool isInitialized();
};
