/*
 * Stores and reads customers with their running debt, the credits given to them, the repayments,
 * and the change notes. Reads fetch typed rows and turn them into models, and each watch wraps the
 * matching read so that both return the same result. The running debt, a credit's balance and the
 * payment row are written by separate methods, none of which adjusts the others. No transaction is
 * opened here, so a caller recording a repayment has to group those writes itself.
 */
#include "core/storage/database/credit_book_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"

namespace {

// Shared by the writes that name their table and by the watches that observe it, so both use the
// same spelling.
const QString kCustomers = QStringLiteral("customers_table");
const QString kCredits = QStringLiteral("credit_transactions_table");
const QString kNotes = QStringLiteral("change_ious_table");

// Keeps the order of the rows, so the ordering chosen in a query reaches the caller. Model has to
// be named at the call, while Row is deduced.
template <class Model, class Row> QList<Model> modelsOf(const QList<Row> &rows)
{
    QList<Model> out;
    out.reserve(rows.size());
    for (const Row &row : rows)
        out.append(Model::fromDrift(row));
    return out;
}

// None becomes an invalid QVariant, which stands for SQL NULL, so a missing text stays distinct
// from an empty one.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

// ---- customers ----------------------------------------------------------------------------

std::optional<CustomerModel> CreditBookOps::customerById(const QString &customerId)
{
    const auto row = customersTable(database()).getById(customerId);
    if (!row)
        return std::nullopt;
    return CustomerModel::fromDrift(*row);
}

OpsWatch<std::optional<CustomerModel>> CreditBookOps::watchCustomerById(const QString &customerId, QObject *parent)
{
    // The id is captured by value because the read can run again after this call has returned,
    // when a reference would dangle. `this` is captured as well, so this object has to outlive the
    // watch.
    return OpsWatch<std::optional<CustomerModel>>(
        database(), {kCustomers}, [this, customerId] { return customerById(customerId); }, parent);
}

QList<CustomerModel> CreditBookOps::customersWithPhone(const QString &storeId, const QString &phone)
{
    // The phone is compared as stored, with no trimming or reformatting: "555 01" does not find
    // "55501". Several customers may share a phone, hence a list.
    return modelsOf<CustomerModel>(
        customersTable(database())
            .select(QStringLiteral("store_id = ? AND phone = ?"), {storeId, phone}, QStringLiteral("rowid")));
}

void CreditBookOps::insertCustomer(const CustomersTableData &row)
{
    customersTable(database()).insert(row);
}

bool CreditBookOps::updateCustomerProfile(const CustomerProfileEdit &edit, const QDateTime &now)
{
    // All the profile columns are overwritten, so an optional field left empty in the edit clears
    // the stored value. A "pending_create" customer whose remote id is NULL or only blanks keeps
    // that status; with remote id "r7" it becomes "pending_update". The result is true even when
    // the edit equals what was stored, as SQLite counts matched rows.
    return database().execute(
               QStringLiteral("UPDATE customers_table SET name = ?, phone = ?, email = ?, address = ?, birthday = ?, "
                              "notes = ?, updated_at = ?, sync_status = CASE WHEN sync_status = 'pending_create' AND "
                              "(remote_id IS NULL OR TRIM(remote_id) = '') THEN 'pending_create' ELSE "
                              "'pending_update' END WHERE id = ?"),
               {edit.name, edit.phone, optionalText(edit.email), optionalText(edit.address),
                optionalText(edit.birthday), optionalText(edit.notes), now.toSecsSinceEpoch(), edit.customerId},
               {kCustomers}) > 0;
}

qint64 CreditBookOps::customerTotalDebt(const QString &customerId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT total_debt FROM customers_table WHERE id = ?"), {customerId});
    // A missing customer throws and does not read as 0, which would look like a customer who owes
    // nothing.
    if (!row)
        throw DatabaseError(QStringLiteral("no customer with the id %1").arg(customerId.left(80)));
    return row->value(QStringLiteral("total_debt")).toLongLong();
}

// Writes an absolute value, not a difference. To add 200 to a debt of 500 the caller reads 500
// with customerTotalDebt and sets 700, both inside one transaction, or a change made in between is
// overwritten. The sync status is left alone.
void CreditBookOps::setCustomerTotalDebt(const QString &customerId, qint64 totalDebt, const QDateTime &now)
{
    const int changed =
        database().execute(QStringLiteral("UPDATE customers_table SET total_debt = ?, updated_at = ? WHERE id = ?"),
                           {totalDebt, now.toSecsSinceEpoch(), customerId}, {kCustomers});
    if (changed == 0)
        throw DatabaseError(QStringLiteral("no customer with the id %1").arg(customerId.left(80)));
}

QList<CustomerModel> CreditBookOps::customersForStore(const QString &storeId)
{
    // Nothing orders customers with equal debts, so callers can't rely on their sequence.
    return modelsOf<CustomerModel>(
        customersTable(database())
            .select(QStringLiteral("store_id = ?"), {storeId}, QStringLiteral("total_debt DESC")));
}

OpsWatch<QList<CustomerModel>> CreditBookOps::watchCustomersForStore(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<CustomerModel>>(
        database(), {kCustomers}, [this, storeId] { return customersForStore(storeId); }, parent);
}

// ---- credits and repayments ---------------------------------------------------------------

void CreditBookOps::insertCredit(const CreditTransactionsTableData &row, const std::optional<QString> &saleId)
{
    // An absent time stays NULL; as 0 it would read as settled in 1970.
    const auto seconds = [](const std::optional<QDateTime> &t) {
        return t ? QVariant(t->toSecsSinceEpoch()) : QVariant();
    };
    // Values are bound by position, so the column list and the value list have to be changed
    // together and in the same order. sale_id comes from its own argument. The sync status is
    // stored as the row gives it, which leaves the choice to the caller.
    database().execute(
        QStringLiteral("INSERT INTO credit_transactions_table (id, store_id, customer_id, employee_id, "
                       "original_amount, amount_paid, remaining_balance, status, description, remote_id, sync_status, "
                       "credit_date, settled_at, updated_at, sale_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?)"),
        {row.id, row.storeId, row.customerId, optionalText(row.employeeId), row.originalAmount, row.amountPaid,
         row.remainingBalance, row.status, optionalText(row.description), optionalText(row.remoteId), row.syncStatus,
         row.creditDate.toSecsSinceEpoch(), seconds(row.settledAt), row.updatedAt.toSecsSinceEpoch(),
         optionalText(saleId)},
        {kCredits});
}

std::optional<CreditTransactionModel> CreditBookOps::creditById(const QString &creditId)
{
    const auto row = creditTransactionsTable(database()).getById(creditId);
    if (!row)
        return std::nullopt;
    return CreditTransactionModel::fromDrift(*row);
}

std::optional<QString> CreditBookOps::creditSaleId(const QString &creditId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT sale_id FROM credit_transactions_table WHERE id = ?"), {creditId});
    if (!row)
        return std::nullopt;
    const QVariant sale = row->value(QStringLiteral("sale_id"));
    // A credit without a sale and a credit that does not exist both end in none; a caller who must
    // tell them apart asks creditById.
    if (!sale.isValid() || sale.isNull())
        return std::nullopt;
    return sale.toString();
}

// Takes finished totals and does no arithmetic: after 400 is paid on an untouched credit of 1000
// the caller passes 400 and 600. Nothing checks that the two add up to the original amount, and an
// unknown id is not reported.
void CreditBookOps::setCreditRepaid(const QString &creditId, qint64 amountPaid, qint64 remainingBalance,
                                    const QString &status, const std::optional<QDateTime> &settledAt,
                                    const QDateTime &now)
{
    CreditTransactionsTableCompanion set;
    set.amountPaid = amountPaid;
    set.remainingBalance = remainingBalance;
    set.status = status;
    // Assigned even when it is none, so that a credit with something left has no settled time.
    set.settledAt = settledAt;
    set.updatedAt = now;
    creditTransactionsTable(database()).update(set, QStringLiteral("id = ?"), {creditId});
}

void CreditBookOps::setCreditDescription(const QString &creditId, const std::optional<QString> &description)
{
    // Neither updated_at nor the sync status moves, so a description taken from pulled data does
    // not mark the credit as changed locally.
    database().execute(QStringLiteral("UPDATE credit_transactions_table SET description = ? WHERE id = ?"),
                       {optionalText(description), creditId}, {QStringLiteral("credit_transactions_table")});
}

// Records the payment alone. The credit's balance and the customer's debt change only through
// setCreditRepaid and setCustomerTotalDebt.
void CreditBookOps::insertCreditPayment(const CreditPaymentsTableData &row)
{
    creditPaymentsTable(database()).insert(row);
}

QList<CreditTransactionModel> CreditBookOps::creditsForStore(const QString &storeId)
{
    // Credit dates are stored in whole seconds, so two credits can easily share one; the rowid
    // then puts the later inserted first.
    return modelsOf<CreditTransactionModel>(
        creditTransactionsTable(database())
            .select(QStringLiteral("store_id = ?"), {storeId}, QStringLiteral("credit_date DESC, rowid DESC")));
}

OpsWatch<QList<CreditTransactionModel>> CreditBookOps::watchCreditsForStore(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<CreditTransactionModel>>(
        database(), {kCredits}, [this, storeId] { return creditsForStore(storeId); }, parent);
}

// Filters by customer alone, so a caller interested in one store has to narrow the result itself.
QList<CreditTransactionModel> CreditBookOps::creditsForCustomer(const QString &customerId)
{
    return modelsOf<CreditTransactionModel>(
        creditTransactionsTable(database())
            .select(QStringLiteral("customer_id = ?"), {customerId}, QStringLiteral("credit_date DESC, rowid DESC")));
}

OpsWatch<QList<CreditTransactionModel>> CreditBookOps::watchCreditsForCustomer(const QString &customerId,
                                                                               QObject *parent)
{
    return OpsWatch<QList<CreditTransactionModel>>(
        database(), {kCredits}, [this, customerId] { return creditsForCustomer(customerId); }, parent);
}

// ---- change notes -------------------------------------------------------------------------

std::optional<ChangeIouModel> CreditBookOps::changeIouById(const QString &noteId)
{
    const auto row = changeIousTable(database()).getById(noteId);
    if (!row)
        return std::nullopt;
    return ChangeIouModel::fromDrift(*row);
}

QList<ChangeIouModel> CreditBookOps::pendingChangeIousWithCode(const QString &storeId, const QString &code)
{
    // Settled notes are left out, so a code that was used before finds only the note still open.
    // The oldest inserted comes first.
    return modelsOf<ChangeIouModel>(changeIousTable(database())
                                        .select(QStringLiteral("store_id = ? AND status = 'pending' AND code = ?"),
                                                {storeId, code}, QStringLiteral("rowid")));
}

void CreditBookOps::insertChangeIou(const ChangeIousTableData &row)
{
    changeIousTable(database()).insert(row);
}

bool CreditBookOps::settlePendingChangeIou(const QString &noteId, const std::optional<QString> &settledBy,
                                           const QDateTime &now)
{
    // Testing the status in the same statement that changes it lets a note be settled only once: a
    // second call finds "settled", changes no row and returns false, and the first employee and
    // time stay. An unknown id also returns false.
    return database().execute(QStringLiteral("UPDATE change_ious_table SET settled_by_employee_id = ?, status = "
                                             "'settled', settled_at = ?, sync_status = 'pending_update' WHERE id = ? "
                                             "AND status = 'pending'"),
                              {optionalText(settledBy), now.toSecsSinceEpoch(), noteId}, {kNotes}) > 0;
}

QList<ChangeIouModel> CreditBookOps::pendingChangeIous(const QString &storeId)
{
    return modelsOf<ChangeIouModel>(changeIousTable(database())
                                        .select(QStringLiteral("store_id = ? AND status = 'pending'"), {storeId},
                                                QStringLiteral("issued_at DESC, rowid DESC")));
}

OpsWatch<QList<ChangeIouModel>> CreditBookOps::watchPendingChangeIous(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<ChangeIouModel>>(
        database(), {kNotes}, [this, storeId] { return pendingChangeIous(storeId); }, parent);
}

// For id "c1" and name " Ana ", a note carrying "c1" matches whatever name it has, and a note
// without an id matches when its name is "ANA". A note named "Ana" but carrying "c2" does not,
// because the name counts only where no id is stored.
QList<ChangeIouModel> CreditBookOps::changeIousForCustomer(const QString &storeId, const QString &customerId,
                                                           const QString &customerName)
{
    const QString id = customerId.trimmed();
    const QString name = customerName.trimmed();
    return modelsOf<ChangeIouModel>(
        changeIousTable(database())
            .select(QStringLiteral(
                        "store_id = ? AND ((? <> '' AND customer_id = ?) OR ((customer_id IS NULL OR customer_id = '') "
                        "AND ? <> '' AND fold_text(customer_name) = fold_text(?)))"),
                    {storeId, id, id, name, name}, QStringLiteral("issued_at DESC, rowid DESC")));
}

OpsWatch<QList<ChangeIouModel>> CreditBookOps::watchChangeIousForCustomer(const QString &storeId,
                                                                          const QString &customerId,
                                                                          const QString &customerName, QObject *parent)
{
    // Id and name are fixed when the watch is made, and only the notes table is watched. After a
    // customer is renamed, a new watch is needed to match notes by the new name.
    return OpsWatch<QList<ChangeIouModel>>(
        database(), {kNotes},
        [this, storeId, customerId, customerName] { return changeIousForCustomer(storeId, customerId, customerName); },
        parent);
}
