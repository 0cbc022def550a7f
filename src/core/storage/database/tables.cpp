/*
 * Converts typed table rows and partial updates to and from bound SQL values, JSON and log text,
 * and builds and checks the tables they belong to. A table's Spec pairs its column list with
 * pointers to its row and companion members; generic templates walk both side by side, and small
 * overloads chosen by the field's type do the conversion. The macros near the end stamp these
 * templates out as member functions. On the way to the database, a row or companion becomes a
 * ColumnMap, which TableHandle can test against the declared columns. On the way back, a value
 * that does not fit its column raises InvalidDataError instead of being replaced by a default.
 */
#include "core/storage/database/tables.h"

#include "core/storage/database/row_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QVarLengthArray>
#include <cmath>

// ---- column maps ----------------------------------------------------------------------

bool columnMapContains(const ColumnMap &map, const QString &column)
{
    for (const auto &entry : map)
        if (entry.first == column)
            return true;
    return false;
}

// An absent column and a column set to NULL both come back as a null variant, so use
// columnMapContains to tell them apart. If a name occurs twice, the first entry wins.
QVariant columnMapValue(const ColumnMap &map, const QString &column)
{
    for (const auto &entry : map)
        if (entry.first == column)
            return entry.second;
    return {};
}

// Keeps the order of the map, as columnMapValues does, so the n-th name here belongs to the n-th
// value there.
QStringList columnMapNames(const ColumnMap &map)
{
    QStringList names;
    names.reserve(map.size());
    for (const auto &entry : map)
        names << entry.first;
    return names;
}

QVariantList columnMapValues(const ColumnMap &map)
{
    QVariantList values;
    values.reserve(map.size());
    for (const auto &entry : map)
        values << entry.second;
    return values;
}

// The column order is lost, since QVariantMap sorts by key. For a name that occurs twice the last
// value stays, unlike in columnMapValue.
QVariantMap columnMapToVariantMap(const ColumnMap &map)
{
    QVariantMap out;
    for (const auto &entry : map)
        out.insert(entry.first, entry.second);
    return out;
}

// ---- stored values --------------------------------------------------------------------

namespace TypedValue {

// The widest instant a date-time value can hold: 100,000,000 days either side of the epoch.
constexpr qint64 kMaxMsecs = 8'640'000'000'000'000LL;

// Columns hold whole seconds, so milliseconds are dropped on a write, and whether the time was in
// UTC is not stored. An invalid time becomes NULL.
QVariant bindDateTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const qint64 ms = time.toMSecsSinceEpoch();
    // Rounded down, also before 1970.
    qint64 seconds = ms / 1000;
    // C++ division truncates towards zero: -1500 ms gives -1 with remainder -500, and this step
    // makes it -2. Without it, times before 1970 would be rounded up.
    if (ms % 1000 < 0)
        --seconds;
    return QVariant(seconds);
}

// Gives the instant in local time, whatever zone it was written in. A row that held a UTC time
// therefore does not equal its own copy read back, because sameValue also compares the UTC flag.
QDateTime readDateTime(qint64 seconds)
{
    // Checked in seconds, before the multiplication below, so that a huge stored number cannot
    // overflow when it is scaled to milliseconds.
    if (seconds > kMaxMsecs / 1000 || seconds < -kMaxMsecs / 1000)
        throw InvalidDataError(QStringLiteral("stored time %1 is out of range").arg(seconds).toStdString());
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

// UTC can be expressed as a time spec or as a time zone, and both count. A local time does not,
// even on a machine whose local zone is UTC.
bool isUtc(const QDateTime &time)
{
    return time.timeSpec() == Qt::UTC || (time.timeSpec() == Qt::TimeZone && time.timeZone() == QTimeZone::utc());
}

} // namespace TypedValue

namespace {

// Lets the reading templates decide at compile time what NULL means for a field: an optional field
// becomes empty, any other field refuses the value.
template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};
// The value type of a field: T for T and for std::optional<T>.
template <class T> struct Unwrapped {
    using type = T;
};
template <class T> struct Unwrapped<std::optional<T>> {
    using type = T;
};

// ---- text forms ----

