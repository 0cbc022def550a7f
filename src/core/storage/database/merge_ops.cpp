/*
 * Turns loosely typed server values into the texts, integers and times the local tables store, and
 * holds a larger page cache for a big write. The readers keep no state and answer unusable input
 * with null, zero or a fallback, so one bad field does not stop a merge. They lean on each other:
 * a list or map read as text goes through the JSON writer, and a time that is no whole number goes
 * through the text reader to the ISO parser. The cache guard remembers the old setting only if it
 * changed it, and its destructor acts on that memory alone.
 */
#include "core/storage/database/merge_ops.h"

#include "core/models/json_fields.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

// ---- value readers -------------------------------------------------------------------------------

namespace ServerValue {

namespace {

bool isNull(const QVariant &value)
{
    // A key missing from a map gives an invalid variant, an explicit null a valid one holding
    // null; both count.
    return !value.isValid() || value.isNull();
}

bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloatType(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A double that holds a whole number within the range of qint64.
std::optional<qint64> wholeNumber(double d)
{
    // The bound lies just inside the range of qint64 (about 9.22e18), because casting a double
    // beyond that range is undefined. 12.0 gives 12; 12.5 and 1e300 give nothing.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QVariant text(const QVariant &value)
{
    if (isNull(value))
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegerType(value))
        return QString::number(value.toLongLong());
    if (isFloatType(value)) {
        const double d = value.toDouble();
        // An id that arrives as the double 12.0 becomes "12", the same text as the integer 12.
        if (const auto whole = wholeNumber(d))
            return QString::number(*whole);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return json(value, QString());
    return value.toString();
}

qint64 integer(const QVariant &value)
{
    if (isNull(value) || value.typeId() == QMetaType::Bool)
        return 0;
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        const double t = std::trunc(d);
        if (t <= -9.2e18 || t >= 9.2e18)
            return 0;
        return qint64(t);
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // The whole text must be an integer that fits: " 42 " gives 42, while "12.5" gives 0 and
        // is not truncated as the number 12.5 is.
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

std::optional<qint64> epochMillis(const QVariant &value)
{
    if (isNull(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return std::nullopt;
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        if (const auto whole = wholeNumber(value.toDouble()))
            return *whole;
    }
    // Reached by fractional numbers too, and digits sent as text go to the ISO parser, not read as
    // milliseconds.
    const QVariant asText = text(value);
    const auto parsed = parseIsoDateTime(asText.toString());
    if (!parsed)
        return std::nullopt;
    return parsed->toMSecsSinceEpoch();
}

std::optional<qint64> dateText(const QVariant &value)
{
    if (isNull(value) || value.typeId() != QMetaType::QString)
        return std::nullopt;
    const auto parsed = parseIsoDateTime(value.toString());
    if (!parsed)
        return std::nullopt;
    return parsed->toMSecsSinceEpoch();
}

QString json(const QVariant &value, const QString &fallback)
{
    if (isNull(value))
        return fallback;
    const QJsonValue v = QJsonValue::fromVariant(value);
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // A scalar: its JSON text, taken out of a one-element array.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // A document holds only an array or object at its top, hence the wrapping; compact output has
    // no spaces, so dropping the two brackets leaves the scalar, a text keeping its quotes.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace ServerValue

LargeWriteCache::LargeWriteCache(AppDatabase &db, qsizetype rows) : m_db(db)
{
    if (rows < kLargeWrite)
        return;
    RawSql sql(db);
    sql.readRows(QStringLiteral("PRAGMA cache_size"), {},
                 [this](const RowReader &row) { m_previous = row.integer(0); });
    // SQLite reports a positive size in pages and a negative one in kibibytes, so each sign has
    // its own limit. Under an outer guard this reads -65536, keeps nothing, and so does not shrink
    // the outer guard's cache when it goes.
    if (m_previous && *m_previous >= 0 && *m_previous >= kPages)
        m_previous.reset();
    else if (m_previous && *m_previous < 0 && -*m_previous >= kKibibytes)
        m_previous.reset();
    if (m_previous)
        sql.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kKibibytes));
}

LargeWriteCache::~LargeWriteCache()
{
    if (!m_previous)
        return;
    // An exception leaving a destructor would end the program, so a refusal is only logged and the
    // cache stays large.
    try {
        RawSql(m_db).execute(QStringLiteral("PRAGMA cache_size = %1").arg(*m_previous));
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] page cache not set back:" << e.message();
    }
}
