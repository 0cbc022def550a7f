#pragma once

#include "core/bloc/state_holder.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sync_queue_ops.h"

#include <memory>

class AppDatabase;
class AppLocalizations;
class UserStores;

// Whether uploads wait or failed, following the upload queue's counts as they change, and how
// many changes the server refused for good (the dead letters).
struct SyncStatusState {
    enum class Kind { Idle, Pending, Failed };
    Kind kind = Kind::Idle;
    qint64 count = 0;   // at least 1 for Pending and Failed
    qint64 refused = 0; // changes the server refused for good, whatever the kind

    static SyncStatusState idle() { return {}; }
    static SyncStatusState pending(qint64 n) { return {Kind::Pending, n}; }
    static SyncStatusState failed(qint64 n) { return {Kind::Failed, n}; }
    // Failed rows win over pending ones.
    static SyncStatusState fromCounts(const SyncQueueCounts &counts, qint64 refused = 0);
    SyncStatusState withRefused(qint64 n) const
    {
        SyncStatusState s = *this;
        s.refused = n;
        return s;
    }
    bool operator==(const SyncStatusState &) const = default;

    // The status a sync indicator shows: "failed" when uploads failed or were refused; while
    // uploads wait, "pending" online and "offline" without a network; "synced" when nothing
    // waits and nothing was refused.
    QString indicatorStatus(bool online) const;
    // The sentence that goes with it, in the language of `l10n`.
    QString explanation(bool online, const AppLocalizations &l10n) const;
};

class SyncStatusCubit : public StateHolder<SyncStatusState> {
    Q_OBJECT
public:
    // Subscribes to the queue counts and the dead letters at once. With `stores`, the state
    // counts the rows and dead letters of the current store (a row naming no store counts as
    // its own; without a current store, those of the user's stores) and unsent() the rows of
    // every store of the user, read again when the list or the current store changes; without,
    // every store's.
    explicit SyncStatusCubit(AppDatabase &db, std::shared_ptr<UserStores> stores = {}, QObject *parent = nullptr);
    ~SyncStatusCubit() override;
    void close();

    // The user's queued changes not sent yet (waiting or failed), whichever of their stores.
    qint64 unsent() const { return m_unsent; }

private:
    void recount();

    std::shared_ptr<UserStores> m_stores;
    OpsWatch<SyncCountsByStore> m_subscription;
    qint64 m_unsent = 0;
};