QString valueText(const QString &v)
{
    return v;
}
QString valueText(qint64 v)
{
    return QString::number(v);
}
// The overloads here and below rely on the exact field type. A string literal passed to them would
// pick the bool version, because a pointer converts to bool before it converts to QString.
QString valueText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// Shows the clock time in the value's own zone with milliseconds, and a trailing Z only for UTC.
// An invalid time reads "null", just like an empty optional.
QString valueText(const QDateTime &v)
{
    if (!v.isValid())
        return QStringLiteral("null");
    QString text = v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (TypedValue::isUtc(v))
        text += QLatin1Char('Z');
    return text;
}
template <class T> QString valueText(const std::optional<T> &v)
{
    return v ? valueText(*v) : QStringLiteral("null");
}

// ---- bound values ----

QVariant bound(const QString &v)
{
    return QVariant(v);
}
QVariant bound(qint64 v)
{
    return QVariant(v);
}
// Booleans go in as the integers 0 and 1, which is what the CHECK written by columnDefinition
// accepts and what the readers below expect.
QVariant bound(bool v)
{
    return QVariant(qint64(v ? 1 : 0));
}
QVariant bound(const QDateTime &v)
{
    return TypedValue::bindDateTime(v);
}
// An empty optional becomes an invalid QVariant. Its isNull() is what rowToColumns and
// validateIntegrity test to recognise NULL.
template <class T> QVariant bound(const std::optional<T> &v)
{
    return v ? bound(*v) : QVariant();
}

// ---- JSON values ----

QJsonValue jsonOf(const QString &v)
{
    return v;
}
QJsonValue jsonOf(qint64 v)
{
    return v;
}
QJsonValue jsonOf(bool v)
{
    return v;
}
// JSON carries milliseconds while the columns carry seconds: a time stored as 5 appears in JSON as
// 5000. fromJsonValue reads the same unit, so both must change together.
QJsonValue jsonOf(const QDateTime &v)
{
    return v.isValid() ? QJsonValue(v.toMSecsSinceEpoch()) : QJsonValue();
}
template <class T> QJsonValue jsonOf(const std::optional<T> &v)
{
    return v ? jsonOf(*v) : QJsonValue();
}

// ---- equality and hashing ----

bool sameValue(const QString &a, const QString &b)
{
    return a == b;
}
bool sameValue(qint64 a, qint64 b)
{
    return a == b;
}
bool sameValue(bool a, bool b)
{
    return a == b;
}
bool sameValue(const QDateTime &a, const QDateTime &b)
{
    // The same instant, and both in UTC or both not.
    if (a.isValid() != b.isValid())
        return false;
    // Both are invalid at this point, and two invalid times count as equal.
    if (!a.isValid())
        return true;
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch() && TypedValue::isUtc(a) == TypedValue::isUtc(b);
}
// Two empty optionals are equal. An empty one differs from one that holds an invalid time,
// although both are bound as NULL.
template <class T> bool sameValue(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameValue(*a, *b);
}

size_t hashValue(const QString &v, size_t seed)
{
    return qHash(v, seed);
}
size_t hashValue(qint64 v, size_t seed)
{
    return qHash(v, seed);
}
size_t hashValue(bool v, size_t seed)
{
    return qHash(v, seed);
}
// Must use the same parts as sameValue for times, the instant and the UTC flag, and one fixed
// value for invalid times. Otherwise equal rows could get different hashes.
size_t hashValue(const QDateTime &v, size_t seed)
{
    if (!v.isValid())
        return qHash(-1, seed);
    return qHashMulti(seed, v.toMSecsSinceEpoch(), TypedValue::isUtc(v));
}
// Mixes in whether a value is present before the value itself, so an empty optional feeds the hash
// something other than an optional holding false or 0.
template <class T> size_t hashValue(const std::optional<T> &v, size_t seed)
{
    return v ? hashValue(*v, qHash(true, seed)) : qHash(false, seed);
}

// ---- reading stored and JSON values ----

[[noreturn]] void failRead(const char *rowName, const ColumnDef &col, const QString &why)
{
    // Names the column by its SQL name even when the value came from JSON, where the key is the
    // field name. It does not return, so callers need no fallback value after it.
    throw InvalidDataError(QStringLiteral("%1: cannot read %2 (%3)")
                               .arg(QLatin1String(rowName), QLatin1String(col.sqlName), why)
                               .toStdString());
}

