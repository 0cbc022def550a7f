#pragma once

// The credit book and the change notes: the store's customers with the debt they owe, the
// credits given to them and the repayments against those credits, and the change notes the
// shop issues when it cannot give change. The repositories of the credit book write these
// rows, each change in one transaction with its upload-queue row; the data pull and the sync
// worker write them too. Times are unix seconds.
//
// Ids and texts are stored as given: the callers check them (see opscheck for the ids that
// reach the queue).

#include "core/models/change_iou_model.h"
#include "core/models/credit_transaction_model.h"
#include "core/models/customer_model.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What a profile edit writes over a customer.
struct CustomerProfileEdit {
    QString customerId;
    QString name;
    QString phone;
    std::optional<QString> email;
    std::optional<QString> address;
    std::optional<QString> birthday;
    std::optional<QString> notes;
};

class AppDatabase;

// A group the database holds (AppDatabase::creditBook()); callers include this header.
class CreditBookOps {
public:
    explicit CreditBookOps(AppDatabase &db) : m_db(db) {}

    // ---- customers
    std::optional<CustomerModel> customerById(const QString &customerId);
    OpsWatch<std::optional<CustomerModel>> watchCustomerById(const QString &customerId, QObject *parent);
    // The store's customers whose phone is exactly `phone`, oldest first.
    QList<CustomerModel> customersWithPhone(const QString &storeId, const QString &phone);
    // A plain insert: a customer id already stored fails.
    void insertCustomer(const CustomersTableData &row);
    // Writes the edit over the customer, updated at `now`. A customer the server knows
    // becomes "pending_update"; one that never reached it (no remote id) stays
    // "pending_create", so that its creation still goes first. Whether a customer was changed.
    bool updateCustomerProfile(const CustomerProfileEdit &edit, const QDateTime &now);
    // The stored running debt; throws DatabaseError when no customer has the id.
    qint64 customerTotalDebt(const QString &customerId);
    // Sets the running debt (updated at `now`); throws DatabaseError when no customer has the id.
    void setCustomerTotalDebt(const QString &customerId, qint64 totalDebt, const QDateTime &now);
    // The store's customers, largest debt first.
    QList<CustomerModel> customersForStore(const QString &storeId);
    OpsWatch<QList<CustomerModel>> watchCustomersForStore(const QString &storeId, QObject *parent);

    // ---- credits and repayments
    // A plain insert of the credit with the sale it comes from (none: no sale); a credit id
    // already stored fails.
    void insertCredit(const CreditTransactionsTableData &row, const std::optional<QString> &saleId);
    std::optional<CreditTransactionModel> creditById(const QString &creditId);
    // The sale a credit comes from, when it names one.
    std::optional<QString> creditSaleId(const QString &creditId);
    // Writes what a repayment leaves of the credit: the amount paid so far, the balance, the
    // status and the settled time (none while something is left), updated at `now`.
    void setCreditRepaid(const QString &creditId, qint64 amountPaid, qint64 remainingBalance, const QString &status,
                         const std::optional<QDateTime> &settledAt, const QDateTime &now);
    // Writes the note a credit was recorded with (none clears it): a credit's update set never
    // writes it, so a pulled credit takes it here.
    void setCreditDescription(const QString &creditId, const std::optional<QString> &description);
    // A plain insert: a payment id already stored fails.
    void insertCreditPayment(const CreditPaymentsTableData &row);
    // The store's credits, newest credit date first.
    QList<CreditTransactionModel> creditsForStore(const QString &storeId);
    OpsWatch<QList<CreditTransactionModel>> watchCreditsForStore(const QString &storeId, QObject *parent);
    // The customer's credits (any store), newest credit date first.
    QList<CreditTransactionModel> creditsForCustomer(const QString &customerId);
    OpsWatch<QList<CreditTransactionModel>> watchCreditsForCustomer(const QString &customerId, QObject *parent);

    // ---- change notes
    std::optional<ChangeIouModel> changeIouById(const QString &noteId);
    // The store's pending notes holding exactly this code (more than one only from pulled data).
    QList<ChangeIouModel> pendingChangeIousWithCode(const QString &storeId, const QString &code);
    // A plain insert: a note id already stored fails.
    void insertChangeIou(const ChangeIousTableData &row);
    // Settles the note when it is still pending: "settled" by the employee (none: empty) at
    // `now`, "pending_update". Whether it was pending (nothing is written otherwise).
    bool settlePendingChangeIou(const QString &noteId, const std::optional<QString> &settledBy, const QDateTime &now);
    // The store's pending notes, newest issued first.
    QList<ChangeIouModel> pendingChangeIous(const QString &storeId);
    OpsWatch<QList<ChangeIouModel>> watchPendingChangeIous(const QString &storeId, QObject *parent);
    // The store's notes of one customer, newest issued first: those carrying the customer's id
    // and, as notes are mostly issued by name, those without a customer id whose name equals
    // the customer's (trimmed, any case; a blank name matches none).
    QList<ChangeIouModel> changeIousForCustomer(const QString &storeId, const QString &customerId,
                                                const QString &customerName);
    OpsWatch<QList<ChangeIouModel>> watchChangeIousForCustomer(const QString &storeId, const QString &customerId,
                                                               const QString &customerName, QObject *parent);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
