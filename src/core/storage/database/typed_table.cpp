#include "core/storage/database/typed_table.h"

#include <QStringList>
#include <optional>

namespace TypedSql {

namespace {

QString quoted(const char *name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// The declared column behind each map entry, in map order. Maps reaching here passed the
// insert check, so every name is a declared column.
QList<const ColumnDef *> mapColumns(const TableHandle &table, const ColumnMap &map)
{
    QList<const ColumnDef *> out;
    out.reserve(map.size());
    for (const auto &entry : map) {
        const ColumnDef *col = table.column(entry.first);
        if (!col)
            throw InvalidDataError(
                QStringLiteral("%1 is not a column of %2").arg(entry.first, table.actualTableName()));
        out.append(col);
    }
    return out;
}

} // namespace

quint64 presentMask(const TableHandle &table, const ColumnMap &map)
{
    const auto cols = table.columns();
    const std::size_t n = cols.size();
    quint64 mask = 0;
    std::size_t next = 0;
    bool inOrder = true;
    std::optional<std::size_t> previous;
    for (const auto &entry : map) {
        // Maps are in column order: walk on from the last column found.
        std::size_t k = 0;
        while (k < n && entry.first != QLatin1String(cols[(next + k) % n].sqlName))
            ++k;
        if (k == n)
            throw InvalidDataError(
                QStringLiteral("%1 is not a column of %2").arg(entry.first, table.actualTableName()));
        const std::size_t found = (next + k) % n;
        if (previous && found <= *previous)
            inOrder = false;
        previous = found;
        mask |= quint64(1) << found;
        next = found + 1;
    }
    // The map's order decides the order of the bound values: a map out of column order is
    // marked so that it never shares a statement with the ordered one.
    if (!inOrder)
        mask |= kOutOfOrder;
    return mask;
}

QString insertStatement(const TableHandle &table, const ColumnMap &map, WriteKind kind)
{
    QString verb;
    switch (kind) {
    case WriteKind::Insert:
    case WriteKind::Upsert:
        verb = QStringLiteral("INSERT INTO ");
        break;
    case WriteKind::InsertOrReplace:
        verb = QStringLiteral("INSERT OR REPLACE INTO ");
        break;
    case WriteKind::InsertOrIgnore:
        verb = QStringLiteral("INSERT OR IGNORE INTO ");
        break;
    }
    QString sql = verb + QLatin1Char('"') + table.actualTableName() + QLatin1Char('"');
    const auto cols = mapColumns(table, map);
    if (cols.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
        return sql;
    }
    QStringList names, marks, sets;
    for (const ColumnDef *col : cols) {
        names << quoted(col->sqlName);
        marks << QStringLiteral("?");
        sets << quoted(col->sqlName) + QStringLiteral(" = excluded.") + quoted(col->sqlName);
    }
    sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
           marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (kind == WriteKind::Upsert)
        sql += QStringLiteral(" ON CONFLICT(\"id\") DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    return sql;
}

QString updateStatement(const TableHandle &table, const ColumnMap &map, const QString &whereSql)
{
    QStringList sets;
    for (const ColumnDef *col : mapColumns(table, map))
        sets << quoted(col->sqlName) + QStringLiteral(" = ?");
    QString sql = QStringLiteral("UPDATE \"") + table.actualTableName() + QStringLiteral("\" SET ") +
                  sets.join(QStringLiteral(", "));
    if (!whereSql.isEmpty())
        sql += QStringLiteral(" WHERE ") + whereSql;
    return sql;
}

QString selectStatement(const TableHandle &table, const QString &whereSql, const QString &orderBy)
{
    // The column list of a table never changes while the program runs: made once per table
    // (reads by id come here for every row an upload touches).
    thread_local QHash<QString, QString> heads;
    const QString name = table.actualTableName();
    auto head = heads.constFind(name);
    if (head == heads.constEnd()) {
        QStringList names;
        for (const auto &col : table.columns())
            names << quoted(col.sqlName);
        head = heads.insert(name, QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) +
                                      QStringLiteral(" FROM \"") + name + QLatin1Char('"'));
    }
    QString sql = *head;
    if (!whereSql.isEmpty())
        sql += QStringLiteral(" WHERE ") + whereSql;
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return sql;
}

} // namespace TypedSql
