#include "core/sync/sync_status_cubit.h"

#include "core/storage/database/app_database.h"

SyncStatusState SyncStatusState::fromCounts(const SyncQueueCounts &counts)
{
    if (counts.failedCount >= 1)
        return failed(counts.failedCount);
    if (counts.pendingCount >= 1)
        return pending(counts.pendingCount);
    return idle();
}

SyncStatusCubit::SyncStatusCubit(AppDatabase &db, QObject *parent)
    : StateHolder(SyncStatusState::idle(), parent), m_subscription(db.watchSyncCounts(this))
{
    m_subscription.onChange(this, [this](const SyncQueueCounts &counts) { emitState(SyncStatusState::fromCounts(counts)); });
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
