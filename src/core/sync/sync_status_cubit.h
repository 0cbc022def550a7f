#pragma once

#include "core/bloc/state_holder.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sync_queue_ops.h"

class AppDatabase;
class AppLocalizations;

// Whether uploads wait or failed, following the upload queue's counts as they change.
struct SyncStatusState {
    enum class Kind { Idle, Pending, Failed };
    Kind kind = Kind::Idle;
    qint64 count = 0; // at least 1 for Pending and Failed

    static SyncStatusState idle() { return {}; }
    static SyncStatusState pending(qint64 n) { return {Kind::Pending, n}; }
    static SyncStatusState failed(qint64 n) { return {Kind::Failed, n}; }
    // Failed rows win over pending ones.
    static SyncStatusState fromCounts(const SyncQueueCounts &counts);
    bool operator==(const SyncStatusState &) const = default;

    // The status a sync indicator shows: "failed" when uploads failed; while uploads wait,
    // "pending" online and "offline" without a network; "synced" when nothing waits.
    QString indicatorStatus(bool online) const;
    // The sentence that goes with it, in the language of `l10n`.
    QString explanation(bool online, const AppLocalizations &l10n) const;
};

class SyncStatusCubit : public StateHolder<SyncStatusState> {
    Q_OBJECT
public:
    // Subscribes to the queue counts at once.
    explicit SyncStatusCubit(AppDatabase &db, QObject *parent = nullptr);
    ~SyncStatusCubit() override;
    void close();

private:
    OpsWatch<SyncQueueCounts> m_subscription;
};
