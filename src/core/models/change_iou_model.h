#pragma once

#include "core/models/json_fields.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

// A date-time text of a credit-book object that does not parse.
class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lenient readers shared by the credit-book models' fromJson. Amounts never fail; ids
// and names accept any scalar; the other texts must be text or null; dates must parse.
namespace CreditJson {
// The value of the camelCase key, or of the snake_case key when the first is absent or null
// (no alternative when `snakeKey` is null).
QJsonValue pick(const QJsonObject &json, const char *camelKey, const char *snakeKey = nullptr);
// The text form of any value (a number in digits); none for absent or null.
std::optional<QString> idText(const QJsonValue &value);
// A text or null; any other value throws JsonTypeError naming the key.
std::optional<QString> strictText(const QJsonValue &value, const char *model, const char *key);
// Absent or null: `fallback`; else an ISO 8601 date-time, JsonFormatError when it does not parse.
std::optional<QDateTime> date(const QJsonValue &value, const char *model, const char *key,
                              const std::optional<QDateTime> &fallback);
} // namespace CreditJson

// A change note: change the shop owes a customer, claimed with its code.
struct ChangeIouModel {
    QString id;
    QString storeId;
    std::optional<QString> customerId;
    QString customerName;
    QString code;
    qint64 amount = 0;
    std::optional<QString> issuedByEmployeeId;
    std::optional<QString> settledByEmployeeId;
    QString status = QStringLiteral("pending"); // "pending" or "settled"
    std::optional<QString> saleId;
    std::optional<QString> remoteId;
    QDateTime issuedAt;
    std::optional<QDateTime> settledAt;

    static ChangeIouModel fromDrift(const ChangeIousTableData &row);
    // Throws JsonTypeError or JsonFormatError; see CreditJson.
    static ChangeIouModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // An amount read leniently: an integer as is; another number truncated toward zero;
    // null 0; anything else as text: optional sign and surrounding blanks, "0x" for
    // hexadecimal, 0 when it does not parse.
    static qint64 toInt(const QJsonValue &value);

    bool operator==(const ChangeIouModel &) const = default;
};