// Reading is lenient about how the value is stored: a text column accepts whatever converts to
// text, and the text "12" in an integer column reads as 12, while "abc" throws. Any non-zero
// number is true for a boolean.
template <class T> T fromStored(const QVariant &v, const char *rowName, const ColumnDef &col)
{
    if constexpr (std::is_same_v<T, QString>) {
        return v.toString();
    } else {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            failRead(rowName, col, QStringLiteral("not an integer"));
        if constexpr (std::is_same_v<T, qint64>)
            return n;
        else if constexpr (std::is_same_v<T, bool>)
            return n != 0;
        else
            return TypedValue::readDateTime(n);
    }
}

// Stricter than fromStored: the JSON type must match the field, so 1 is refused for a boolean and
// "12" for an integer. Null never gets this far, since rowFromJson handles it first.
template <class T> T fromJsonValue(const QJsonValue &v, const char *rowName, const ColumnDef &col)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (!v.isString())
            failRead(rowName, col, QStringLiteral("JSON value is not a text"));
        return v.toString();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.isBool())
            failRead(rowName, col, QStringLiteral("JSON value is not a boolean"));
        return v.toBool();
    } else {
        if (!v.isDouble())
            failRead(rowName, col, QStringLiteral("JSON value is not a number"));
        const double d = v.toDouble();
        // JSON has a single number type, so 3.0 passes as 3 while 3.5 is refused rather than cut
        // off.
        if (d != std::floor(d))
            failRead(rowName, col, QStringLiteral("JSON value is not a whole number"));
        const qint64 n = v.toInteger();
        if constexpr (std::is_same_v<T, qint64>) {
            return n;
        } else {
            // The value is in milliseconds here, so it is compared with the limit itself, not with
            // a thousandth of it as in readDateTime.
            if (n > TypedValue::kMaxMsecs || n < -TypedValue::kMaxMsecs)
                failRead(rowName, col, QStringLiteral("time out of range"));
            return QDateTime::fromMSecsSinceEpoch(n, Qt::LocalTime);
        }
    }
}

QByteArray jsonText(const QJsonValue &v)
{
    // QJsonDocument writes only arrays and objects: wrap the value and strip the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // Relies on the compact format, which puts exactly one byte on each side: "[true]" has 6
    // bytes, and the 4 from index 1 on are "true". Indented output would leave white space behind.
    return wrapped.mid(1, wrapped.size() - 2);
}

// ---- generic row and update-set behaviour ----

template <class Spec, class Row, class F> void forEachField(Row &row, F &&f)
{
    // The n-th member pointer is paired with the n-th column, so Spec::rowMembers and
    // Spec::columns must be in the same order; a swapped pair would put values under the wrong
    // column. The comma fold runs from left to right, which makes the i++ dependable.
    std::apply(
        [&](auto... members) {
            std::size_t i = 0;
            (f(Spec::columns[i++], row.*members), ...);
        },
        Spec::rowMembers);
}

// The same pairing for companions: Spec::companionMembers must follow the order of Spec::columns
// too.
template <class Spec, class Companion, class F> void forEachMember(Companion &companion, F &&f)
{
    std::apply(
        [&](auto... members) {
            std::size_t i = 0;
            (f(Spec::columns[i++], companion.*members), ...);
        },
        Spec::companionMembers);
}

// The column names of a table as shared texts, made once.
template <class Spec> const QString &columnName(const ColumnDef &col)
{
    // Each Spec gets its own list, filled on the first call; later calls hand out shared strings
    // instead of converting the name for every row.
    static const QList<QString> names = [] {
        QList<QString> out;
        for (const auto &c : Spec::columns)
            out << QString::fromLatin1(c.sqlName);
        return out;
    }();
    // The index is the distance from the start of Spec::columns, so col must be a reference into
    // that array. A copy of a ColumnDef would give a meaningless index.
    return names[&col - Spec::columns.data()];
}

template <class Spec> ColumnMap rowToColumns(const typename Spec::Row &row, bool nullToAbsent)
{
    ColumnMap map;
    map.reserve(int(Spec::columns.size()));
    forEachField<Spec>(row, [&](const ColumnDef &col, const auto &field) {
        QVariant value = bound(field);
        // With nullToAbsent, an empty nullable column is left out, so that an insert takes its
        // default and an update leaves it alone. A null in a column that may not hold one, such as
        // an invalid time, stays in the map so that validateIntegrity can report it.
        if (value.isNull() && col.nullable && nullToAbsent)
            return;
        map.append({columnName<Spec>(col), std::move(value)});
    });
    return map;
}

