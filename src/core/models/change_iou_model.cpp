/*
 * Converts change notes between database rows, JSON objects and the model, and holds the JSON
 * readers that the other credit models use too. In fromJson each field goes through pick, which
 * chooses the key, and then through a reader that decides how strict to be: toInt falls back to 0,
 * idText turns any value into text, and strictText and date throw on a value they can't take. An
 * exception leaves fromJson without a model, so callers don't get a half-read one.
 */
#include "core/models/change_iou_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace CreditJson {

QJsonValue pick(const QJsonObject &json, const char *camelKey, const char *snakeKey)
{
    const QJsonValue camel = json.value(QLatin1String(camelKey));
    // An explicit null counts as absent, but an empty text or a 0 under the camelCase key is kept
    // and hides the snake_case one.
    if ((camel.isUndefined() || camel.isNull()) && snakeKey)
        return json.value(QLatin1String(snakeKey));
    return camel;
}

std::optional<QString> idText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Numbers that pass isJsonInteger print as plain digits; the 'g' format below could write
        // a large id in exponent form.
        if (isJsonInteger(value))
            return QString::number(value.toInteger());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        // Arrays and objects have no direct text form, so they go through a document as compact
        // JSON: [1, 2] gives "[1,2]".
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<QString> strictText(const QJsonValue &value, const char *model, const char *key)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonTypeError(QStringLiteral("%1: \"%2\" must be a text or null")
                                .arg(QLatin1String(model), QLatin1String(key))
                                .toStdString());
    return value.toString();
}

std::optional<QDateTime> date(const QJsonValue &value, const char *model, const char *key,
                              const std::optional<QDateTime> &fallback)
{
    if (value.isUndefined() || value.isNull())
        return fallback;
    const QString text = idText(value).value_or(QString());
    const auto parsed = parseIsoDateTime(text);
    // The message quotes at most 40 characters of the text. All three parts go in with one arg
    // call, so a %1 inside the text isn't replaced.
    if (!parsed)
        throw JsonFormatError(QStringLiteral("%1: \"%2\" is not a date-time: %3")
                                  .arg(QLatin1String(model), QLatin1String(key), text.left(40))
                                  .toStdString());
    return parsed;
}

} // namespace CreditJson

qint64 ChangeIouModel::toInt(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return 0;
    if (value.isDouble()) {
        if (isJsonInteger(value))
            return value.toInteger();
        const double d = std::trunc(value.toDouble());
        // A cast to qint64 outside its range, about ±9.22e18, is undefined, so larger values and
        // non-finite ones become 0. Within it, 12.7 gives 12 and -12.7 gives -12.
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18)
            return 0;
        return qint64(d);
    }
    // Bools, arrays and objects arrive here as text too and fail the digit test below, so they
    // give 0.
    QString text = CreditJson::idText(value).value_or(QString()).trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return 0;
    // toLongLong has looser rules of its own, such as taking a second sign or prefix, so each
    // character is checked first: "-0x1F" gives -31, while "--5" and "1 000" give 0.
    for (const QChar c : text) {
        const bool digit =
            (c >= u'0' && c <= u'9') || (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        if (!digit)
            return 0;
    }
    bool ok = false;
    const qint64 magnitude = text.toLongLong(&ok, base);
    // Digits that overflow qint64 also give 0.
    if (!ok)
        return 0;
    return negative ? -magnitude : magnitude;
}

ChangeIouModel ChangeIouModel::fromDrift(const ChangeIousTableData &row)
{
    ChangeIouModel m;
    m.id = row.id;
    m.storeId = row.storeId;
    m.customerId = row.customerId;
    m.customerName = row.customerName;
    m.code = row.code;
    m.amount = row.amount;
    m.issuedByEmployeeId = row.issuedByEmployeeId;
    m.settledByEmployeeId = row.settledByEmployeeId;
    m.status = row.status;
    m.saleId = row.saleId;
    m.remoteId = row.remoteId;
    m.issuedAt = row.issuedAt;
    m.settledAt = row.settledAt;
    return m;
}

ChangeIouModel ChangeIouModel::fromJson(const QJsonObject &json)
{
    using namespace CreditJson;
    static constexpr const char *model = "ChangeIouModel";
    ChangeIouModel m;
    m.id = idText(pick(json, "id")).value_or(QString());
    m.storeId = idText(pick(json, "storeId", "store_id")).value_or(QString());
    m.customerId = idText(pick(json, "customerId", "customer_id"));
    m.customerName = idText(pick(json, "customerName", "customer_name")).value_or(QString());
    m.code = idText(pick(json, "code")).value_or(QString());
    m.amount = toInt(pick(json, "amount"));
    m.issuedByEmployeeId = strictText(pick(json, "issuedByEmployeeId"), model, "issuedByEmployeeId");
    m.settledByEmployeeId = strictText(pick(json, "settledByEmployeeId"), model, "settledByEmployeeId");
    m.status = strictText(pick(json, "status"), model, "status").value_or(QStringLiteral("pending"));
    m.saleId = strictText(pick(json, "saleId"), model, "saleId");
    m.remoteId = strictText(pick(json, "remoteId"), model, "remoteId");
    // The dereference needs a fallback that holds a value: date then returns a time or throws,
    // never an empty optional.
    m.issuedAt = *date(pick(json, "issuedAt"), model, "issuedAt", QDateTime::currentDateTime());
    // No fallback here, so a missing settledAt stays empty.
    m.settledAt = date(pick(json, "settledAt"), model, "settledAt", std::nullopt);
    return m;
}

QJsonObject ChangeIouModel::toJson() const
{
    // Writes camelCase keys only, the ones fromJson looks up first.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("storeId"), storeId},
                       {QStringLiteral("customerId"), jsonOrNull(customerId)},
                       {QStringLiteral("customerName"), customerName},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("issuedByEmployeeId"), jsonOrNull(issuedByEmployeeId)},
                       {QStringLiteral("settledByEmployeeId"), jsonOrNull(settledByEmployeeId)},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("saleId"), jsonOrNull(saleId)},
                       {QStringLiteral("remoteId"), jsonOrNull(remoteId)},
                       {QStringLiteral("issuedAt"), formatIsoDateTime(issuedAt)},
                       {QStringLiteral("settledAt"), jsonOrNull(settledAt)}};
}
