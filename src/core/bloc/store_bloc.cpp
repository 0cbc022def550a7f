/*
 * Keeps the user's store list and current store, and carries local edits over lists that arrive
 * late. Events enter through add(), which hands each to a coroutine that computes a new state,
 * saves it to the boxes and the keyring, and emits it. Since handlers overlap at their co_awaits,
 * a list read earlier is corrected before it is emitted: withPendingEdits lays queued database
 * edits over it, then withLaterEdits restores what was edited in memory since a noted count.
 * Storage failures are logged and do not stop the handler's change of state, except that a failure
 * while refreshing from the server leaves the state as it was.
 */
#include "core/bloc/store_bloc.h"

#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/hive_cache.h"
#include "core/storage/hive_store_cache.h"
#include "core/storage/secure_storage_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kStoreSettings = u"store_settings"_s;

// A missing or non-string value gives an empty string, which callers treat as no remembered store.
// Box errors pass through to the caller's try block.
QString settingsLastActiveStoreId()
{
    const QJsonValue v = BoxStore::open(CacheKeys::settingsBox).get(CacheKeys::lastActiveStoreId);
    return v.isString() ? v.toString() : QString();
}

void saveSettingsLastActiveStoreId(const QString &id)
{
    BoxStore::open(CacheKeys::settingsBox).put(CacheKeys::lastActiveStoreId, id);
}

// Returns a copy, so the result stays valid when the list or the state it came from is replaced.
std::optional<StoreModel> findStore(const QList<StoreModel> &stores, const QString &id)
{
    for (const StoreModel &s : stores) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

// Replaces the fields of every store with the id; the current store follows when it has it.
template <class Change> StoreLoaded changed(const StoreLoaded &loaded, const QString &storeId, Change change)
{
    StoreLoaded next = loaded;
    for (StoreModel &s : next.stores) {
        if (s.id == storeId)
            s = change(s);
    }
    // The current store is a separate copy of its list entry, so it needs the same change or the
    // two would disagree.
    if (next.currentStore && next.currentStore->id == storeId)
        next.currentStore = change(*next.currentStore);
    return next;
}

// The state with the store's fields replaced, whether a list is loaded or a switch is being
// saved; none before a list.
template <class Change> std::optional<StoreState> edited(const StoreState &state, const QString &storeId, Change change)
{
    // An id that is not in the list still gives a state, equal to the old one; nullopt means only
    // that there is no list to edit.
    if (const auto *loaded = state.as<StoreLoaded>())
        return StoreState(changed(*loaded, storeId, change));
    if (const auto *switching = state.as<StoreSwitching>()) {
        StoreSwitching next = *switching;
        for (StoreModel &s : next.stores) {
            if (s.id == storeId)
                s = change(s);
        }
        // During a switch the store being left is held as its own copy outside the list, and has
        // to follow the edit too.
        if (next.previousStore.id == storeId)
            next.previousStore = change(next.previousStore);
        return StoreState(next);
    }
    return std::nullopt;
}

void logFailure(const char *what, const std::exception &e)
{
    qInfo().noquote() << "[StoreBloc]" << what << "failed:" << e.what();
}

} // namespace

namespace StoreSettingsQueue {

QHash<QString, PendingEdit> pending(AppDatabase &db)
{
    QHash<QString, PendingEdit> out;
    const QMap<QString, QVariantMap> edits = db.deadLetters().pendingStoreSettings();
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        PendingEdit edit;
        const QVariant currency = it->value(u"currency"_s);
        const QVariant businessType = it->value(u"businessType"_s);
        // A missing, non-string or empty value leaves the field unset, so a row that queues only a
        // currency says nothing about the business type.
        if (currency.typeId() == QMetaType::QString && !currency.toString().isEmpty())
            edit.currency = currency.toString();
        if (businessType.typeId() == QMetaType::QString && !businessType.toString().isEmpty())
            edit.businessType = businessType.toString();
        out.insert(it.key(), edit);
    }
    return out;
}

