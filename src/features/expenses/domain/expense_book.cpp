/*
 * Keeps the local table of expenses and the sync queue in step. save() and remove() change both
 * inside one transaction and ask for a sync pass only after it, when the queued row is there to be
 * read. Callers get the changed rows back through watchStore(), not from these two calls. The
 * clock that dates a new expense is also what now() returns, and the screen passes that on to
 * monthTotal().
 */
#include "features/expenses/domain/expense_book.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/utils/money_input.h"

#include <QJsonValue>

namespace {

// Used both to queue a change and to drop a waiting creation in remove(); the two must agree or
// the creation would not be found.
const QString kEntity = QStringLiteral("expense");

constexpr const char *kCategories[] = {"rent", "electricity", "transport", "salaries", "supplies", "other"};

QueuedChange queueRow(const QString &operation, const QString &expenseId, const OrderedJson &payload)
{
    return {kEntity, operation, expenseId, payload.text(), QueueRowKey::change};
}

} // namespace

ExpenseBook::ExpenseBook(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync)
    : m_db(std::move(db)), m_triggerSync(std::move(triggerSync))
{
}

QStringList ExpenseBook::categoryKeys()
{
    QStringList keys;
    for (const char *key : kCategories)
        keys << QString::fromLatin1(key);
    return keys;
}

qint64 ExpenseBook::monthTotal(const QList<LocalExpense> &expenses, const QDateTime &now)
{
    // Both dates are turned to local time before they are compared: at UTC+1, an expense of 31
    // January 23:30 UTC falls on 1 February and counts for February.
    const QDate today = now.toLocalTime().date();
    qint64 total = 0;
    for (const LocalExpense &e : expenses) {
        const QDate day = e.expenseDate.toLocalTime().date();
        if (day.year() == today.year() && day.month() == today.month())
            total += e.amount;
    }
    return total;
}

ExpenseBook::SaveResult ExpenseBook::save(const QString &storeId, const QString &amountText, const QString &category,
                                          const QString &description, const std::optional<LocalExpense> &existing)
{
    // Text that cannot be read becomes 0 and is refused like a typed "0", before the database is
    // touched.
    const qint64 amount = parseMoneyInput(amountText.trimmed()).value_or(0);
    if (amount <= 0)
        return SaveResult::InvalidAmount;
    const QString text = description.trimmed();
    // An empty description is stored as none, but the payloads below carry the empty text, so an
    // edit that clears it still sends the field.
    const std::optional<QString> stored = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    AppDatabase &db = *m_db;
    SaveResult result = SaveResult::Created;
    db.transaction([&] {
        if (existing) {
            db.jobService().updateExpenseLocal(amount, category, stored, existing->id);
            // The store comes from the expense itself, not from the argument, and no date is sent
            // because an edit does not change it.
            enqueueChange(db, queueRow(QStringLiteral("update"), existing->id,
                                       OrderedJson()
                                           .add("storeId", existing->storeId)
                                           .add("category", category)
                                           .add("description", text)
                                           .add("amount", QJsonValue(amount))));
            result = SaveResult::Updated;
            return;
        }
        // One reading of the clock gives the id, the stored date and the uploaded date, so the
        // three agree.
        const QDateTime now = db.clockNow();
        const QString id = QStringLiteral("exp_") + QString::number(now.toMSecsSinceEpoch());
        LocalExpensesCompanion row;
        row.id = id;
        row.storeId = storeId;
        row.category = category;
        row.description = stored;
        row.amount = amount;
        row.expenseDate = now;
        db.jobService().insertExpense(row);
        enqueueChange(db, queueRow(QStringLiteral("create"), id,
                                   OrderedJson()
                                       .add("storeId", storeId)
                                       .add("category", category)
                                       .add("description", text)
                                       .add("amount", QJsonValue(amount))
                                       .add("expenseDate", localIsoText(now))));
    });
    if (m_triggerSync)
        m_triggerSync();
    return result;
}

void ExpenseBook::remove(const LocalExpense &expense)
{
    AppDatabase &db = *m_db;
    bool queued = false;
    db.transaction([&] {
        // Read before the local row is deleted; the answer decides what happens to the queue.
        const QString remote = db.deadLetters().expenseRemoteId(expense.id).value_or(QString());
        db.jobService().deleteExpenseLocal(expense.id);
        if (!remote.isEmpty()) {
            enqueueChange(db, queueRow(QStringLiteral("delete"), expense.id,
                                       OrderedJson().add("storeId", expense.storeId).add("remoteId", remote)));
            queued = true;
        } else {
            // The server has no copy to delete, but a creation left waiting would still upload the
            // expense.
            dropQueuedChange(db, kEntity, QStringLiteral("create"), expense.id);
        }
    });
    if (queued && m_triggerSync)
        m_triggerSync();
}

OpsWatch<QList<LocalExpense>> ExpenseBook::watchStore(const QString &storeId, QObject *parent)
{
    return m_db->jobService().watchExpensesForStore(storeId, parent);
}

QDateTime ExpenseBook::now() const
{
    return m_db->clockNow();
}
