#pragma once

// Server data written into the local database, and the repairs the store pull runs after its
// downloads.
//
// Every row written from server data is "synced", and a local row that is not "synced" (a
// change still waiting for upload) is never overwritten by it. Each item of a collection is
// written under its own savepoint inside one transaction: an item the database refuses (a
// unit whose IMEI another in-stock unit of the store holds, an invoice number the store
// already uses) is skipped and logged with its id, and the rest is written.
//
// Server items are maps with the server's camelCase keys. Values are read leniently: texts
// from any scalar, integers from numbers or decimal texts (0 otherwise), times from epoch
// milliseconds or ISO 8601 texts.

#include "core/storage/database/merge_ops.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

// A group the database holds (AppDatabase::merges()); callers include this header.
class MergeOps {
public:
    explicit MergeOps(AppDatabase &db) : m_db(db) {}

    // Each returns the number of rows inserted or updated; an empty list writes nothing.
    // Units need "id" and "productId"; a missing "storeId" takes the given store.
    int hydrateUnits(const QString &storeId, const QList<QVariantMap> &units);
    // Passports need "imei".
    int hydratePassports(const QString &storeId, const QList<QVariantMap> &passports);
    // Swaps need "id".
    int hydrateSwaps(const QString &storeId, const QList<QVariantMap> &swaps);
    // Invoices need "id" and "number" and always belong to the given store. The lines of an
    // invoice that was written are replaced by its "items" when that is a list (a line
    // without an id gets the invoice id + "_" + its position, counted from 1); a line keeps
    // the unit it held under the same id unless the server names one. Lines are not counted.
    int hydrateInvoices(const QString &storeId, const QList<QVariantMap> &invoices);
    // 0 and nothing written for an empty map; else the rows changed (0 or 1).
    int hydrateProductAttributes(const QString &storeId, const QString &productId,
                                 const std::optional<QString> &categoryId, const QVariantMap &attributes);
    // The category values a pulled product carries in its own row, kept only where the product
    // has none yet (its values come on their own later and take their place): a phone pulled
    // before its values is known as sold unit by unit from the start. The rows written (0 or 1).
    int fillMissingProductAttributes(const QString &storeId, const QString &productId, const QString &categoryId,
                                     const QVariantMap &attributes);
    // Replaces the store's cached members (keys id, fullName, email, role, status,
    // salespersonCode, commissionRate), in one transaction. A blank id is skipped; a
    // commission rate that is neither null nor a number refuses the whole call
    // (InvalidDataError) and the previous cache stays.
    void cacheStoreMembers(const QString &storeId, const QList<QVariantMap> &members);
    // A pulled template, stored "synced". Skipped (false) while an upload of the template is
    // queued; otherwise inserted, or overwritten in names, JSON and order.
    bool hydrateCategoryTemplate(const QString &id, const QString &nameEn, const std::optional<QString> &nameFr,
                                 int sortOrder, const QString &storeId, const QString &templateJson);

    // Downloaded products: every download of products (the store pull and the screens)
    // writes through here. A product whose local row (by id, or by remote id) is not
    // "synced" is skipped. A synced row is updated in the columns the update set carries,
    // the catalogue names included (a row found by remote id keeps its local id), except its
    // quantity while a change of
    // its stock has not reached the server (a stock movement or restock waiting for upload,
    // or a sale of it not yet uploaded): the server's count is older then. An unknown
    // product is inserted. Rows written are "synced"; each then has its ledger brought into
    // line with its quantity. Returns the products written.
    int syncProducts(const QList<LocalProductsCompanion> &products);
    // The same from whole rows: a null nullable field counts as not carried.
    int syncProducts(const QList<LocalProduct> &products);

    // Downloaded expenses, written "synced" under the server id. An expense whose server id
    // is the remote id of a device-made row updates that row while it is "synced" and is
    // never inserted again; a local row that is not "synced" is left alone.
    int bulkInsertExpenses(const QList<LocalExpensesCompanion> &expenses);

    // Points the store's credits that name a customer by its server id at the local
    // customer; returns the credits changed. Nothing else on a credit changes.
    int relinkCreditsToLocalCustomers(const QString &storeId);
    // Drops the store's credits and repayments the server knows ("synced"), in one
    // transaction; unsent ones, and a credit that a remaining repayment names, stay.
    void deleteSyncedCredits(const QString &storeId);
    // A pulled repayment (its id the server's), written "synced" onto its local row: one made
    // here and linked to the server's copy (by remote id, under another id), else the row
    // under the server id itself. That row is updated while it is "synced" and left alone
    // while its change waits for upload; without one the repayment is inserted. Written under
    // its own savepoint: a repayment the database refuses is logged and skipped. Whether it
    // was written.
    bool mergeCreditPayment(CreditPaymentsTableCompanion payment);
    // A product of a store as the products pull links it to the server's rows.
    struct ProductLink {
        QString id;
        std::optional<QString> remoteId;
        QString syncStatus;
        QDateTime updatedAt;
    };
    // Makes the look-up of products by remote id an index search (the product pull's merge
    // looks each pulled row up that way): of the products linked to a server row under another
    // id, those that hold it as their own being found by id. Runs any number of times.
    void indexProductsByRemoteId();
    // Queues again each pending invoice of the store that has no invoice queue row:
    // "invoice_" + operation + "_" + invoice id, the operation "settle" (paid), "cancel"
    // (cancelled) or "create". Returns the rows written.
    int requeueStrandedInvoices(const QString &storeId);
    // Gives sale lines of cost 0 the cost of their product when the product has one.
    void repairSaleItemCostPrices(const QString &storeId);

    // ---- product import
    // After an import was undone on the server: marks deleted (now) each of the store's
    // "synced", not yet deleted products whose id is not in `listed` (the server's list).
    // Rows with unsent changes stay. Returns the products marked.
    int markUnlistedProductsDeleted(const QString &storeId, const QSet<QString> &listed);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};

// Raises the connection's page cache for the writes of many rows (`rows` from 2,000) in one
// transaction, back to what it was when it goes. Without it SQLite spills the pages of a large
// write to the log in the middle of the transaction and reads them back.
class LargeWriteCache {
public:
    LargeWriteCache(AppDatabase &db, qsizetype rows);
    ~LargeWriteCache();
    LargeWriteCache(const LargeWriteCache &) = delete;
    LargeWriteCache &operator=(const LargeWriteCache &) = delete;

    static constexpr qsizetype kLargeWrite = 2000;

private:
    static constexpr qint64 kKibibytes = 64 * 1024;
    static constexpr qint64 kPages = kKibibytes / 4;

    AppDatabase &m_db;
    std::optional<qint64> m_previous;
};

// The lenient readers of server values used by the merges.
namespace ServerValue {
// Null stays null; text as is; a number in decimal; a boolean "true"/"false"; a list or map
// as JSON text.
QVariant text(const QVariant &value);
// An integer as is; another number truncated toward zero; a decimal integer text; else 0.
qint64 integer(const QVariant &value);
// Null stays null; an integer is epoch milliseconds; anything else is read as an ISO 8601
// text (null when it does not parse).
std::optional<qint64> epochMillis(const QVariant &value);
// Only an ISO 8601 text (numbers are not accepted): epoch milliseconds or null.
std::optional<qint64> dateText(const QVariant &value);
// The value as JSON text; `fallback` when it is absent or null.
QString json(const QVariant &value, const QString &fallback);
} // namespace ServerValue
