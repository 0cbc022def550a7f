#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class AppDatabase;

// A query kept up to date: it runs once shortly after it is made (its first result is always
// delivered), and again whenever the database announces a change to one of its tables. Several
// announcements in one turn of the event loop cause one re-run. resultChanged is emitted only
// when the rows differ from the last delivered ones. A failing run emits failed and keeps the
// last result.
class WatchQuery : public QObject {
    Q_OBJECT
public:
    WatchQuery(AppDatabase *db, QString sql, QVariantList args, QSet<QString> tables, QObject *parent = nullptr);

    const QString &sql() const { return m_sql; }
    const QSet<QString> &tables() const { return m_tables; }
    // The last result delivered (empty before the first run).
    const QList<QVariantMap> &rows() const { return m_rows; }
    bool hasResult() const { return m_hasResult; }

public slots:
    // Runs the query now (a pending re-run is dropped) and emits when the result changed.
    void refresh();

signals:
    void resultChanged(const QList<QVariantMap> &rows);
    void failed(const QString &message);

private slots:
    void onTablesChanged(const QSet<QString> &tables);

private:
    void schedule();

    QPointer<AppDatabase> m_db;
    QString m_sql;
    QVariantList m_args;
    QSet<QString> m_tables;
    QList<QVariantMap> m_rows;
    bool m_hasResult = false;
    bool m_scheduled = false;
    quint64 m_generation = 0;
};
