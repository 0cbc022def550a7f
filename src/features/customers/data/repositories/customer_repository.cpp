/*
 * Keeps customers, credits and repayments in the local database together with the upload queue.
 * Each write runs in one transaction that changes the rows, adjusts the customer's total debt
 * where money is involved and queues a JSON description of the change; an exception inside it
 * undoes all of that. The upload pass is requested only after the transaction has returned, so it
 * finds the queued row in place. Reads go straight to the database's credit book and sales
 * operations, and the repository itself caches nothing.
 */
#include "features/customers/data/repositories/customer_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_enqueue.h"

#include <QUuid>
#include <algorithm>

namespace {

const QString kCustomer = QStringLiteral("customer");
const QString kNewRowStatus = QStringLiteral("pending_create");

// Ids are made on the device, so a row can be stored, and named in its queued change, before the
// server knows of it.
QString newRowId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Creations pass QueueRowKey::each and profile edits pass QueueRowKey::change, under which a later
// edit takes the place of one still queued. The payload becomes text here, so later changes to the
// JSON object do not reach the queue.
QueuedChange creditBookChange(QueueRowKey key, const QString &entityType, const QString &operation,
                              const QString &localId, const OrderedJson &payload)
{
    return {entityType, operation, localId, payload.text(), key};
}

// Picks QJsonValue's qint64 constructor, so an amount enters the payload as a number and not as
// text.
QJsonValue wholeAmount(qint64 amount)
{
    return QJsonValue(amount);
}

} // namespace

// With 300 still owed the message reads "must be between 1 and the 300 still owed". The figure is
// also kept as a number, for callers that word their own message.
CreditPaymentOutOfRange::CreditPaymentOutOfRange(qint64 stillOwed)
    : std::invalid_argument(QStringLiteral("must be between 1 and the %1 still owed").arg(stillOwed).toStdString()),
      m_stillOwed(stillOwed)
{
}

CustomerRepository::CustomerRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync)
    : m_db(std::move(db)), m_triggerSync(std::move(triggerSync))
{
}

CustomerModel CustomerRepository::findOrCreateCustomer(const QString &name, const QString &phone,
                                                       const QString &storeId)
{
    AppDatabase &db = *m_db;
    // Carries an existing customer out of the transaction. The lambda must return a CustomerModel
    // on both paths, so on a match it returns an empty one, which is not used.
    std::optional<CustomerModel> found;
    const CustomerModel created = db.transaction([&] {
        // Without a phone there is nothing to match on, so two calls with the same name and no
        // phone make two customers.
        if (!phone.isEmpty()) {
            const QList<CustomerModel> matches = db.creditBook().customersWithPhone(storeId, phone);
            // Two matches leave no way to tell which customer is meant; the throw comes before the
            // first write.
            if (matches.size() > 1)
                throw DatabaseError(
                    QStringLiteral("%1 customers of the store have the phone given").arg(matches.size()));
            if (matches.size() == 1) {
                found = matches.first();
                return CustomerModel{};
            }
        }
        // One reading of the clock serves both times, so a new row has equal createdAt and
        // updatedAt.
        const QDateTime now = db.clockNow();
        CustomersTableData row;
        row.id = newRowId();
        row.storeId = storeId;
        row.name = name;
        row.phone = phone;
        row.totalDebt = 0;
        row.trustLevel = QStringLiteral("unknown");
        row.syncStatus = kNewRowStatus;
        row.createdAt = now;
        row.updatedAt = now;
        db.creditBook().insertCustomer(row);
        enqueueChange(db,
                      creditBookChange(QueueRowKey::each, kCustomer, QStringLiteral("create"), row.id,
                                       OrderedJson().add("storeId", storeId).add("name", name).add("phone", phone)));
        return CustomerModel::fromDrift(row);
    });
    // A match wrote and queued nothing, so it returns before a sync is requested.
    if (found)
        return *found;
    requestSync();
    return created;
}

