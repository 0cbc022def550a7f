#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A JSON value of the wrong type (or a missing required value) while building a model.
// Models never skip or repair a malformed object: the whole conversion fails with this
// error and the caller decides what happens to the list it was reading.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict typed reads of one JSON object, used by the models' fromJson. An absent key and
// a JSON null are the same ("no value"); a value of another type than asked throws
// JsonTypeError naming the model and the key.
class JsonFields {
public:
    JsonFields(const QJsonObject &object, const char *model) : m_object(object), m_model(model) {}

    // A text that must be present.
    QString requiredText(const QString &key) const;
    // A text, or nullopt when there is no value.
    std::optional<QString> optionalText(const QString &key) const;
    // A text, or `fallback` when there is no value (a present empty text stays empty).
    QString text(const QString &key, const QString &fallback) const;

    // A whole number; a number with a fractional part, or one out of range, throws.
    std::optional<qint64> optionalInteger(const QString &key) const;
    qint64 integer(const QString &key, qint64 fallback) const;

    bool boolean(const QString &key, bool fallback) const;

    // An ISO 8601 date-time text; a text that does not parse gives nullopt, a value that
    // is not text throws.
    std::optional<QDateTime> dateTime(const QString &key) const;

    // A JSON object, or nullopt when there is no value.
    std::optional<QJsonObject> optionalObject(const QString &key) const;

private:
    [[noreturn]] void fail(const QString &key, const char *expected) const;
    QJsonValue value(const QString &key) const;

    const QJsonObject &m_object;
    const char *m_model;
};

// True when the JSON value is a number without a fractional part that fits in qint64.
// (Qt's JSON parser keeps no difference between 2 and 2.0 in the text; both are whole.)
bool isJsonInteger(const QJsonValue &value);

// The keys of one object inside a JSON text whose values are numbers written with a fraction
// or an exponent ("3.0", "1e2"). Qt's reader keeps no such difference (see above), so a field
// that must refuse a fractional number written as "3.0" asks the text itself. `path` names the
// members leading to the object from the top-level object ({"data", "activity"}); empty when
// the text is not JSON or the path leads to no object.
QSet<QString> jsonFractionalNumberKeys(const QByteArray &jsonText, const QStringList &path);

// Parses an ISO 8601 date ("2024-05-01", read as local midnight) or date-time
// ("2024-05-01T10:00:00", local; "...Z", UTC; "...+01:00", converted to UTC). Fractions of
// a second beyond milliseconds are dropped. nullopt when the text does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// ISO 8601 with milliseconds: ending in "Z" for a UTC time, without offset for a local
// time (other time specs are converted to UTC first).
QString formatIsoDateTime(const QDateTime &time);

// A JSON text value for an optional text (null when unset), and likewise for the rest.
QJsonValue jsonOrNull(const std::optional<QString> &value);
QJsonValue jsonOrNull(const std::optional<qint64> &value);
QJsonValue jsonOrNull(const std::optional<QDateTime> &value);
QJsonValue jsonOrNull(const std::optional<QJsonObject> &value);
