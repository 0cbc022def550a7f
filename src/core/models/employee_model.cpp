/*
 * Reads a team member's record from the backend's JSON, writes it back, and answers questions
 * about its permission flags and invitation state. Reading mixes lenient converters, which fall
 * back to none or a default, with strict checks that throw JsonTypeError. For writing, toJson
 * supplies the values and jsonKeys the order, and toJsonText joins the two, so both must name the
 * same fields. The permission flags stay as raw JSON in the settings map and are checked at each
 * lookup.
 */
#include "core/models/employee_model.h"

#include "core/models/change_iou_model.h"
#include "core/models/store_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace EmployeePermissions {

// Built on the first call and shared from then on, so the returned reference stays valid.
const QStringList &keys()
{
    static const QStringList all{
        StorePermission::canDiscount,     StorePermission::canDiscountBelowMin, StorePermission::canManageInventory,
        StorePermission::canRecordCredit, StorePermission::canCollectCredit,    StorePermission::canViewCredit,
        StorePermission::canSwap,         StorePermission::canTradeIn,          StorePermission::canIssueIou,
        StorePermission::canSettleIou,    StorePermission::canRefund,           StorePermission::canInvoice};
    return all;
}

bool needsPhones(const QString &key)
{
    return key == StorePermission::canSwap || key == StorePermission::canTradeIn;
}

} // namespace EmployeePermissions

namespace {

constexpr const char *kEmployeeModel = "EmployeeModel";

// A JSON string, or none for absent and null; any other type makes the record unreadable.
std::optional<QString> strictString(const QJsonObject &json, const char *key)
{
    return CreditJson::strictText(json.value(QLatin1String(key)), kEmployeeModel, key);
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonTypeError(QStringLiteral("%1: \"%2\" must be %3")
                            .arg(QLatin1String(kEmployeeModel), QLatin1String(key), QLatin1String(expected))
                            .toStdString());
}

// A JSON value as compact JSON text (a text value with its quotes).
QByteArray jsonText(const QJsonValue &value)
{
    // QJsonDocument takes only an array or object as its root, so the value is wrapped in a
    // one-element array and the outer brackets are cut off: ["a"] becomes "a" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

EmployeeModel EmployeeModel::withId(const QString &id)
{
    EmployeeModel m;
    m.id = id;
    return m;
}

// Does not throw on an unusable value but gives none, so a bad sales figure does not cost the
// whole record.
std::optional<qint64> EmployeeModel::toNullableInt(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isDouble()) {
        if (isJsonInteger(value))
            return value.toInteger();
        const double d = std::trunc(value.toDouble());
        // The cast below is defined only inside the qint64 range, so larger numbers and infinities
        // give none.
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    QString text = CreditJson::idText(value).value_or(QString()).trimmed();
    const bool negative = text.startsWith(u'-');
    // Takes off one sign at most. In "+-5" the minus remains and fails the digit check below.
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    // Only ASCII digits pass, so "12.5", "1e3" and "1 000" give none, while " -12 " has been
    // trimmed and stripped to "12" and ends as -12.
    for (const QChar c : std::as_const(text)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 magnitude = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The magnitude was parsed without its sign, so it is at most 2^63 - 1 and negating it cannot
    // overflow.
    return negative ? -magnitude : magnitude;
}

// Tests for false alone, so the number 0 gives true just as a missing value does. This matches the
// default of inviteEmailSent.
bool EmployeeModel::toBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString text = CreditJson::idText(value).value_or(QString()).trimmed().toLower();
    if (text == QLatin1String("false"))
        return false;
    return true;
}

EmployeeModel EmployeeModel::fromJson(const QJsonObject &json)
{
    EmployeeModel m;
    m.id = CreditJson::idText(json.value(QLatin1String("id"))).value_or(QString());
    m.email = CreditJson::idText(json.value(QLatin1String("email")));
    m.fullName = CreditJson::idText(json.value(QLatin1String("fullName")));
    m.role = strictString(json, "role").value_or(QStringLiteral("salesperson"));
    m.status = strictString(json, "status").value_or(QStringLiteral("active"));
    m.salespersonCode = strictString(json, "salespersonCode");
    m.totalSales = toNullableInt(json.value(QLatin1String("totalSales")));
    m.totalRevenue = toNullableInt(json.value(QLatin1String("totalRevenue")));
    m.rank = toNullableInt(json.value(QLatin1String("rank")));
    m.inviteEmailSent = toBool(json.value(QLatin1String("inviteEmailSent")));
    const QJsonValue settings = json.value(QLatin1String("settings"));
    // An empty object and a missing one stay distinct: {} is stored and written back by toJson,
    // while null or absent leaves settings unset and the key out.
    if (settings.isObject())
        m.settings = settings.toObject();
    else if (!settings.isUndefined() && !settings.isNull())
        wrongType("settings", "an object or null");
    const QJsonValue rate = json.value(QLatin1String("commissionRate"));
    if (rate.isDouble())
        m.commissionRate = rate.toDouble();
    else if (!rate.isUndefined() && !rate.isNull())
        wrongType("commissionRate", "a number or null");
    return m;
}

// Needed because QJsonObject keeps its keys sorted rather than in insertion order. A key left out
// here is missing from toJsonText, and one that toJson does not write comes out as null.
QStringList EmployeeModel::jsonKeys() const
{
    QStringList keys{QStringLiteral("id"),
                     QStringLiteral("email"),
                     QStringLiteral("fullName"),
                     QStringLiteral("role"),
                     QStringLiteral("status"),
                     QStringLiteral("salespersonCode"),
                     QStringLiteral("inviteEmailSent")};
    if (settings)
        keys << QStringLiteral("settings");
    return keys;
}

QJsonObject EmployeeModel::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("email"), jsonOrNull(email)},
                  {QStringLiteral("fullName"), jsonOrNull(fullName)},
                  {QStringLiteral("role"), role},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("salespersonCode"), jsonOrNull(salespersonCode)},
                  {QStringLiteral("inviteEmailSent"), inviteEmailSent}};
    if (settings)
        o.insert(QStringLiteral("settings"), *settings);
    return o;
}

QByteArray EmployeeModel::toJsonText() const
{
    const QJsonObject values = toJson();
    QByteArray out("{");
    for (const QString &key : jsonKeys()) {
        // A size above 1 means something already follows the opening brace, so every pair but the
        // first gets a comma before it.
        if (out.size() > 1)
            out += ',';
        out += jsonText(key) + ':' + jsonText(values.value(key));
    }
    return out + '}';
}

// The lenient toBool would not do here, as it turns an absent flag into true. A flag stored as the
// text "true" counts as off, and so does every flag when there is no settings map.
bool EmployeeModel::permission(const QString &key) const
{
    return settings && settings->value(key).isBool() && settings->value(key).toBool();
}

// Normalises a copy, so status keeps the spelling it was read with and toJson writes that back.
bool EmployeeModel::isPending() const
{
    const QString s = status.trimmed().toLower();
    return s == QLatin1String("pending_first_login") || s == QLatin1String("pending") || s == QLatin1String("invited");
}