// Only members that are present are written. A present member holding an empty optional stays in
// as NULL, which clears the column, while an absent one is left out. Columns without inUpdateMap
// are skipped even when a value was given.
template <class Spec> ColumnMap companionToColumns(const typename Spec::Companion &companion)
{
    ColumnMap map;
    forEachMember<Spec>(companion, [&](const ColumnDef &col, const auto &member) {
        if (!col.inUpdateMap || !member.present())
            return;
        map.append({columnName<Spec>(col), bound(member.value())});
    });
    return map;
}

template <class Spec> QString rowToString(const typename Spec::Row &row)
{
    QStringList parts;
    forEachField<Spec>(row, [&](const ColumnDef &col, const auto &field) {
        parts << QLatin1String(col.fieldName) + QStringLiteral(": ") + valueText(field);
    });
    return QLatin1String(Spec::rowName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Keeps "set to null" and "not given" apart in logs: the first prints Value(null), the second
// Value.absent().
template <class T> QString memberText(const Value<T> &member)
{
    return member.present() ? QStringLiteral("Value(") + valueText(member.value()) + QLatin1Char(')')
                            : QStringLiteral("Value.absent()");
}

template <class Spec> QString companionToString(const typename Spec::Companion &companion)
{
    QStringList parts;
    forEachMember<Spec>(companion, [&](const ColumnDef &col, const auto &member) {
        parts << QLatin1String(col.fieldName) + QStringLiteral(": ") + memberText(member);
    });
    // Added by hand because it is read straight from the companion and not through the column
    // list.
    parts << QStringLiteral("rowid: ") + memberText(companion.rowid);
    return QLatin1String(Spec::companionName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Empty fields are written as JSON null rather than left out. The keys are the field names, which
// rowFromJson looks up again.
template <class Spec> QJsonObject rowToJson(const typename Spec::Row &row)
{
    QJsonObject json;
    forEachField<Spec>(row, [&](const ColumnDef &col, const auto &field) {
        json.insert(QLatin1String(col.fieldName), jsonOf(field));
    });
    return json;
}

// Builds the text by hand because QJsonObject sorts its keys; here the fields keep the order of
// the columns. Keys and values both go through jsonText, so quoting and escaping are still done by
// Qt.
template <class Spec> QByteArray rowToJsonText(const typename Spec::Row &row)
{
    QByteArray text = "{";
    bool first = true;
    forEachField<Spec>(row, [&](const ColumnDef &col, const auto &field) {
        if (!first)
            text += ',';
        first = false;
        text += jsonText(QString::fromLatin1(col.fieldName));
        text += ':';
        text += jsonText(jsonOf(field));
    });
    text += '}';
    return text;
}

// A missing key is treated like null: an optional field becomes empty, any other field throws.
// Keys that match no field are ignored.
template <class Spec> typename Spec::Row rowFromJson(const QJsonObject &json)
{
    typename Spec::Row row;
    forEachField<Spec>(row, [&](const ColumnDef &col, auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        const QJsonValue v = json.value(QLatin1String(col.fieldName));
        if (v.isNull() || v.isUndefined()) {
            // The choice has to be made at compile time, since assigning std::nullopt to a plain
            // field would not compile.
            if constexpr (IsOptional<F>::value)
                field = std::nullopt;
            else
                failRead(Spec::rowName, col, QStringLiteral("missing or null in JSON"));
            return;
        }
        if constexpr (IsOptional<F>::value)
            field = fromJsonValue<typename F::value_type>(v, Spec::rowName, col);
        else
            field = fromJsonValue<F>(v, Spec::rowName, col);
    });
    return row;
}

// Finds values by SQL name, so the order of the result does not matter. With a prefix, as for
// joined tables, the keys are read as prefix, dot, name: "s" and "id" give "s.id". A column
// missing from the result is handled like NULL.
template <class Spec> typename Spec::Row rowFromResult(const QVariantMap &data, const QString &prefix)
{
    typename Spec::Row row;
    const QString head = prefix.isEmpty() ? QString() : prefix + QLatin1Char('.');
    forEachField<Spec>(row, [&](const ColumnDef &col, auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        const auto it = data.constFind(head + QLatin1String(col.sqlName));
        if (it == data.constEnd() || it->isNull()) {
            if constexpr (IsOptional<F>::value)
                field = std::nullopt;
            else
                failRead(Spec::rowName, col, QStringLiteral("NULL in a column that may not hold NULL"));
            return;
        }
        if constexpr (IsOptional<F>::value)
            field = fromStored<typename F::value_type>(*it, Spec::rowName, col);
        else
            field = fromStored<F>(*it, Spec::rowName, col);
    });
    return row;
}

// Reads by position, not by name: the query must select this table's columns in declared order,
// starting at index first. With first = 3, the second declared column is read from index 4.
template <class Spec> typename Spec::Row rowFromReader(const RowReader &reader, int first)
{
    typename Spec::Row row;
    int index = first;
    forEachField<Spec>(row, [&](const ColumnDef &col, auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        using T = typename Unwrapped<F>::type;
        // Advanced before the NULL test, because that branch returns early; otherwise one NULL
        // would shift all later columns by one.
        const int at = index++;
        if (reader.isNull(at)) {
            if constexpr (IsOptional<F>::value)
                field = std::nullopt;
            else
                failRead(Spec::rowName, col, QStringLiteral("NULL in a column that may not hold NULL"));
            return;
        }
        if constexpr (std::is_same_v<T, QString>) {
            field = reader.text(at);
        } else {
            bool ok = false;
            const qint64 n = reader.integer(at, &ok);
            if (!ok)
                failRead(Spec::rowName, col, QStringLiteral("not an integer"));
            if constexpr (std::is_same_v<T, qint64>)
                field = n;
            else if constexpr (std::is_same_v<T, bool>)
                field = n != 0;
            else
                field = TypedValue::readDateTime(n);
        }
    });
    return row;
}

template <class Spec> bool rowEquals(const typename Spec::Row &a, const typename Spec::Row &b)
{
    if (&a == &b)
        return true;
    bool equal = true;
    // The fold visits every member, but once equal is false the && skips the remaining
    // comparisons.
    std::apply([&](auto... members) { ((equal = equal && sameValue(a.*members, b.*members)), ...); }, Spec::rowMembers);
    return equal;
}

template <class Spec> size_t rowHash(const typename Spec::Row &row, size_t seed)
{
    // Each field's hash becomes the seed of the next, so the result depends on the order of the
    // fields as well as their values. It covers the same members as rowEquals, which keeps equal
    // rows on equal hashes for the same seed.
    std::apply([&](auto... members) { ((seed = hashValue(row.*members, seed)), ...); }, Spec::rowMembers);
    return seed;
}

// Anything that is not text is stored as INTEGER, times and booleans included. A required boolean
// with default 0 gives: "x" INTEGER NOT NULL DEFAULT 0 CHECK ("x" IN (0, 1)).
QString columnDefinition(const ColumnDef &col)
{
    const QString name = QLatin1Char('"') + QLatin1String(col.sqlName) + QLatin1Char('"');
    QString def =
        name + QLatin1Char(' ') + (col.kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"));
    def += col.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    // The default is pasted in as SQL, so a text default has to bring its own quotes.
    if (col.sqlDefault)
        def += QStringLiteral(" DEFAULT ") + QLatin1String(col.sqlDefault);
    // In SQL a CHECK that evaluates to NULL passes, so a nullable boolean can still hold NULL.
    if (col.kind == ColumnKind::Boolean)
        def += QStringLiteral(" CHECK (") + name + QStringLiteral(" IN (0, 1))");
    return def;
}

} // namespace

// ---- table handle ---------------------------------------------------------------------

QStringList TableHandle::columnNames() const
{
    QStringList names;
    for (const auto &col : columns())
        names << QLatin1String(col.sqlName);
    return names;
}

// The name must match exactly, including case. Returns nullptr for an unknown name, so callers
// have to test the result.
const ColumnDef *TableHandle::column(const QString &sqlName) const
{
    for (const auto &col : columns())
        if (sqlName == QLatin1String(col.sqlName))
            return &col;
    return nullptr;
}

// IF NOT EXISTS leaves an existing table untouched: a column added to the declaration does not
// reach databases that already have the table through this statement. The primary key is fixed, so
// each table must declare a column named id.
QString TableHandle::createStatement() const
{
    QStringList parts;
    for (const auto &col : columns())
        parts << columnDefinition(col);
    parts << QStringLiteral("PRIMARY KEY (\"id\")");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + actualTableName() + QStringLiteral("\" (") +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Collects every problem instead of stopping at the first, so that one error message can show them
// all. An empty list means the map may be written.
QList<ColumnRefusal> TableHandle::validateIntegrity(const ColumnMap &map, bool isInserting) const
{
    QList<ColumnRefusal> refused;
    const auto cols = columns();
    const std::size_t n = cols.size();
    // The value given for each declared column, or nullptr when the column is absent. Maps
    // come in column order, so the search starts after the column found last.
    QVarLengthArray<const QVariant *, 32> given(qsizetype(n), nullptr);
    std::size_t hint = 0;
    for (const auto &entry : map) {
        bool found = false;
        // Searches in a circle from hint. With 5 columns and column 1 found last, hint is 2:
        // column 3 takes two steps, and column 0 is still reached by way of 2, 3, 4, 0. A map in
        // column order thus needs few comparisons, and any other order still works.
        for (std::size_t k = 0; k < n && !found; ++k) {
            const std::size_t i = (hint + k) % n;
            if (entry.first == QLatin1String(cols[i].sqlName)) {
                // Points into the caller's map, which must not change until the checks below are
                // done. If a column is named twice, only its last value is checked.
                given[qsizetype(i)] = &entry.second;
                hint = i + 1;
                found = true;
            }
        }
        // Only declared columns may be named by a write.
        if (!found)
            refused.append({entry.first, QStringLiteral("is not a column of ") + actualTableName()});
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ColumnDef &col = cols[i];
        const QVariant *value = given[qsizetype(i)];
        // An absent column matters only on an insert, and only if it is required; on an update it
        // means that the stored value stays. An explicit null in a column that may not hold one is
        // refused in both cases.
        if (value && !col.nullable && value->isNull())
            refused.append({QLatin1String(col.fieldName), QStringLiteral("may not be null")});
        else if (!value && isInserting && col.required())
            refused.append({QLatin1String(col.fieldName), QStringLiteral("is required but not present")});
    }
    return refused;
}

void TableHandle::checkIntegrity(const ColumnMap &map, bool isInserting, const QString &what) const
{
    const auto refused = validateIntegrity(map, isInserting);
    if (!refused.isEmpty())
        failIntegrity(refused, what);
}

// Always throws, even for an empty list, so callers check first, as checkIntegrity does. The
// message starts with the operation and the table, followed by one indented line per refused
// column.
void TableHandle::failIntegrity(const QList<ColumnRefusal> &refused, const QString &what) const
{
    QString message = QStringLiteral("Invalid data: %1 cannot be written to %2:").arg(what, actualTableName());
    for (const auto &r : refused)
        message += QStringLiteral("\n  ") + r.fieldName + QLatin1Char(' ') + r.reason;
    throw InvalidDataError(message.toStdString());
}

// ---- the tables -----------------------------------------------------------------------

#define KIVO_DEFINE_ROW(TableName)                                                                                     \
    ColumnMap TableName##Spec::Row::toColumns(bool nullToAbsent) const                                                 \
    {                                                                                                                  \
        return rowToColumns<TableName##Spec>(*this, nullToAbsent);                                                     \
    }                                                                                                                  \
    QJsonObject TableName##Spec::Row::toJson() const                                                                   \
    {                                                                                                                  \
        return rowToJson<TableName##Spec>(*this);                                                                      \
    }                                                                                                                  \
    QByteArray TableName##Spec::Row::toJsonText() const                                                                \
    {                                                                                                                  \
        return rowToJsonText<TableName##Spec>(*this);                                                                  \
    }                                                                                                                  \
    TableName##Spec::Row TableName##Spec::Row::fromJson(const QJsonObject &json)                                       \
    {                                                                                                                  \
        return rowFromJson<TableName##Spec>(json);                                                                     \
    }                                                                                                                  \
    TableName##Spec::Row TableName##Spec::Row::fromResultRow(const QVariantMap &data, const QString &prefix)           \
    {                                                                                                                  \
        return rowFromResult<TableName##Spec>(data, prefix);                                                           \
    }                                                                                                                  \
    TableName##Spec::Row TableName##Spec::Row::fromReader(const RowReader &reader, int first)                          \
    {                                                                                                                  \
        return rowFromReader<TableName##Spec>(reader, first);                                                          \
    }                                                                                                                  \
    QString TableName##Spec::Row::toString() const                                                                     \
    {                                                                                                                  \
        return rowToString<TableName##Spec>(*this);                                                                    \
    }                                                                                                                  \
    bool TableName##Spec::Row::equals(const TableName##Spec::Row &other) const                                         \
    {                                                                                                                  \
        return rowEquals<TableName##Spec>(*this, other);                                                               \
    }                                                                                                                  \
    size_t TableName##Spec::Row::hashCode(size_t seed) const                                                           \
    {                                                                                                                  \
        return rowHash<TableName##Spec>(*this, seed);                                                                  \
    }

// The flag of toColumns is ignored for companions: they already tell absent from null, so a null
// that was set on purpose must not be dropped.
#define KIVO_DEFINE_COMPANION(TableName)                                                                               \
    ColumnMap TableName##Spec::Companion::toColumns(bool) const                                                        \
    {                                                                                                                  \
        return companionToColumns<TableName##Spec>(*this);                                                             \
    }                                                                                                                  \
    QString TableName##Spec::Companion::toString() const                                                               \
    {                                                                                                                  \
        return companionToString<TableName##Spec>(*this);                                                              \
    }

// Row methods are generated for each table in the list, but companions are named one by one. A
// table newly added to the list gets its row methods here by itself, while its companion methods
// need a line of their own below.
KIVO_FOR_EACH_TYPED_TABLE(KIVO_DEFINE_ROW)
KIVO_DEFINE_COMPANION(LocalProductsTable)
KIVO_DEFINE_COMPANION(LocalServicesTable)
KIVO_DEFINE_COMPANION(LocalSalesTable)
KIVO_DEFINE_COMPANION(LocalSaleItemsTable)
KIVO_DEFINE_COMPANION(LocalExpensesTable)
KIVO_DEFINE_COMPANION(SyncQueueTable)
KIVO_DEFINE_COMPANION(StockHistoryTable)
KIVO_DEFINE_COMPANION(CustomersTableTable)
KIVO_DEFINE_COMPANION(CreditTransactionsTableTable)
KIVO_DEFINE_COMPANION(CreditPaymentsTableTable)
KIVO_DEFINE_COMPANION(ChangeIousTableTable)
KIVO_DEFINE_COMPANION(LocalServiceJobsTable)
KIVO_DEFINE_COMPANION(LocalServiceJobItemsTable)
KIVO_DEFINE_COMPANION(LocalServiceJobPaymentsTable)

LocalProduct LocalProduct::copyWith(std::optional<bool> isActive, Value<std::optional<QString>> remoteId,
                                    std::optional<QDateTime> updatedAt) const
{
    LocalProduct copy = *this;
    if (isActive)
        copy.isActive = *isActive;
    // Two levels of optional are needed here: an absent Value keeps the old id, and a present
    // Value holding an empty optional clears it. For the other two parameters an empty optional
    // simply means "keep".
    if (remoteId.present())
        copy.remoteId = remoteId.value();
    if (updatedAt)
        copy.updatedAt = *updatedAt;
    return copy;
}

const QList<const TableHandle *> &allTypedTables()
{
// The table list is expanded twice, first to define one static object per table and then to
// collect their addresses, so the objects must come before the list. They are created on the first
// call and live until the program ends, so the pointers can be kept.
#define KIVO_TABLE_INSTANCE(TableName) &TableName##Instance,
#define KIVO_TABLE_STATIC(TableName) static const TableName TableName##Instance;
    KIVO_FOR_EACH_TYPED_TABLE(KIVO_TABLE_STATIC)
    static const QList<const TableHandle *> tables{KIVO_FOR_EACH_TYPED_TABLE(KIVO_TABLE_INSTANCE)};
#undef KIVO_TABLE_INSTANCE
#undef KIVO_TABLE_STATIC
    return tables;
}

// One statement per table, in the order of the table list.
QStringList typedTableCreateStatements()
{
    QStringList statements;
    for (const TableHandle *table : allTypedTables())
        statements << table->createStatement();
    return statements;
}
