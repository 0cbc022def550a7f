#include "core/sync/sync_status_cubit.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_queue_ops.h"
#include "l10n/common_strings.h"

SyncStatusState SyncStatusState::fromCounts(const SyncQueueCounts &counts)
{
    if (counts.failedCount >= 1)
        return failed(counts.failedCount);
    if (counts.pendingCount >= 1)
        return pending(counts.pendingCount);
    return idle();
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
    return QStringLiteral("synced");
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
    return s.everythingUploaded();
}

SyncStatusCubit::SyncStatusCubit(AppDatabase &db, QObject *parent)
    : StateHolder(SyncStatusState::idle(), parent), m_subscription(db.syncQueue().watchSyncCounts(this))
{
    m_subscription.onChange(this,
                            [this](const SyncQueueCounts &counts) { emitState(SyncStatusState::fromCounts(counts)); });
    if (m_subscription.hasValue())
        emitState(SyncStatusState::fromCounts(m_subscription.value()));
}

SyncStatusCubit::~SyncStatusCubit()
{
    close();
}

void SyncStatusCubit::close()
{
    m_subscription.cancel();
}
