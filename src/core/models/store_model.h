#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One shop as the backend shows it to the signed-in user: the shop's details, the user's
// role in it and the permission flags the owner granted (in `employeeSettings`).
// Built from server JSON, from the securely stored "stores_data" list and from the
// cached "cached_stores" list; `toJson` and `fromJson` round-trip every field.
//
// An immutable value: change it with copyWith. Equality compares every field (so state
// holders holding stores can compare states); code that asks whether the current store
// changed compares `id`s.
struct StoreModel {
    QString id;
    std::optional<QString> ownerId;
    std::optional<QString> ownerPhone;
    QString name;
    QString category = QStringLiteral("general");
    QString city;
    std::optional<QString> address;
    // An empty text means no logo.
    std::optional<QString> logoUrl;
    QString currency = QStringLiteral("XAF");
    // The code staff enter to join the shop.
    std::optional<QString> inviteCode;
    // "owner", "admin" or "salesperson".
    std::optional<QString> role;
    QString accessStatus = QStringLiteral("active");
    std::optional<qint64> pendingSyncCount;
    std::optional<QDateTime> lastActiveAt;
    std::optional<QDateTime> createdAt;
    // The user's settings in this shop; holds the boolean permission flags.
    std::optional<QJsonObject> employeeSettings;
    // "retail", "service" or "hybrid".
    QString businessType = QStringLiteral("retail");

    bool operator==(const StoreModel &) const = default;

    // Reads camelCase keys only; absent or null values take the defaults above.
    // Throws JsonTypeError when "id" or "name" is not a text, or any present value has
    // the wrong type (a fractional "pendingSyncCount", a number under "lastActiveAt" ...).
    // Date texts that do not parse become unset.
    static StoreModel fromJson(const QJsonObject &json);
    // Every key; "address" only when set, the other unset optionals as null.
    QJsonObject toJson() const;

    struct Changes {
        std::optional<QString> address;
        std::optional<QString> businessType;
        std::optional<QString> currency;
        // Pass "" to remove the logo.
        std::optional<QString> logoUrl;
    };
    // A copy with each given value replaced; an omitted value keeps the current one.
    StoreModel copyWith(const Changes &changes = {}) const;

    // Whether the signed-in user may use the feature that the flag `key` guards
    // ("can_discount", "can_invoice" ...). An owner or an admin may; a salesperson only
    // when the flag is the boolean true in employeeSettings; any other role (none, empty,
    // unknown, other spelling) may not.
    bool hasPermission(const QString &key) const;

    bool offersServices() const;
    bool sellsProducts() const;
};

// The permission check every gated control makes against the current store: without a
// current store nothing gated is granted (the control is hidden or disabled).
inline bool currentStoreGrants(const StoreModel *currentStore, const QString &key)
{
    return currentStore && currentStore->hasPermission(key);
}

// The permission flags granted to salespeople through employeeSettings.
namespace StorePermission {
inline const QString canDiscount = QStringLiteral("can_discount");
inline const QString canDiscountBelowMin = QStringLiteral("can_discount_below_min");
inline const QString canRecordCredit = QStringLiteral("can_record_credit");
inline const QString canCollectCredit = QStringLiteral("can_collect_credit");
inline const QString canViewCredit = QStringLiteral("can_view_credit");
inline const QString canIssueIou = QStringLiteral("can_issue_iou");
inline const QString canSettleIou = QStringLiteral("can_settle_iou");
inline const QString canSwap = QStringLiteral("can_swap");
inline const QString canTradeIn = QStringLiteral("can_trade_in");
inline const QString canInvoice = QStringLiteral("can_invoice");
// Written by the staff-permissions screen beside the ten above.
inline const QString canManageInventory = QStringLiteral("can_manage_inventory");
inline const QString canRefund = QStringLiteral("can_refund");
} // namespace StorePermission
