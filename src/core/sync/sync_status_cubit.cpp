/*
 * Turns the per-store counts of the upload queue and of the refused changes into one status. Each
 * change of the counts or of the user's stores leads to `recount()`, which starts again from the
 * latest counts, sets the unsent total and then emits a new state. The state itself picks the
 * indicator and the sentence to show.
 */
#include "core/sync/sync_status_cubit.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/user_stores.h"
#include "l10n/common_strings.h"

// With 2 failed, 5 pending and 1 refused, the state is Failed with a count of 2 and `refused` 1;
// the 5 pending do not appear in it.
SyncStatusState SyncStatusState::fromCounts(const SyncQueueCounts &counts, qint64 refused)
{
    SyncStatusState state = idle();
    if (counts.failedCount >= 1)
        state = failed(counts.failedCount);
    else if (counts.pendingCount >= 1)
        state = pending(counts.pendingCount);
    return state.withRefused(refused);
}

QString SyncStatusState::indicatorStatus(bool online) const
{
    switch (kind) {
    case Kind::Failed:
        return QStringLiteral("failed");
    case Kind::Pending:
        return online ? QStringLiteral("pending") : QStringLiteral("offline");
    case Kind::Idle:
        break;
    }
    // Refused changes decide the result only when nothing waits or failed.
    return refused > 0 ? QStringLiteral("failed") : QStringLiteral("synced");
}

QString SyncStatusState::explanation(bool online, const AppLocalizations &l10n) const
{
    const CommonStrings s(l10n);
    switch (kind) {
    case Kind::Failed:
        return s.uploadsFailed(count);
    case Kind::Pending:
        return online ? s.changesWaiting(count) : s.offlineChangesWaiting(count);
    case Kind::Idle:
        break;
    }
    return refused > 0 ? s.changesRefused(refused) : s.everythingUploaded();
}

SyncStatusCubit::SyncStatusCubit(AppDatabase &db, std::shared_ptr<UserStores> stores, QObject *parent)
    : StateHolder(SyncStatusState::idle(), parent), m_stores(std::move(stores)),
      m_subscription(db.syncQueue().watchSyncCountsByStore(this))
{
    m_subscription.onChange(this, [this](const SyncCountsByStore &) { recount(); });
    if (m_stores)
        m_stores->onChange(this, [this] { recount(); });
    recount();
}

SyncStatusCubit::~SyncStatusCubit()
{
    close();
}

void SyncStatusCubit::close()
{
    m_subscription.cancel();
}

void SyncStatusCubit::recount()
{
    // Until the watch has a value, the state and the unsent total stay as they are.
    if (!m_subscription.hasValue())
        return;
    const SyncCountsByStore counts = m_subscription.value();
    // Rows and letters naming no store are the current store's, as the uploads take them.
    std::optional<QSet<QString>> ids;
    QString current;
    if (m_stores) {
        // An unknown store list becomes an empty set, which matches no store; `ids` without a
        // value means no filter at all.
        ids = m_stores->storeIds().value_or(QSet<QString>());
        current = m_stores->currentStoreId().value_or(QString());
    }
    const auto theUsers = [&](const QString &store) {
        if (!ids)
            return true;
        const QString named = store.isEmpty() ? current : store;
        return !named.isEmpty() && ids->contains(named);
    };
    // What the status shows is the current store's, as the rejected items list it.
    const auto shown = [&](const QString &store) {
        // Once there is a current store, it alone decides, without a look at `ids`.
        if (!ids || current.isEmpty())
            return theUsers(store);
        return store.isEmpty() || store == current;
    };
    SyncQueueCounts queue;
    m_unsent = 0;
    for (auto it = counts.queue.cbegin(); it != counts.queue.cend(); ++it) {
        // Counted before the `shown` test, because the total also covers the user's other stores.
        // With current store A (2 pending, 1 failed) and store B (4 pending), `m_unsent` is 7
        // while the state is Failed with 1.
        if (theUsers(it.key()))
            m_unsent += it.value().pendingCount + it.value().failedCount;
        if (!shown(it.key()))
            continue;
        queue.pendingCount += it.value().pendingCount;
        queue.failedCount += it.value().failedCount;
    }
    qint64 refused = 0;
    for (auto it = counts.refused.cbegin(); it != counts.refused.cend(); ++it)
        if (shown(it.key()))
            refused += it.value();
    emitState(SyncStatusState::fromCounts(queue, refused));
}