void enqueueCurrency(AppDatabase &db, const QString &storeId, const QString &currency)
{
    // The store's one settings row: a row already queued for the store takes the new payload
    // and is pending again, keeping its attempts and its place.
    QJsonObject payload;
    payload.insert(u"storeId"_s, storeId);
    payload.insert(u"currency"_s, currency);
    // For store "s1" and currency "EUR" the payload is {"currency":"EUR","storeId":"s1"}, as
    // QJsonObject writes its keys in sorted order. The store id is also the entity id, which ties
    // the row to its store.
    enqueueChange(db, {kStoreSettings, u"update"_s, storeId,
                       QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)),
                       QueueRowKey::entityInPlace});
}

} // namespace StoreSettingsQueue

namespace SessionStoreFilter {

bool allowsPayload(const QString &payloadJson, const QString &fallbackStoreId, const QSet<QString> &sessionStoreIds)
{
    // Text that is not a JSON object parses to an empty object, so such a row is judged by the
    // fallback store.
    const QJsonObject payload = QJsonDocument::fromJson(payloadJson.toUtf8()).object();
    const QJsonValue named = payload.value(u"storeId"_s);
    // The fallback counts only when the payload names no store. With session stores {s1}, a
    // payload naming " s1 " is allowed after trimming, while one naming "s2" is refused even if
    // the fallback is "s1". Blank in both places is refused.
    const QString storeId = named.isString() && !named.toString().trimmed().isEmpty() ? named.toString().trimmed()
                                                                                      : fallbackStoreId.trimmed();
    return !storeId.isEmpty() && sessionStoreIds.contains(storeId);
}

} // namespace SessionStoreFilter

StoreBloc::StoreBloc(std::shared_ptr<StoreListSource> repository, std::shared_ptr<SecureStorageService> storage,
                     DatabaseSource database, QObject *parent)
    : StateHolder(StoreInitial{}, parent), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_database(std::move(database))
{
}

QCoro::Task<> StoreBloc::add(StoreEvent event)
{
    // The handlers take their event by value, so it moves into the coroutine's own frame and
    // outlives this call. The final else takes every event type not named above it, so a new event
    // needs its own branch or it will load from the cache.
    return std::visit(
        [this](auto &&e) -> QCoro::Task<> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LoadStores>)
                return onLoadStores(std::move(e));
            else if constexpr (std::is_same_v<E, FetchStores>)
                return onFetchStores();
            else if constexpr (std::is_same_v<E, SwitchStore>)
                return onSwitchStore(std::move(e));
            else if constexpr (std::is_same_v<E, AddStore>)
                return onAddStore(std::move(e));
            else if constexpr (std::is_same_v<E, UpdateStoreBusinessType>)
                return onUpdateBusinessType(std::move(e));
            else if constexpr (std::is_same_v<E, UpdateStoreCurrency>)
                return onUpdateCurrency(std::move(e));
            else if constexpr (std::is_same_v<E, UpdateStoreAddress>)
                return onUpdateAddress(std::move(e));
            else
                return onLoadStoresFromCache();
        },
        std::move(event));
}

void StoreBloc::reset()
{
    // The edit count and the per-store marks are kept, so a count noted before the reset can still
    // be compared with later ones.
    emitState(StoreInitial{});
}

QSet<QString> StoreBloc::storeIds() const
{
    QSet<QString> ids;
    for (const StoreModel &s : state().stores())
        ids.insert(s.id);
    return ids;
}

QMetaObject::Connection StoreBloc::onChange(QObject *context, std::function<void()> changed)
{
    return connect(this, &StateHolderBase::stateChanged, context, std::move(changed));
}

std::shared_ptr<AppDatabase> StoreBloc::database()
{
    try {
        // An unset source and a failure to open both end as a null pointer, so callers have one
        // case to check and go on without the queue.
        return m_database ? m_database() : nullptr;
    } catch (const std::exception &e) {
        logFailure("opening the database", e);
        return nullptr;
    }
}