CreditTransactionModel CustomerRepository::giveCreditToCustomer(const NewCredit &credit)
{
    AppDatabase &db = *m_db;
    const QString creditId = newRowId();
    const QDateTime now = db.clockNow();
    CreditTransactionsTableData row;
    row.id = creditId;
    row.storeId = credit.storeId;
    row.customerId = credit.customerId;
    row.employeeId = credit.employeeId;
    row.originalAmount = credit.amount;
    row.amountPaid = 0;
    // A credit of 5000 starts with 0 paid and 5000 remaining; recordCreditPayment later moves
    // amounts from the second to the first.
    row.remainingBalance = credit.amount;
    row.status = QStringLiteral("outstanding");
    row.description = credit.description;
    row.syncStatus = kNewRowStatus;
    row.creditDate = now;
    row.updatedAt = now;

    // Everything the payload needs is known beforehand, so it is built outside the transaction and
    // holds the same id and time as the row.
    OrderedJson payload;
    payload.add("storeId", credit.storeId)
        .add("customerId", credit.customerId)
        .add("employeeId", credit.employeeId)
        .add("amount", wholeAmount(credit.amount))
        .add("description", credit.description)
        .add("date", localIsoText(now));
    // A credit that comes from no sale leaves the key out altogether.
    if (credit.saleId)
        payload.add("saleId", *credit.saleId);

    db.transaction([&] {
        db.creditBook().insertCredit(row, credit.saleId);
        // The debt is read in the same transaction that writes it back, after the credit is
        // inserted: 2000 owed plus a credit of 5000 becomes 7000.
        const qint64 debt = db.creditBook().customerTotalDebt(credit.customerId);
        db.creditBook().setCustomerTotalDebt(credit.customerId, debt + credit.amount, now);
        enqueueChange(db, creditBookChange(QueueRowKey::each, QStringLiteral("credit"), QStringLiteral("create"),
                                           creditId, payload));
    });
    requestSync();
    return CreditTransactionModel::fromDrift(row);
}

void CustomerRepository::recordCreditPayment(const Repayment &r)
{
    AppDatabase &db = *m_db;
    const QDateTime now = db.clockNow();
    db.transaction([&] {
        // The balance is read afresh here, since the one the caller last saw may be out of date.
        // Both checks come before the first write.
        const std::optional<CreditTransactionModel> credit = db.creditBook().creditById(r.creditTransactionId);
        // The id comes from the caller and may have any length, so at most its first 80 characters
        // go into the message.
        if (!credit)
            throw DatabaseError(QStringLiteral("no credit with the id %1").arg(r.creditTransactionId.left(80)));
        if (r.amountPaid < 1 || r.amountPaid > credit->remainingBalance)
            throw CreditPaymentOutOfRange(credit->remainingBalance);
        // Say 5000 was lent and 3000 is still owed. Paying 1000 leaves 2000 and the credit is
        // partial; paying 3000 leaves 0 and it is settled. The upper bound keeps the new balance
        // from exceeding the original amount.
        const qint64 left = std::clamp<qint64>(credit->remainingBalance - r.amountPaid, 0, credit->originalAmount);
        const bool settled = left <= 0;

        CreditPaymentsTableData payment;
        payment.id = newRowId();
        payment.creditTransactionId = credit->id;
        payment.storeId = r.storeId;
        payment.customerId = r.customerId;
        payment.collectedByEmployeeId = r.collectedByEmployeeId;
        payment.amountPaid = r.amountPaid;
        payment.paymentMethod = r.paymentMethod;
        payment.notes = r.notes;
        payment.syncStatus = kNewRowStatus;
        payment.paidAt = now;
        db.creditBook().insertCreditPayment(payment);
        // The amount paid is cumulative: 2000 paid before plus 1000 now is stored as 3000. The
        // settled time stays empty while anything is owed.
        db.creditBook().setCreditRepaid(credit->id, credit->amountPaid + r.amountPaid, left,
                                        settled ? QStringLiteral("settled") : QStringLiteral("partial"),
                                        settled ? std::optional<QDateTime>(now) : std::nullopt, now);
        const qint64 debt = db.creditBook().customerTotalDebt(r.customerId);
        // The customer's total is kept apart from the single credits, so it gets its own floor: a
        // debt of 800 less a payment of 1000 is stored as 0.
        db.creditBook().setCustomerTotalDebt(r.customerId, std::max<qint64>(debt - r.amountPaid, 0), now);
        enqueueChange(db, creditBookChange(QueueRowKey::each, QStringLiteral("credit_payment"),
                                           QStringLiteral("create"), payment.id,
                                           OrderedJson()
                                               .add("storeId", r.storeId)
                                               .add("creditTransactionId", credit->id)
                                               .add("customerId", r.customerId)
                                               .add("amountPaid", wholeAmount(r.amountPaid))
                                               .add("paymentMethod", r.paymentMethod)
                                               .add("notes", r.notes)
                                               .add("collectedByEmployeeId", r.collectedByEmployeeId)
                                               .add("date", localIsoText(now))));
    });
    requestSync();
}

