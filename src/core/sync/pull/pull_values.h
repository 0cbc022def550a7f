#pragma once

// Reading the values of pulled rows. The strict readers ("text only", "boolean only",
// "number only") refuse a value of another JSON type with a PullError, which ends the pull of
// that collection; the lenient ones fall back.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

class PullError : public std::runtime_error {
public:
    explicit PullError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace PullValue {

bool isAbsent(const QJsonValue &v);
// An integer: a JSON integer as is, another number truncated toward zero, a decimal integer
// text with an optional sign; else the fallback.
qint64 toInt(const QJsonValue &v, qint64 fallback = 0);
// Whether toInt would read a value (no fallback).
std::optional<qint64> tryInt(const QJsonValue &v);
// The value's text form (a number in decimal); none when absent or null.
std::optional<QString> asText(const QJsonValue &v);
// A JSON string or none (absent/null); any other type throws PullError naming the key.
std::optional<QString> textOnly(const QJsonObject &o, const char *key);
// A JSON boolean or none; any other type throws.
std::optional<bool> boolOnly(const QJsonObject &o, const char *key);
// A JSON number (truncated toward zero) or none; any other type throws.
std::optional<qint64> numberOnly(const QJsonObject &o, const char *key);
// The value's text read as an ISO 8601 date or date-time (as local time); none otherwise.
std::optional<QDateTime> time(const QJsonValue &v);
// The same instant as time() without the turn into local time (in UTC when the text names
// UTC): for a value that is only stored, which keeps the instant alone.
std::optional<QDateTime> instant(const QJsonValue &v);

} // namespace PullValue
