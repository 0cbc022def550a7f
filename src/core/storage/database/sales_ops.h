#pragma once

// The local side of selling: a sale with its lines, reads and watches of sales, refunds and the
// credits they cancel, a customer's purchases, the transactions ledger (sales and device
// swaps) and the takings per payment method. Sale times (recorded_at) are unix seconds;
// refund, invoice and swap times are epoch milliseconds.

#include "core/models/product_model.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <variant>

// One purchase in a customer's history.
struct CustomerPurchase {
    QString id;
    QString kind;  // "sale" or "invoice"
    QString match; // "exact" (by customer id) or "byName"
    qint64 grandTotal = 0;
    QDateTime time;
    qint64 itemCount = 0;                 // sales: the number of lines
    std::optional<QString> invoiceNumber; // invoices only
    std::optional<QString> invoiceStatus; // invoices only
    bool operator==(const CustomerPurchase &) const = default;
};

struct CustomerContact {
    std::optional<QString> address;
    std::optional<QString> phone;
    bool operator==(const CustomerContact &) const = default;
};

struct PaymentMethodTotal {
    qint64 count = 0;
    QString method;              // a null method reads as "cash"
    std::optional<QString> note; // always none here
    qint64 total = 0;
    bool operator==(const PaymentMethodTotal &) const = default;
};

// The transactions list: sales and device swaps.
struct SaleEntry {
    LocalSale sale;
    bool operator==(const SaleEntry &o) const { return sale == o.sale; }
};
struct SwapEntry {
    QVariantMap swap; // the swap_transactions row
    bool operator==(const SwapEntry &) const = default;
};
using LedgerEntry = std::variant<SaleEntry, SwapEntry>;
// A sale's recorded_at, a swap's created_at.
QDateTime ledgerEntryTime(const LedgerEntry &entry);

// A group the database holds (AppDatabase::sales()); callers include this header.
class SalesOps {
public:
    explicit SalesOps(AppDatabase &db) : m_db(db) {}

    static constexpr int kLedgerLimit = 100;

    // Writes the sale and its lines in one transaction (joining the caller's); returns the sale
    // id. Plain inserts: a sale id already stored fails the call and nothing is written. Lines
    // take the sale's id; a line id already taken within this sale gets "_" + its unit id
    // (unitIds[i], when given and free) or "_" + its position (1-based). Inputs are checked
    // first: ids, quantities of 1 or more, amounts within 0 to OpsCheck::kMaxAmount, a line type
    // of "product", "service" or "custom" (a free-text invoice line).
    QString recordLocalSale(const QList<LocalSaleItemsCompanion> &items, const LocalSalesCompanion &sale,
                            const QStringList &unitIds = {});
    // Whether any line of the sale is stored.
    bool hasSaleLines(const QString &saleId);

    QList<LocalSaleItem> getSaleItems(const QString &saleId);
    // Stores a sale's lines as the server described them, replacing lines of the same ids, in
    // one transaction (all or none).
    void saveServerSaleItems(const QList<LocalSaleItemsCompanion> &items);
    // Newest recorded_at first.
    QList<LocalSale> getSalesForStore(const QString &storeId);
    // Whether the store has any sale here (one indexed lookup, nothing read).
    bool storeHasSales(const QString &storeId);
    OpsWatch<QList<LocalSale>> watchSalesForStore(const QString &storeId, QObject *parent);
    std::optional<LocalSale> getSale(const QString &saleId);
    OpsWatch<std::optional<LocalSale>> watchSale(const QString &saleId, QObject *parent);

    // Product id -> the identifier printed under its line: the IMEI of a unit sold in the sale,
    // else the first non-empty of the product's "imei", "serial", "serial_number" attributes.
    QHash<QString, QString> receiptIdentifiersForSale(const QStringList &productIds, const QString &saleId);
    // The first customer of the store whose name matches (trimmed, any case).
    CustomerContact customerContactByName(const QString &name, const QString &storeId);
    // The store's customer names, trimmed, each once, in name order (any case); blank names
    // are left out.
    QStringList customerNamesForStore(const QString &storeId);
    // Sales matched by name, invoices by customer id, unassigned invoices by name (names trimmed,
    // any case); newest first.
    QList<CustomerPurchase> customerPurchases(const QString &storeId, const QString &customerId,
                                              const QString &customerName);

    QSet<QString> refundedSaleIds(const QString &storeId);
    OpsWatch<QSet<QString>> watchRefundedSaleIds(const QString &storeId, QObject *parent);
    bool isSaleRefunded(const QString &saleId);
    // Records the full refund of a sale; false, writing nothing, when it was already refunded.
    bool insertSaleRefund(qint64 amount, const QString &id, const std::optional<QString> &reason,
                          const QDateTime &refundedAt, bool restock, const QString &saleId, const QString &storeId);
    // Settles the sale's open credits and lowers each customer's debt by what they still owed
    // (not below 0), in one transaction; returns the credit rows changed.
    int reverseCreditsForSale(const QString &saleId);

    // ---- receipt numbers: a sale keeps the number its first receipt was printed under
    // (sale_receipt_numbers, kept on this device only).
    std::optional<QString> saleReceiptNumber(const QString &saleId);
    // Keeps `number` for the sale unless it already has one; gives the number the sale keeps.
    QString keepSaleReceiptNumber(const QString &saleId, const QString &storeId, const QString &number);
    // The numbers of those of the sales that have one (sale id -> number).
    QHash<QString, QString> saleReceiptNumbers(const QStringList &saleIds);
    // The store's sales whose receipt number, or id, holds `text` (trimmed, any case); newest
    // first, at most kLedgerLimit. Nothing for a blank text.
    QList<LocalSale> findSalesByReceipt(const QString &storeId, const QString &text);

    // The newest kLedgerLimit of the store's sales and swaps together, newest first.
    QList<LedgerEntry> ledgerForStore(const QString &storeId);
    // Re-read after every change of the sales or the swaps.
    OpsWatch<QList<LedgerEntry>> watchLedgerForStore(const QString &storeId, QObject *parent);

    // Takings per payment method over the sales recorded in [from, to): one row per real sale
    // (duplicate rows of one sale counted once), fully refunded sales left out; largest first.
    QList<PaymentMethodTotal> salesByPaymentMethod(const QString &storeId, const QDateTime &from, const QDateTime &to);

    // ---- what the sale screen offers
    // The store's sellable products (active, not deleted, and not tracking stock with a
    // quantity below 1), newest change first. Only the columns a sale tile or a cart line
    // uses are read: the rows that are never shown are never materialised.
    QList<ProductModel> sellableProducts(const QString &storeId);
    OpsWatch<QList<ProductModel>> watchSellableProducts(const QString &storeId, QObject *parent);
    // The product's cost price; 0 when no such product is stored.
    qint64 productCostPrice(const QString &productId);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
