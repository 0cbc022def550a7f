#pragma once

#include "core/models/store_model.h"
#include "core/utils/currency.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class ApiClient;
class UserStores;

// Who works, where, and in which currency: the values a feature asks of the signed-in
// session. App makes them from the sign-in and store state holders (the store holder keeps
// the current store's id in the keyring, the one who-or-where key read below app); a feature,
// the sync worker, the REST client and the stock ledger read them, never the keyring.
struct SessionValues {
    // The member's stores with their permission flags; none while no list is known (nobody
    // signed in, or the list not read yet).
    std::optional<QList<StoreModel>> stores;
    // The current store.
    std::optional<StoreModel> store;
    // The signed-in member (the seller a sale names).
    std::optional<QString> userId;
    // The signed-in member's name as the sign-in gave it ("fullName"); none when it gave none.
    std::optional<QString> userName;
    // The signed-in member's phone as the sign-in gave it ("phone"); none when it gave none.
    std::optional<QString> userPhone;
    // The role the sign-in gave the member ("role"), whatever their role in the current store;
    // none when it gave none. Permissions and screens go by `role`.
    std::optional<QString> userRole;
    // The member's id when a salesperson is signed in (the employee a credit, a repayment or a
    // change note names); none for the owner or an admin.
    std::optional<QString> employeeId;
    // The member's role in the current store, else the role the sign-in gave.
    std::optional<QString> role;
    // Whether the sign-in holder has settled who is signed in (false while a sign-in stored on
    // this computer is still being read back at start).
    bool memberKnown = false;

    bool operator==(const SessionValues &) const = default;
};

// The signed-in member as the sign-in gave it (the part of the session the sign-in holder feeds).
struct SessionMember {
    std::optional<QString> userId;
    std::optional<QString> userName;
    std::optional<QString> userPhone;
    std::optional<QString> userRole;
    std::optional<QString> employeeId;
    // False while the sign-in holder is still reading back a stored sign-in.
    bool known = true;
    bool operator==(const SessionMember &) const = default;
};

// The one session of the application, read-only below app (they hold a `const Session`): the
// store list with its permission flags, the current store, seller (id, name, phone and sign-in
// role) and employee ids, currency, role and permissions; changed() when any of them changes.
// Only app feeds it (setStores from the store holder, setMember from the sign-in holder).
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(SessionValues values = {}, QObject *parent = nullptr);

    const SessionValues &values() const { return m_values; }

    const std::optional<StoreModel> &store() const { return m_values.store; }
    // The member's stores; none while no list is known.
    const std::optional<QList<StoreModel>> &stores() const { return m_values.stores; }
    // The ids of the member's stores (trimmed, none empty); none while no list is known.
    std::optional<QSet<QString>> storeIds() const;
    // The current store's id; none without a current store.
    std::optional<QString> storeId() const;
    const std::optional<QString> &userId() const { return m_values.userId; }
    const std::optional<QString> &userName() const { return m_values.userName; }
    const std::optional<QString> &userPhone() const { return m_values.userPhone; }
    const std::optional<QString> &userRole() const { return m_values.userRole; }
    const std::optional<QString> &employeeId() const { return m_values.employeeId; }
    const std::optional<QString> &role() const { return m_values.role; }
    // Whether the member part is settled: who is signed in (maybe nobody) is known.
    bool memberKnown() const { return m_values.memberKnown; }
    // The current store's currency; XAF without a current store.
    KivoCurrency currency() const;
    // Whether the member may use what the flag `key` guards in the current store (nothing
    // without a current store).
    bool hasPermission(const QString &key) const;

    // Takes the new values; changed() when they differ from the old ones.
    void set(SessionValues values);
    // The store part: the list (none: not known) and the current store; the member stays. The
    // role becomes the current store's own, else the sign-in's.
    void setStores(std::optional<QList<StoreModel>> stores, std::optional<StoreModel> current);
    // The member part; the stores stay.
    void setMember(SessionMember member);

signals:
    void changed();

private:
    SessionValues m_values;
};

// The session's stores as the sync worker and the upload counts read them: the list, the
// current store and a change of either.
std::shared_ptr<UserStores> userStoresOf(std::shared_ptr<const Session> session);
// Makes the REST client name `session`'s current store in "X-Store-Id".
void provideCurrentStoreTo(ApiClient &api, std::shared_ptr<const Session> session);

// The current store of `session`; none without a session or without a current store.
std::optional<StoreModel> sessionStore(const std::shared_ptr<const Session> &session);
// The currency of `store`, or the current store's currency when there is none.
KivoCurrency currencyOfStore(const std::optional<StoreModel> &store);