QList<StoreModel> StoreBloc::withPendingEdits(QList<StoreModel> stores)
{
    // A queue that cannot be read must not block the store list: on an exception the stores are
    // returned with whatever edits were laid over them so far.
    try {
        auto db = database();
        if (!db)
            return stores;
        const auto edits = StoreSettingsQueue::pending(*db);
        if (edits.isEmpty())
            return stores;
        for (StoreModel &s : stores) {
            const auto it = edits.constFind(s.id);
            if (it == edits.constEnd())
                continue;
            s = s.copyWith({.businessType = it->businessType, .currency = it->currency});
        }
    } catch (const std::exception &e) {
        logFailure("reading queued store edits", e);
    }
    return stores;
}

QList<StoreModel> StoreBloc::withLaterEdits(QList<StoreModel> stores, std::optional<quint64> askedAtEdit) const
{
    // Without a noted count there is nothing to compare with, and an equal count means no edit was
    // made since; both return the list as given.
    if (!askedAtEdit || *askedAtEdit >= m_settingsEdits)
        return stores;
    for (StoreModel &s : stores) {
        // Example: the list was asked for at count 3, store A was last edited at 5 and store B at
        // 2. A takes its settings from the present state, B keeps those of the list. A store never
        // edited reads as 0 and is skipped.
        if (m_editedAt.value(s.id, 0) <= *askedAtEdit)
            continue;
        const auto now = findStore(state().stores(), s.id);
        if (!now)
            continue;
        // Only these three fields are restored; a name or any other field still comes from the
        // incoming list.
        s.currency = now->currency;
        s.businessType = now->businessType;
        s.address = now->address;
    }
    return stores;
}

void StoreBloc::noteSettingsEdit(const QString &storeId)
{
    // The count rises before it is stored, so the first edit is marked 1 and 0 stays free to mean
    // never edited.
    m_editedAt.insert(storeId, ++m_settingsEdits);
}

QCoro::Task<> StoreBloc::writeCurrentStoreId(QString storeId)
{
    // Failures end here, so a handler awaiting this goes on to emit its state even when the
    // keyring refuses the write. The id is taken by value because it must survive the suspension.
    try {
        co_await m_storage->write(SecureStorageService::currentStoreIdKey, storeId);
    } catch (const std::exception &e) {
        logFailure("storing the current store", e);
    }
}

QCoro::Task<> StoreBloc::onLoadStores(LoadStores e)
{
    // The order matters: queued edits come from the database, and edits made in memory since the
    // list was asked for are laid on last, so the newest value wins.
    QList<StoreModel> stores = withLaterEdits(withPendingEdits(std::move(e.stores)), e.askedAtEdit);
    if (stores.isEmpty()) {
        emitState(StoreLoaded{{}, std::nullopt});
        co_return;
    }
    QString remembered;
    try {
        remembered = settingsLastActiveStoreId();
    } catch (const std::exception &ex) {
        logFailure("reading the last active store", ex);
    }
    // A remembered store that has left the list gives way to the first one: with "b" remembered
    // and stores a and c, a becomes current and is remembered instead.
    std::optional<StoreModel> current = remembered.isEmpty() ? std::nullopt : findStore(stores, remembered);
    if (!current) {
        current = stores.first();
        try {
            saveSettingsLastActiveStoreId(current->id);
        } catch (const std::exception &ex) {
            logFailure("saving the last active store", ex);
        }
    }
    QPointer<StoreBloc> self = this;
    const quint64 editsBefore = m_settingsEdits;
    co_await writeCurrentStoreId(current->id);
    if (!self)
        co_return;
    // A store edited while the keyring was written keeps that edit.
    stores = withLaterEdits(std::move(stores), editsBefore);
    // The current store is looked up again by id, because `current` was copied before the later
    // edits were merged in.
    emitState(StoreLoaded{stores, findStore(stores, current->id)});
}

