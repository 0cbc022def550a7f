/*
 * Construction and table announcements both lead to schedule(), whose zero-delay timer calls
 * refresh() from the event loop, after the caller has had time to connect its slots.
 */
#include "core/storage/database/watch_query.h"

#include "core/storage/database/app_database.h"

#include <QTimer>

WatchQuery::WatchQuery(AppDatabase *db, QString sql, QVariantList args, QSet<QString> tables, QObject *parent)
    : QObject(parent), m_db(db), m_sql(std::move(sql)), m_args(std::move(args)), m_tables(std::move(tables))
{
    if (m_db)
        connect(m_db, &AppDatabase::tablesChanged, this, &WatchQuery::onTablesChanged);
    schedule();
}

void WatchQuery::onTablesChanged(const QSet<QString> &tables)
{
    if (m_tables.intersects(tables))
        schedule();
}

void WatchQuery::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        // If refresh() raises the generation from 3 to 4 and a new run is then scheduled, the flag
        // is set again; only the number tells the old timer to stop.
        if (!m_scheduled || generation != m_generation)
            return; // a refresh() ran in between
        refresh();
    });
}

void WatchQuery::refresh()
{
    m_scheduled = false;
    ++m_generation;
    if (!m_db) {
        emit failed(QStringLiteral("the database is gone"));
        return;
    }
    QList<QVariantMap> rows;
    try {
        rows = m_db->select(m_sql, m_args);
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    // Without m_hasResult, an empty first result would equal the initial rows and never be
    // announced.
    if (m_hasResult && rows == m_rows)
        return;
    m_rows = std::move(rows);
    m_hasResult = true;
    emit resultChanged(m_rows);
}
