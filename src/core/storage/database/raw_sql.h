#pragma once

#include "core/storage/database/app_database.h"

// SQL text on the local database, for the storage layer's own operations and for tests that
// set rows up and read what was written. Code outside core/storage calls AppDatabase's named
// operations instead (the operation classes it is made of); AppDatabase keeps the generic access
// private and lets only this class and the storage layer reach it.
class RawSql {
public:
    explicit RawSql(AppDatabase &db) : m_db(db) {}

    // One statement per call; parameters are "?" placeholders.
    QList<QVariantMap> select(const QString &sql, const QVariantList &args = {}) { return m_db.select(sql, args); }
    std::optional<QVariantMap> selectOne(const QString &sql, const QVariantList &args = {})
    {
        return m_db.selectOne(sql, args);
    }
    // The rows of a query read by position (row_reader.h), one call of `row` per row.
    void readRows(const QString &sql, const QVariantList &args, const std::function<void(const RowReader &)> &row)
    {
        m_db.readRows(sql, args, row);
    }
    // Runs a write and returns the number of rows it changed; the tables named are announced.
    int execute(const QString &sql, const QVariantList &args = {}, const QSet<QString> &changedTables = {})
    {
        return m_db.execute(sql, args, changedTables);
    }
    void insertMap(const QString &table, const QVariantMap &columns,
                   AppDatabase::InsertMode mode = AppDatabase::InsertMode::Insert)
    {
        m_db.insertMap(table, columns, mode);
    }
    int updateMap(const QString &table, const QVariantMap &set, const QString &whereSql,
                  const QVariantList &whereArgs = {})
    {
        return m_db.updateMap(table, set, whereSql, whereArgs);
    }

private:
    AppDatabase &m_db;
};