QCoro::Task<> StoreBloc::onFetchStores()
{
    QPointer<StoreBloc> self = this;
    // Noted before the request goes out, so an edit made while the reply is under way counts as
    // later and is not undone by it.
    const quint64 asked = m_settingsEdits;
    auto result = co_await m_repository->getMyStores();
    if (!self)
        co_return;
    if (!result) {
        // A loaded list is worth more than an error, so a failed refresh leaves it on display. In
        // the same way, an empty reply below does not replace a loaded list, but does end the
        // other states with an empty one.
        if (!state().is<StoreLoaded>())
            emitState(StoreError{result.error()});
        co_return;
    }
    if (!result->isEmpty() || !state().is<StoreLoaded>()) {
        auto load = onLoadStores(LoadStores{*result, asked}); // not inside the co_await (g++ 12)
        co_await std::move(load);
    }
}

QCoro::Task<> StoreBloc::onSwitchStore(SwitchStore e)
{
    const auto *loaded = state().as<StoreLoaded>();
    if (!loaded)
        co_return;
    const auto target = findStore(loaded->stores, e.storeId);
    if (!target)
        co_return;
    // Copied before emitState replaces the state that `loaded` was read from; `loaded` must not be
    // used after that.
    const QList<StoreModel> stores = loaded->stores;
    if (loaded->currentStore)
        emitState(StoreSwitching{stores, *loaded->currentStore, e.storeId});
    try {
        saveSettingsLastActiveStoreId(e.storeId);
        HiveStoreCache::saveLastActiveStoreId(e.storeId);
    } catch (const std::exception &ex) {
        logFailure("saving the chosen store", ex);
    }
    QPointer<StoreBloc> self = this;
    const quint64 editsBefore = m_settingsEdits;
    co_await writeCurrentStoreId(e.storeId);
    if (!self)
        co_return;
    // Edits can arrive while StoreSwitching is shown. They were applied to that state, not to the
    // copy taken above, and are brought over here.
    const QList<StoreModel> now = withLaterEdits(stores, editsBefore);
    emitState(StoreLoaded{now, findStore(now, e.storeId)});
}

QCoro::Task<> StoreBloc::onAddStore(AddStore e)
{
    const auto *loaded = state().as<StoreLoaded>();
    if (!loaded)
        co_return;
    QList<StoreModel> stores = loaded->stores;
    stores.append(e.store);
    try {
        saveSettingsLastActiveStoreId(e.store.id);
        HiveStoreCache::saveStores(stores);
        HiveStoreCache::saveLastActiveStoreId(e.store.id);
    } catch (const std::exception &ex) {
        logFailure("saving the new store", ex);
    }
    QPointer<StoreBloc> self = this;
    const quint64 editsBefore = m_settingsEdits;
    co_await writeCurrentStoreId(e.store.id);
    if (!self)
        co_return;
    // The state still holds the list without the new store, so edits to the older stores are
    // merged in while the new one passes through unchanged.
    stores = withLaterEdits(std::move(stores), editsBefore);
    emitState(StoreLoaded{stores, findStore(stores, e.store.id)});
}

QCoro::Task<> StoreBloc::onUpdateAddress(UpdateStoreAddress e)
{
    // No address, or an empty one, clears it.
    const bool cleared = !e.address || e.address->trimmed().isEmpty();
    const std::optional<StoreState> next = edited(state(), e.storeId, [&](const StoreModel &s) {
        StoreModel updated = s;
        updated.address = cleared ? std::nullopt : e.address;
        return updated;
    });
    if (!next)
        co_return;
    // Counted only once there is a list to edit; the mark is what lets withLaterEdits protect this
    // address, which withPendingEdits does not cover.
    noteSettingsEdit(e.storeId);
    emitState(*next);
    try {
        HiveStoreCache::saveStores(next->stores());
    } catch (const std::exception &ex) {
        logFailure("caching the stores", ex);
    }
    co_return;
}

