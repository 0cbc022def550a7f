#pragma once

// Typed reads and writes of one generated table over AppDatabase. Reads step the statement
// and fill each row by column position (Row::fromReader), no map per row.
//
//   localProducts(db).insert(companion);
//   localSales(db).update(set, "id = ?", {saleId});
//   auto rows = localSales(db).select("store_id = ?", {storeId}, "recorded_at DESC");
//
// Every write runs the table's insert check first (nothing runs when it fails, and an
// InvalidDataError names the refused fields), binds every value, and announces the table, so
// watch queries over it run again. Column names come from the table description only; the
// filter and order fragments are SQL written by the caller with "?" placeholders and must be
// fixed text, never built from outside input.

#include "core/storage/database/app_database.h"
#include "core/storage/database/tables.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace TypedSql {

enum class WriteKind { Insert, InsertOrReplace, InsertOrIgnore, Upsert };

// Set in a mask when the map does not name its columns in column order.
constexpr quint64 kOutOfOrder = quint64(1) << 61;
// Bit i set when column i of the table is named by the map.
quint64 presentMask(const TableHandle &table, const ColumnMap &map);
QString insertStatement(const TableHandle &table, const ColumnMap &map, WriteKind kind);
QString updateStatement(const TableHandle &table, const ColumnMap &map, const QString &whereSql);
QString selectStatement(const TableHandle &table, const QString &whereSql, const QString &orderBy);

} // namespace TypedSql

template <class Table> class TypedTable {
public:
    using Row = typename Table::Row;
    using Companion = typename Table::Companion;
    using WriteKind = TypedSql::WriteKind;

    explicit TypedTable(AppDatabase &db) : m_db(db) {}

    // The table's one shared description.
    static const Table &table()
    {
        static const Table description;
        return description;
    }
    QString tableName() const { return table().actualTableName(); }

    // Insert: the present columns (a row: its non-null fields); absent ones take their defaults.
    template <class W> void insert(const W &write) { write_(write, WriteKind::Insert); }
    // Insert, replacing a row with the same id as a whole.
    template <class W> void insertOrReplace(const W &write) { write_(write, WriteKind::InsertOrReplace); }
    // Insert, or do nothing when a row with the same id exists.
    template <class W> void insertOrIgnore(const W &write) { write_(write, WriteKind::InsertOrIgnore); }
    // Insert, or when a row with the same id exists, overwrite only the present columns.
    template <class W> void insertOnConflictUpdate(const W &write) { write_(write, WriteKind::Upsert); }

    // A batch of writes of one kind in one transaction: an item refused by the insert check
    // fails the batch and nothing of it is stored.
    template <class W> void insertAll(const QList<W> &writes, WriteKind kind = WriteKind::Insert)
    {
        if (writes.isEmpty())
            return;
        m_db.transaction([&] {
            for (const W &w : writes) {
                const ColumnMap map = w.toColumns(true);
                check(map, true, w);
                run(map, kind);
            }
        });
    }

    // Writes the present members to every row the filter selects (an empty filter selects
    // every row); returns the rows changed. With no present member nothing runs and 0 returns.
    template <class C = Companion> int update(const C &set, const QString &whereSql, const QVariantList &whereArgs = {})
    {
        const ColumnMap map = set.toColumns(true);
        check(map, false, set);
        if (map.isEmpty())
            return 0;
        QVariantList args = columnMapValues(map);
        args.append(whereArgs);
        return m_db.execute(TypedSql::updateStatement(table(), map, whereSql), args, {tableName()});
    }

    // Removes the rows the filter selects (an empty filter removes every row); returns how many.
    int deleteWhere(const QString &whereSql, const QVariantList &whereArgs = {})
    {
        QString sql = QStringLiteral("DELETE FROM \"") + tableName() + QLatin1Char('"');
        if (!whereSql.isEmpty())
            sql += QStringLiteral(" WHERE ") + whereSql;
        return m_db.execute(sql, whereArgs, {tableName()});
    }

    // The rows the filter selects, in the given order (SQLite's own order when none).
    QList<Row> select(const QString &whereSql = {}, const QVariantList &whereArgs = {}, const QString &orderBy = {})
    {
        QList<Row> rows;
        m_db.readRows(TypedSql::selectStatement(table(), whereSql, orderBy), whereArgs,
                      [&rows](const RowReader &r) { rows.append(Row::fromReader(r)); });
        return rows;
    }
    QList<Row> all() { return select(); }

    std::optional<Row> getById(const QString &id)
    {
        std::optional<Row> row;
        m_db.readRows(TypedSql::selectStatement(table(), QStringLiteral("\"id\" = ?"), {}) + QStringLiteral(" LIMIT 1"),
                      {id}, [&row](const RowReader &r) { row = Row::fromReader(r); });
        return row;
    }

private:
    // The insert check; the write's text form is made only for the error.
    template <class W> static void check(const ColumnMap &map, bool isInserting, const W &write)
    {
        const auto refused = table().validateIntegrity(map, isInserting);
        if (!refused.isEmpty())
            table().failIntegrity(refused, write.toString());
    }

    template <class W> void write_(const W &write, WriteKind kind)
    {
        const ColumnMap map = write.toColumns(true);
        check(map, true, write);
        run(map, kind);
    }

    void run(const ColumnMap &map, WriteKind kind)
    {
        // One statement text per set of columns and kind of write, made once.
        thread_local QHash<quint64, QString> statements;
        const quint64 mask = TypedSql::presentMask(table(), map);
        if (mask & TypedSql::kOutOfOrder) {
            m_db.execute(TypedSql::insertStatement(table(), map, kind), columnMapValues(map), {tableName()});
            return;
        }
        const quint64 key = (mask << 2) | quint64(kind);
        auto it = statements.constFind(key);
        if (it == statements.constEnd())
            it = statements.insert(key, TypedSql::insertStatement(table(), map, kind));
        m_db.execute(*it, columnMapValues(map), {tableName()});
    }

    AppDatabase &m_db;
};

