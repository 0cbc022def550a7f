#pragma once

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"
#include "core/sync/sync_pass_request.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;

// The store's book of expenses: every change is written to local_expenses at once and queued
// for upload ("expense" rows of the sync queue), then a sync pass is asked for.
// - a new expense: id "exp_" + the time in milliseconds, queued as its "create";
// - an edit: queued as its "update" (one row per expense and operation: a later edit replaces
//   the one still waiting). An edit made while the creation still waits is uploaded once the
//   creation has reached the server;
// - a delete: an uploaded expense queues its "delete" with its remote id; one that never
//   reached the server takes its queued creation away and queues nothing.
class ExpenseBook {
public:
    enum class SaveResult { InvalidAmount, Created, Updated };

    ExpenseBook(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync);

    // The category keys the form offers, in order ("rent" first, the default).
    static QStringList categoryKeys();
    // The sum of the expenses dated, in local time, in the calendar month of `now`.
    static qint64 monthTotal(const QList<LocalExpense> &expenses, const QDateTime &now);

    // Reads the amount typed (parseMoneyInput); an amount of 0 or less is refused and nothing
    // is written. The description is stored trimmed, none when empty.
    SaveResult save(const QString &storeId, const QString &amountText, const QString &category,
                    const QString &description, const std::optional<LocalExpense> &existing);
    void remove(const LocalExpense &expense);

    // The store's expenses, read again whenever they change; the watch lives as a child of
    // `parent`.
    OpsWatch<QList<LocalExpense>> watchStore(const QString &storeId, QObject *parent);
    // The time the book takes as "now" (the database's clock, which tests set).
    QDateTime now() const;

private:
    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
};