QCoro::Task<> StoreBloc::onUpdateBusinessType(UpdateStoreBusinessType e)
{
    const std::optional<StoreState> next =
        edited(state(), e.storeId, [&](const StoreModel &s) { return s.copyWith({.businessType = e.businessType}); });
    if (!next)
        co_return;
    noteSettingsEdit(e.storeId);
    try {
        HiveStoreCache::saveStores(next->stores());
    } catch (const std::exception &ex) {
        logFailure("caching the stores", ex);
    }
    emitState(*next);
    co_return;
}

QCoro::Task<> StoreBloc::onUpdateCurrency(UpdateStoreCurrency e)
{
    const std::optional<StoreState> next =
        edited(state(), e.storeId, [&](const StoreModel &s) { return s.copyWith({.currency = e.currency}); });
    if (!next)
        co_return;
    noteSettingsEdit(e.storeId);
    emitState(*next);
    try {
        HiveStoreCache::saveStores(next->stores());
    } catch (const std::exception &ex) {
        logFailure("caching the stores", ex);
    }
    // A try block of its own, so a failed cache write above does not keep the change from being
    // queued. While the row is queued, withPendingEdits lays the currency over lists loaded later.
    try {
        if (auto db = database())
            StoreSettingsQueue::enqueueCurrency(*db, e.storeId, e.currency);
    } catch (const std::exception &ex) {
        logFailure("queueing the currency change", ex);
    }
    co_return;
}

QCoro::Task<> StoreBloc::onLoadStoresFromCache()
{
    QPointer<StoreBloc> self = this;
    // Declared outside the try block because the refresh further down falls back on it when the
    // state has no current store.
    std::optional<QString> lastActive;
    try {
        const QList<StoreModel> cached = withPendingEdits(HiveStoreCache::getStores());
        lastActive = HiveStoreCache::getLastActiveStoreId();
        if (!cached.isEmpty()) {
            std::optional<StoreModel> current = lastActive ? findStore(cached, *lastActive) : std::nullopt;
            if (!current)
                current = cached.first();
            const quint64 editsBefore = m_settingsEdits;
            co_await writeCurrentStoreId(current->id);
            if (!self)
                co_return;
            const QList<StoreModel> now = withLaterEdits(cached, editsBefore);
            emitState(StoreLoaded{now, findStore(now, current->id)});
        }
    } catch (const std::exception &ex) {
        logFailure("reading the cached stores", ex);
    }

    // Noted after the cached list is shown and before the request, so edits made to that list
    // while waiting survive the server's reply.
    const quint64 asked = m_settingsEdits;
    auto result = co_await m_repository->getMyStores();
    // On a failure or an empty reply, whatever the cache put on display stays.
    if (!self || !result || result->isEmpty())
        co_return;
    try {
        // The server's list, with the edits it has not had yet laid over it.
        const QList<StoreModel> server = withLaterEdits(withPendingEdits(*result), asked);
        HiveStoreCache::saveStores(server);
        QString keep;
        // The store current now comes first, since the user may have switched while the request
        // ran; the cached id is used only when there is none. If neither is in the server's list,
        // its first store is taken.
        if (const auto current = state().currentStore())
            keep = current->id;
        else if (lastActive)
            keep = *lastActive;
        std::optional<StoreModel> current = keep.isEmpty() ? std::nullopt : findStore(server, keep);
        if (!current)
            current = server.first();
        HiveStoreCache::saveLastActiveStoreId(current->id);
        co_await writeCurrentStoreId(current->id);
        if (!self)
            co_return;
        // Merged a second time to catch edits made during the keyring write. Comparing with
        // `asked` again is harmless: stores edited since then simply take their present settings
        // once more.
        const QList<StoreModel> now = withLaterEdits(server, asked);
        emitState(StoreLoaded{now, findStore(now, current->id)});
    } catch (const std::exception &ex) {
        logFailure("refreshing the stores", ex);
    }
}