// The typed tables of a database (the names by which the rest of the program reaches them).
inline TypedTable<LocalProductsTable> localProducts(AppDatabase &db)
{
    return TypedTable<LocalProductsTable>(db);
}
inline TypedTable<LocalServicesTable> localServices(AppDatabase &db)
{
    return TypedTable<LocalServicesTable>(db);
}
inline TypedTable<LocalSalesTable> localSales(AppDatabase &db)
{
    return TypedTable<LocalSalesTable>(db);
}
inline TypedTable<LocalSaleItemsTable> localSaleItems(AppDatabase &db)
{
    return TypedTable<LocalSaleItemsTable>(db);
}
inline TypedTable<LocalExpensesTable> localExpenses(AppDatabase &db)
{
    return TypedTable<LocalExpensesTable>(db);
}
inline TypedTable<SyncQueueTable> syncQueue(AppDatabase &db)
{
    return TypedTable<SyncQueueTable>(db);
}
inline TypedTable<StockHistoryTable> stockHistory(AppDatabase &db)
{
    return TypedTable<StockHistoryTable>(db);
}
inline TypedTable<PendingSalesTable> pendingSales(AppDatabase &db)
{
    return TypedTable<PendingSalesTable>(db);
}
inline TypedTable<CustomersTableTable> customersTable(AppDatabase &db)
{
    return TypedTable<CustomersTableTable>(db);
}
inline TypedTable<CreditTransactionsTableTable> creditTransactionsTable(AppDatabase &db)
{
    return TypedTable<CreditTransactionsTableTable>(db);
}
inline TypedTable<CreditPaymentsTableTable> creditPaymentsTable(AppDatabase &db)
{
    return TypedTable<CreditPaymentsTableTable>(db);
}
inline TypedTable<ChangeIousTableTable> changeIousTable(AppDatabase &db)
{
    return TypedTable<ChangeIousTableTable>(db);
}
inline TypedTable<LocalServiceJobsTable> localServiceJobs(AppDatabase &db)
{
    return TypedTable<LocalServiceJobsTable>(db);
}
inline TypedTable<LocalServiceJobItemsTable> localServiceJobItems(AppDatabase &db)
{
    return TypedTable<LocalServiceJobItemsTable>(db);
}
inline TypedTable<LocalServiceJobPaymentsTable> localServiceJobPayments(AppDatabase &db)
{
    return TypedTable<LocalServiceJobPaymentsTable>(db);
}
