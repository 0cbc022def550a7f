#pragma once

#include "core/models/json_fields.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// The twelve permission flags an owner grants a salesperson, kept in the member's settings
// map (each a JSON boolean; absent or not a boolean means off).
namespace EmployeePermissions {
// The keys in the order the member screen lists them.
const QStringList &keys();
// "can_swap" and "can_trade_in": shown only for a store that sells phones.
bool needsPhones(const QString &key);
} // namespace EmployeePermissions

// One member of a store's team as the backend reports it: identity, role and status, the
// invitation state, the salesperson code, the commission rate on service sales, the sales
// figures of the team list and the settings map holding the permission flags.
//
// Reading is lenient where the backend is known to vary (ids and names of any type, counts
// written as text, the invitation flag as text) and strict elsewhere: a role, status or code
// that is not a text, settings that are not an object or a commission rate that is not a
// number make the whole record unreadable (JsonTypeError).
struct EmployeeModel {
    QString id;
    std::optional<QString> email;
    std::optional<QString> fullName;
    QString role = QStringLiteral("salesperson");
    QString status = QStringLiteral("active");
    std::optional<QString> salespersonCode;
    std::optional<qint64> totalSales;   // count of sales
    std::optional<qint64> totalRevenue; // whole units of the store's currency
    std::optional<qint64> rank;         // 1 = best seller
    bool inviteEmailSent = true;
    std::optional<QJsonObject> settings;
    double commissionRate = 0; // percent of service sales

    bool operator==(const EmployeeModel &) const = default;

    // A member known only by its id, every other field at its default.
    static EmployeeModel withId(const QString &id);

    // Throws JsonTypeError when a strict field has the wrong type.
    static EmployeeModel fromJson(const QJsonObject &json);
    // "id", "email", "fullName", "role", "status", "salespersonCode", "inviteEmailSent" always
    // (absent values as null), then "settings" only when the member has a settings map.
    // Figures and the commission rate are not written.
    QJsonObject toJson() const;
    // toJson as compact JSON text, its keys in the order above.
    QByteArray toJsonText() const;
    // The keys toJson writes, in order, for this member.
    QStringList jsonKeys() const;

    // Whether the settings map holds the boolean true under the flag.
    bool permission(const QString &key) const;
    // "pending_first_login", "pending" or "invited", compared lower-cased and trimmed.
    bool isPending() const;
    bool isSalesperson() const { return role == QLatin1String("salesperson"); }

    // A lenient whole number: absent or null gives none; an integer as it is; another number
    // truncated toward zero; anything else read as the text of a whole number, or none.
    static std::optional<qint64> toNullableInt(const QJsonValue &value);
    // A lenient flag: a boolean as it is; otherwise the text form, trimmed and lower-cased,
    // "true" gives true and "false" false; anything else (absent and null too) gives true.
    static bool toBool(const QJsonValue &value);
};

Q_DECLARE_METATYPE(EmployeeModel)