void CustomerRepository::updateCustomerProfile(const ProfileEdit &e)
{
    AppDatabase &db = *m_db;
    const QDateTime now = db.clockNow();
    db.transaction([&] {
        // A false result means that no row had the id; throwing inside the transaction keeps an
        // edit of an unknown customer out of the queue.
        if (!db.creditBook().updateCustomerProfile(
                CustomerProfileEdit{e.customerId, e.name, e.phone, e.email, e.address, e.birthday, e.notes}, now))
            throw DatabaseError(QStringLiteral("no customer with the id %1").arg(e.customerId.left(80)));
        QueuedChange row = creditBookChange(QueueRowKey::change, kCustomer, QStringLiteral("update"), e.customerId,
                                            OrderedJson()
                                                .add("storeId", e.storeId)
                                                .add("name", e.name)
                                                .add("phone", e.phone)
                                                .add("email", e.email)
                                                .add("address", e.address)
                                                .add("birthday", e.birthday)
                                                .add("notes", e.notes));
        enqueueChange(db, row);
    });
    requestSync();
}

// The caller's parent is handed on to the watch, as in the other watch methods; the repository
// keeps no reference to what it returns.
OpsWatch<QList<CustomerModel>> CustomerRepository::watchCustomers(const QString &storeId, QObject *parent)
{
    return m_db->creditBook().watchCustomersForStore(storeId, parent);
}

OpsWatch<QList<CreditTransactionModel>> CustomerRepository::watchStoreCredits(const QString &storeId, QObject *parent)
{
    return m_db->creditBook().watchCreditsForStore(storeId, parent);
}

OpsWatch<QList<CreditTransactionModel>> CustomerRepository::watchCustomerCredits(const QString &customerId,
                                                                                 QObject *parent)
{
    return m_db->creditBook().watchCreditsForCustomer(customerId, parent);
}

// A single read of the present state, empty when no row has the id; it does not follow later
// changes as a watch does.
std::optional<CreditTransactionModel> CustomerRepository::credit(const QString &creditId)
{
    return m_db->creditBook().creditById(creditId);
}

std::optional<CustomerModel> CustomerRepository::customer(const QString &customerId)
{
    return m_db->creditBook().customerById(customerId);
}

// The trigger may be empty, as it is by default; the change then stays in the queue until
// something else starts a pass. Call this after the transaction, not within it.
void CustomerRepository::requestSync()
{
    if (m_triggerSync)
        m_triggerSync();
}

OpsWatch<std::optional<CustomerModel>> CustomerRepository::watchCustomer(const QString &customerId, QObject *parent)
{
    return m_db->creditBook().watchCustomerById(customerId, parent);
}

// A one-time list, taken from the sales operations and not from the credit book, so it must be
// asked for again to show new purchases.
QList<CustomerPurchase> CustomerRepository::purchases(const QString &storeId, const QString &customerId,
                                                      const QString &customerName)
{
    return m_db->sales().customerPurchases(storeId, customerId, customerName);
}
