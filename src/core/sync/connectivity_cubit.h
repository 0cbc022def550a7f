#pragma once

#include "core/bloc/state_holder.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

// Whether the internet is taken to be reachable: the platform's reachability events,
// confirmed by a TCP connect to configured probe addresses. Initial state true.
class ConnectivityCubit : public StateHolder<bool> {
    Q_OBJECT
public:
    // What the platform reports about the current connections.
    enum class ConnectionKind { None, Some };
    using Probe = QPair<QString, quint16>;

    // `probes`: the addresses a TCP connect confirms the internet with (the application
    // gives its two configured probe hosts; see probesOnPort443).
    explicit ConnectivityCubit(QList<Probe> probes = {}, QObject *parent = nullptr);
    ~ConnectivityCubit() override;

    // Each host on TCP port 443.
    static QList<Probe> probesOnPort443(const QStringList &hosts);

    // Tests set the probes, the probe time-out, the re-check delay and the platform source.
    void setProbes(QList<Probe> probes) { m_probes = std::move(probes); }
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    void setPlatformSource(std::function<QList<ConnectionKind>()> source) { m_platform = std::move(source); }

    // Probes once and then follows the platform's reachability changes (with a platform
    // source set by a test, the test reports the changes itself).
    QCoro::Task<> init();
    // A connectivity change reported by the platform.
    QCoro::Task<> onConnectivityChanged(QList<ConnectionKind> kinds);
    QCoro::Task<bool> isReachable(QList<ConnectionKind> kinds);
    void close();
    bool isClosed() const { return m_closed; }
    bool retryPending() const { return m_retryTimer.isActive(); }

private:
    QList<ConnectionKind> currentKinds() const;
    void scheduleRetry();
    QCoro::Task<> recheck();

    QList<Probe> m_probes;
    std::chrono::milliseconds m_probeTimeout{8000};
    std::chrono::milliseconds m_retryDelay{15000};
    std::function<QList<ConnectionKind>()> m_platform;
    QTimer m_retryTimer;
    QMetaObject::Connection m_subscription;
    bool m_closed = false;
};
