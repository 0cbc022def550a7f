#pragma once

#include "core/models/store_model.h"
#include "core/utils/currency.h"

#include <QObject>
#include <QString>
#include <optional>

// Who works, where, and in which currency: the values a feature asks of the signed-in
// session. App makes them from the sign-in and store state holders (which read the keyring);
// a feature reads them, never the keyring.
struct SessionValues {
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

    bool operator==(const SessionValues &) const = default;
};

// The one session of the window, read-only to features (they hold a `const Session`): the
// current store id, seller (id, name, phone and sign-in role) and employee ids, currency, role
// and permissions; changed() when any of them changes. Only app calls set().
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(SessionValues values = {}, QObject *parent = nullptr);

    const SessionValues &values() const { return m_values; }

    const std::optional<StoreModel> &store() const { return m_values.store; }
    // The current store's id; none without a current store.
    std::optional<QString> storeId() const;
    const std::optional<QString> &userId() const { return m_values.userId; }
    const std::optional<QString> &userName() const { return m_values.userName; }
    const std::optional<QString> &userPhone() const { return m_values.userPhone; }
    const std::optional<QString> &userRole() const { return m_values.userRole; }
    const std::optional<QString> &employeeId() const { return m_values.employeeId; }
    const std::optional<QString> &role() const { return m_values.role; }
    // The current store's currency; XAF without a current store.
    KivoCurrency currency() const;
    // Whether the member may use what the flag `key` guards in the current store (nothing
    // without a current store).
    bool hasPermission(const QString &key) const;

    // Takes the new values; changed() when they differ from the old ones.
    void set(SessionValues values);

signals:
    void changed();

private:
    SessionValues m_values;
};
