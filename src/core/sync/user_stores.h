#pragma once

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QObject;

// The signed-in user's stores as the application holds them (the Session's list and current
// store): they decide whose queued rows this device uploads, copies, counts and lists. Rows of
// other stores (another account's, after a sign-out) stay untouched. The application plugs its
// session in (userStoresOf); a store it adds counts at once.
class UserStores {
public:
    virtual ~UserStores() = default;
    // The ids of the user's stores; none while no list is known (nobody signed in, or the list
    // not read yet).
    virtual std::optional<QSet<QString>> storeIds() const = 0;
    // The current store's id; none when there is none.
    virtual std::optional<QString> currentStoreId() const = 0;
    // Runs `changed` on `context`'s thread, while `context` lives, whenever the list or the
    // current store changes.
    virtual QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) = 0;

    // Whether a queued row belongs to these stores: the store its payload names ("storeId"),
    // else `fallbackStoreId` (its local record's), else the current store.
    bool takesPayload(const QString &payloadJson, const QString &fallbackStoreId = {}) const;
    // Whether a queued row is the current store's: the store its payload names, else
    // `fallbackStoreId`, else (naming none) the current store. Without a current store, whether
    // it belongs to these stores (takesPayload).
    bool currentStoreTakesPayload(const QString &payloadJson, const QString &fallbackStoreId = {}) const;
    // The store a queued payload names ("storeId"), when it names one.
    static std::optional<QString> storeOfPayload(const QString &payloadJson);
};
