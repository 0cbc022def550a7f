#pragma once

#include "core/models/credit_transaction_model.h"
#include "core/models/customer_model.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sales_ops.h"
#include "core/sync/sync_pass_request.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

class AppDatabase;
class QObject;

// A repayment outside 1 .. what the credit still owes; nothing was written.
class CreditPaymentOutOfRange : public std::invalid_argument {
public:
    explicit CreditPaymentOutOfRange(qint64 stillOwed);
    // The argument refused.
    static constexpr const char *argumentName = "amountPaid";
    qint64 stillOwed() const { return m_stillOwed; }

private:
    qint64 m_stillOwed;
};

// The shop's credit book on this device: the store's customers, the credits given to them and
// the repayments against those credits. Every change is written locally at once, in one
// transaction with the upload-queue row that describes it, and then an upload pass is asked
// for (without waiting); the repository never calls the server. Reads are watches that give a
// fresh list whenever their table changes.
//
// The repository trusts its callers with the shape of what they give (texts are stored as
// given, a credit's amount is not checked); the screens check first. Database failures reach
// the caller as DatabaseError and leave nothing half written.
class CustomerRepository {
public:
    CustomerRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync = {});

    // With a phone, the store's customer who has exactly that phone (as stored: the name given
    // here is not applied to it); without one, or when the store has none, a new customer
    // ("pending_create", trust "unknown", no debt) queued for upload as ("customer", "create")
    // {"storeId", "name", "phone"}. Throws DatabaseError, creating nothing, when two customers
    // of the store share the phone.
    CustomerModel findOrCreateCustomer(const QString &name, const QString &phone, const QString &storeId);

    struct NewCredit {
        qint64 amount = 0;
        QString customerId;
        QString description;
        std::optional<QString> employeeId;
        std::optional<QString> saleId; // the sale the credit comes from
        QString storeId;
    };
    // Records the credit ("outstanding", nothing paid), raises the customer's debt by the
    // amount and queues ("credit", "create") {"storeId", "customerId", "employeeId", "amount",
    // "description", "date"[, "saleId"]}. Throws DatabaseError, writing nothing, when the
    // customer does not exist.
    CreditTransactionModel giveCreditToCustomer(const NewCredit &credit);

    struct Repayment {
        qint64 amountPaid = 0;
        std::optional<QString> collectedByEmployeeId;
        QString creditTransactionId;
        QString customerId;
        std::optional<QString> notes;
        QString paymentMethod; // "cash", "momo_mtn" or "momo_orange"
        QString storeId;
    };
    // Records the repayment against the credit's balance as stored now: the credit turns
    // "partial" or "settled" (with its settled time), the customer's debt goes down by the
    // amount (not below 0), and ("credit_payment", "create") {"storeId", "creditTransactionId",
    // "customerId", "amountPaid", "paymentMethod", "notes", "collectedByEmployeeId", "date"} is
    // queued. Throws CreditPaymentOutOfRange for an amount below 1 or above the balance, and
    // DatabaseError for a missing credit or customer; nothing is written then.
    void recordCreditPayment(const Repayment &repayment);

    struct ProfileEdit {
        QString customerId;
        QString storeId;
        QString name;
        QString phone;
        std::optional<QString> email;
        std::optional<QString> address;
        std::optional<QString> birthday;
        std::optional<QString> notes;
    };
    // Writes the profile and queues "customer_update_<id>" ("customer", "update") {"storeId",
    // "name", "phone", "email", "address", "birthday", "notes"}; a second edit before the upload
    // replaces the queued one. Throws DatabaseError, writing nothing, for an unknown customer.
    void updateCustomerProfile(const ProfileEdit &edit);

    // The store's customers, largest debt first.
    OpsWatch<QList<CustomerModel>> watchCustomers(const QString &storeId, QObject *parent);
    // The store's credits, newest first.
    OpsWatch<QList<CreditTransactionModel>> watchStoreCredits(const QString &storeId, QObject *parent);
    // The customer's credits, newest first.
    OpsWatch<QList<CreditTransactionModel>> watchCustomerCredits(const QString &customerId, QObject *parent);
    // One customer, or none while no row has the id.
    OpsWatch<std::optional<CustomerModel>> watchCustomer(const QString &customerId, QObject *parent);
    // What the customer bought in the store: till sales whose customer name equals the name,
    // invoices linked by the id, unlinked invoices by the name (names trimmed, any case,
    // accents as the database folds them); newest first.
    QList<CustomerPurchase> purchases(const QString &storeId, const QString &customerId, const QString &customerName);

    std::optional<CreditTransactionModel> credit(const QString &creditId);
    std::optional<CustomerModel> customer(const QString &customerId);

private:
    void requestSync();

    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
};
