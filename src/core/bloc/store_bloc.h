#pragma once

#include "core/bloc/state_holder.h"
#include "core/bloc/store_list_source.h"
#include "core/bloc/store_state.h"
#include "core/session/store_actions.h"
#include "core/utils/currency.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;
class SecureStorageService;

// Store-setting edits still waiting in the upload queue (entity type "store_settings").
namespace StoreSettingsQueue {
struct PendingEdit {
    std::optional<QString> currency;
    std::optional<QString> businessType;
    bool operator==(const PendingEdit &) const = default;
};
// Store id -> the edit, from every queued "store_settings" row whatever its status.
QHash<QString, PendingEdit> pending(AppDatabase &db);
// Queues ("store_settings_<id>", "store_settings", "update", <id>, {"storeId", "currency"});
// a row already queued for the store keeps its status and attempts and takes the new
// payload, so a store has at most one queued settings row.
void enqueueCurrency(AppDatabase &db, const QString &storeId, const QString &currency);
} // namespace StoreSettingsQueue

// Which queued rows belong to the signed-in user: a row whose payload names a store in the
// user's store list (or, naming none, whose fallback store is in it). Rows of stores the
// user cannot see (another account's, after a sign-out) must stay untouched.
namespace SessionStoreFilter {
bool allowsPayload(const QString &payloadJson, const QString &fallbackStoreId, const QSet<QString> &sessionStoreIds);
}

// The user's store list and the current store: the store part of the application's Session,
// which app keeps equal to it (followStoreHolder). Only app holds it; features read the
// Session and act on stores through the StoreActions app gives them. It keeps the current
// store's id in the keyring ("current_store_id") to find it again at the next start.
//
// Events are handled as they arrive, without waiting for earlier handlers; each handler
// reads the state when it starts. add() returns the handler's task: callers may drop it
// (the handler runs on and logs its own failures) or await it.
class StoreBloc : public StateHolder<StoreState>, public StoreActions {
    Q_OBJECT
public:
    using DatabaseSource = std::function<std::shared_ptr<AppDatabase>()>;

    // `stores`: where the store list is fetched from.
    StoreBloc(std::shared_ptr<StoreListSource> stores, std::shared_ptr<SecureStorageService> storage,
              DatabaseSource database = {}, QObject *parent = nullptr);

    QCoro::Task<> add(StoreEvent event) override;

    // Back to StoreInitial (sign-out: the next account must not see this list).
    void reset() override;
    bool isSwitching() const override { return state().is<StoreSwitching>(); }
    QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) override;

    // Ids of the stores in the current list.
    QSet<QString> storeIds() const;

    // How many store-settings edits (currency, business type, address) were made here so far.
    // Whoever asks the server for the store list notes it first and hands it over with the
    // list (LoadStores::askedAtEdit), so that a reply made before an edit cannot undo it.
    quint64 settingsEdits() const override { return m_settingsEdits; }

private:
    QCoro::Task<> onLoadStores(LoadStores e);
    QCoro::Task<> onFetchStores();
    QCoro::Task<> onSwitchStore(SwitchStore e);
    QCoro::Task<> onAddStore(AddStore e);
    QCoro::Task<> onUpdateBusinessType(UpdateStoreBusinessType e);
    QCoro::Task<> onUpdateCurrency(UpdateStoreCurrency e);
    QCoro::Task<> onUpdateAddress(UpdateStoreAddress e);
    QCoro::Task<> onLoadStoresFromCache();

    QList<StoreModel> withPendingEdits(QList<StoreModel> stores);
    // The stores whose settings were edited after `askedAtEdit` keep those settings as they are
    // now.
    QList<StoreModel> withLaterEdits(QList<StoreModel> stores, std::optional<quint64> askedAtEdit) const;
    void noteSettingsEdit(const QString &storeId);
    QCoro::Task<> writeCurrentStoreId(QString storeId);
    std::shared_ptr<AppDatabase> database();

    std::shared_ptr<StoreListSource> m_repository;
    std::shared_ptr<SecureStorageService> m_storage;
    DatabaseSource m_database;
    quint64 m_settingsEdits = 0;
    QHash<QString, quint64> m_editedAt; // store id -> the count of its last edit
};
