#pragma once

// Building blocks of the typed table layer: column descriptions, optional update values,
// ordered column maps and the table handle base. The fifteen tables themselves are
// declared in tables.h.

#include "core/storage/database/database_error.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

// The kind of value a column holds, and how it is stored:
// text as TEXT, integers as 64-bit INTEGER, booleans as INTEGER 0/1,
// date-times as INTEGER whole seconds since the epoch (read back in local time).
enum class ColumnKind { Text, Integer, Boolean, DateTime };

struct ColumnDef {
    const char *sqlName;
    const char *fieldName;
    ColumnKind kind;
    bool nullable;
    const char *sqlDefault; // nullptr when the column has no default
    bool inUpdateMap;       // false: an update set never writes this column

    constexpr bool required() const { return !nullable && sqlDefault == nullptr; }
};

// The SQL default of a date-time column whose default is "now": the unix time in whole
// seconds at the moment of the insert.
#define KIVO_SQL_NOW "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"

template <ColumnKind K> struct ColumnKindType;
template <> struct ColumnKindType<ColumnKind::Text> {
    using type = QString;
};
template <> struct ColumnKindType<ColumnKind::Integer> {
    using type = qint64;
};
template <> struct ColumnKindType<ColumnKind::Boolean> {
    using type = bool;
};
template <> struct ColumnKindType<ColumnKind::DateTime> {
    using type = QDateTime;
};

// The C++ type of a row field: the kind's type, optional when the column may hold NULL.
template <ColumnKind K, bool Nullable>
using FieldType =
    std::conditional_t<Nullable, std::optional<typename ColumnKindType<K>::type>, typename ColumnKindType<K>::type>;

// One member of an update set: absent, or present with a value. For a nullable column the
// value is itself optional, and a present std::nullopt stores NULL.
template <class T> class Value {
public:
    Value() = default;
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Value> && std::is_constructible_v<T, U &&>) Value(U &&value)
        : m_value(T(std::forward<U>(value)))
    {
    }

    static Value absent() { return Value(); }

    bool present() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }

    bool operator==(const Value &) const = default;

private:
    std::optional<T> m_value;
};

// Column name to bound value, in column order. Booleans are bound as 0/1, date-times as
// whole unix seconds, NULL as a null QVariant.
using ColumnMap = QList<QPair<QString, QVariant>>;

bool columnMapContains(const ColumnMap &map, const QString &column);
QVariant columnMapValue(const ColumnMap &map, const QString &column);
QStringList columnMapNames(const ColumnMap &map);
QVariantList columnMapValues(const ColumnMap &map);
QVariantMap columnMapToVariantMap(const ColumnMap &map);

// Raised before any statement runs when a write breaks the table's rules, and by the row
// reader and fromJson when stored or given data does not fit the row type. It is a
// DatabaseError, so callers that handle database failures handle it too.
class InvalidDataError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// One column refused by the insert check.
struct ColumnRefusal {
    QString fieldName;
    QString reason;
    bool operator==(const ColumnRefusal &) const = default;
};

// Conversions between row values and stored values (shared with the typed operations).
namespace TypedValue {
// Milliseconds since the epoch divided by 1000, rounded down; a null QVariant for an
// invalid date-time.
QVariant bindDateTime(const QDateTime &time);
// Stored seconds back to a local date-time; throws InvalidDataError beyond the range of
// a date-time value.
QDateTime readDateTime(qint64 seconds);
// Whether a date-time is held in UTC (as opposed to local time or another zone).
bool isUtc(const QDateTime &time);
} // namespace TypedValue

// The table handle: what every typed table description offers, whatever the table.
class TableHandle {
public:
    virtual ~TableHandle() = default;

    virtual QString actualTableName() const = 0;
    virtual std::span<const ColumnDef> columns() const = 0;

    // The alias under which the handle was made, else the SQL table name.
    QString aliasedName() const { return m_alias.isEmpty() ? actualTableName() : m_alias; }
    QString entityName() const { return actualTableName(); }
    QStringList primaryKey() const { return {QStringLiteral("id")}; }

    // Column names in declared order.
    QStringList columnNames() const;
    const ColumnDef *column(const QString &sqlName) const;

    // The CREATE TABLE IF NOT EXISTS statement of a new database.
    QString createStatement() const;

    // The insert check: the refused columns in declared order, empty when the write may go ahead.
    QList<ColumnRefusal> validateIntegrity(const ColumnMap &columns, bool isInserting) const;
    // Throws InvalidDataError naming `what` and each refused column when the check fails.
    void checkIntegrity(const ColumnMap &columns, bool isInserting, const QString &what) const;
    // Throws the InvalidDataError of the refused columns.
    [[noreturn]] void failIntegrity(const QList<ColumnRefusal> &refused, const QString &what) const;

    // Equal when of the same table class under the same name in use.
    friend bool operator==(const TableHandle &a, const TableHandle &b)
    {
        return typeid(a) == typeid(b) && a.aliasedName() == b.aliasedName();
    }
    friend size_t qHash(const TableHandle &table, size_t seed = 0)
    {
        return qHashMulti(seed, table.aliasedName(), table.actualTableName());
    }

protected:
    explicit TableHandle(QString alias = {}) : m_alias(std::move(alias)) {}
    QString m_alias;
};

// The description of one typed table, made from its spec (see tables.h).
template <class Spec> class GeneratedTable : public TableHandle {
public:
    using Row = typename Spec::Row;
    using Companion = typename Spec::Companion;

    explicit GeneratedTable(QString alias = {}) : TableHandle(std::move(alias)) {}

    QString actualTableName() const override { return QString::fromLatin1(Spec::tableName); }
    std::span<const ColumnDef> columns() const override { return Spec::columns; }

    // The same table under another name for one statement (an upsert's "excluded").
    GeneratedTable createAlias(const QString &alias) const { return GeneratedTable(alias); }

    // The row reader: columns looked up under "<prefix>.<column>" when a prefix is given.
    Row map(const QVariantMap &data, const QString &tablePrefix = {}) const
    {
        return Row::fromResultRow(data, tablePrefix);
    }
};
