/*
 * Publishes a boolean state that says whether the internet can be reached. The platform's report
 * can settle the answer as false; otherwise a TCP connect to the configured probes decides. init()
 * makes the first check and subscribes to platform events, and a failed check after such an event
 * starts a timer that repeats the check until it succeeds. Checks suspend while they probe, so the
 * code after each one confirms that the object still exists and is open before it emits.
 */
#include "core/sync/connectivity_cubit.h"

#include "core/error/guarded.h"

#include <QNetworkInformation>
#include <QTcpSocket>
#include <QUrl>
#include <qcoro/qcoroabstractsocket.h>

ConnectivityCubit::ConnectivityCubit(QList<Probe> probes, QObject *parent)
    : StateHolder(true, parent), m_probes(std::move(probes))
{
    // Single-shot, so the delay is counted from the end of a failed check and slow probes do not
    // pile up.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { Guarded::startDetached(recheck()); });
}

ConnectivityCubit::~ConnectivityCubit()
{
    close();
}

QList<ConnectivityCubit::Probe> ConnectivityCubit::probesOnPort443(const QStringList &hosts)
{
    QList<Probe> probes;
    for (const QString &host : hosts)
        probes.append({host, quint16(443)});
    return probes;
}

QList<ConnectivityCubit::ConnectionKind> ConnectivityCubit::currentKinds() const
{
    if (m_platform)
        return m_platform();
    auto *info = QNetworkInformation::instance();
    if (info && info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectionKind::None};
    // Unknown or connected: let the probe decide.
    return {ConnectionKind::Some};
}

QCoro::Task<bool> ConnectivityCubit::isReachable(QList<ConnectionKind> kinds)
{
    const bool anyNetwork =
        std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind k) { return k != ConnectionKind::None; });
    // An empty list counts as no network, just like {None}; {None, Some} goes on to the probes.
    if (!anyNetwork)
        co_return false;
    // Copied before the first suspension, since setProbes() may replace the list while a connect
    // is awaited.
    const QList<Probe> probes = m_probes;
    const auto timeout = m_probeTimeout;
    // Probes are tried in turn and the first success ends the loop. Two dead hosts at 8000 ms each
    // can take 16 s; without probes the answer is false.
    for (const Probe &probe : probes) {
        QTcpSocket socket;
        socket.connectToHost(probe.first, probe.second);
        const bool connected = co_await qCoro(socket).waitForConnected(timeout);
        if (connected) {
            socket.abort();
            co_return true;
        }
        socket.abort();
    }
    co_return false;
}

QCoro::Task<> ConnectivityCubit::init()
{
    QPointer<ConnectivityCubit> self = this;
    if (!m_platform && !QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const bool reachable = co_await isReachable(currentKinds());
    if (!self || m_closed)
        co_return;
    emitState(reachable);
    if (m_platform)
        co_return;
    if (auto *info = QNetworkInformation::instance()) {
        m_subscription = connect(info, &QNetworkInformation::reachabilityChanged, this,
                                 [this] { Guarded::startDetached(onConnectivityChanged(currentKinds())); });
    }
}

QCoro::Task<> ConnectivityCubit::onConnectivityChanged(QList<ConnectionKind> kinds)
{
    if (m_closed)
        co_return;
    // This check replaces the pending one and decides itself whether another is needed.
    m_retryTimer.stop();
    QPointer<ConnectivityCubit> self = this;
    const bool reachable = co_await isReachable(kinds);
    if (!self || m_closed)
        co_return;
    emitState(reachable);
    if (!reachable)
        scheduleRetry();
}

void ConnectivityCubit::scheduleRetry()
{
    if (m_closed)
        return;
    // Starting an active timer restarts it, so overlapping failed checks leave one re-check
    // pending.
    m_retryTimer.start(m_retryDelay);
}

QCoro::Task<> ConnectivityCubit::recheck()
{
    QPointer<ConnectivityCubit> self = this;
    const bool reachable = co_await isReachable(currentKinds());
    if (!self || m_closed)
        co_return;
    emitState(reachable);
    if (!reachable)
        scheduleRetry();
}

void ConnectivityCubit::close()
{
    // Checks still waiting on a probe see this flag when they resume and emit nothing. A second
    // call, such as the destructor's after an explicit close, does no harm.
    m_closed = true;
    m_retryTimer.stop();
    if (m_subscription)
        disconnect(m_subscription);
}
