/*
 * Records sales with their lines, refunds and receipt numbers, and reads them back as lists,
 * ledgers, totals and customer histories. A new sale or refund is checked through OpsCheck before
 * its transaction opens, so a refused one writes nothing. Each watch method wraps the plain read
 * of the same data and names the tables whose announced changes run it again. Undoing a sale takes
 * separate calls: insertSaleRefund only records the refund, and reverseCreditsForSale settles the
 * credits. Times differ by table: sales and credits are in seconds; invoices, refunds, swaps and
 * receipt numbers are in milliseconds.
 */
#include "core/storage/database/sales_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/product_rows.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/utils/sale_deduplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>

namespace {

// These names serve as the tables a write announces and as the tables a watch listens to. The two
// must be the same text, or a watch would not wake: insertSaleRefund announces kRefunds, which
// watchRefundedSaleIds waits for.
const QString kSales = QStringLiteral("local_sales");
const QString kReceiptNumbers = QStringLiteral("sale_receipt_numbers");
const QString kRefunds = QStringLiteral("sale_refunds_table");

// Keeps SQL NULL apart from an empty text: NULL becomes an empty optional, while "" stays a
// present value.
std::optional<QString> optText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

// Refuses a sale by throwing, at the first rule it breaks. Four columns are required; the others
// are checked only when the caller set them, so an absent one passes.
void checkSale(const LocalSalesCompanion &sale)
{
    // Presence comes first because the checks below call value() on these four columns without
    // asking again.
    if (!sale.id.present() || !sale.storeId.present() || !sale.subtotal.present() || !sale.grandTotal.present())
        OpsCheck::refuse(QStringLiteral("a sale needs its id, store id, subtotal and grand total"));
    OpsCheck::requireId("sale id", sale.id.value());
    OpsCheck::requireId("store id", sale.storeId.value());
    OpsCheck::requireAmount("sale subtotal", sale.subtotal.value());
    OpsCheck::requireAmount("sale grand total", sale.grandTotal.value());
    if (sale.discountAmount.present())
        OpsCheck::requireAmount("sale discount", sale.discountAmount.value());
    if (sale.belowMinAmount.present())
        OpsCheck::requireAmount("sale below-minimum amount", sale.belowMinAmount.value());
    if (sale.salespersonId.present())
        OpsCheck::requireOptionalId("salesperson id", sale.salespersonId.value());
    if (sale.syncStatus.present())
        OpsCheck::requireOneOf("sale sync status", sale.syncStatus.value(),
                               {"pending_create", "pending_update", "pending_delete", "synced", "sync_failed"});
}

// Checks one line of a sale. The position counts from 1 and only serves the messages. The sale id
// is not asked for here, since recordLocalSale compares it and fills it in itself.
void checkItem(const LocalSaleItemsCompanion &item, int position)
{
    const QString where = QStringLiteral("sale line %1").arg(position);
    if (!item.id.present() || !item.productId.present() || !item.productName.present() || !item.quantity.present() ||
        !item.unitPrice.present() || !item.totalPrice.present())
        OpsCheck::refuse(where + QStringLiteral(" needs its id, product id, name, quantity, unit price and total"));
    OpsCheck::requireId("sale line id", item.id.value());
    // Service lines and free-text ("custom") lines carry an empty product id.
    if (!item.productId.value().isEmpty())
        OpsCheck::requireId("product id", item.productId.value());
    // A line sells at least one piece: 0 and negative quantities are refused, so a return cannot
    // be recorded as a negative line.
    const qint64 quantity = item.quantity.value();
    if (quantity < 1 || quantity > OpsCheck::kMaxQuantity)
        OpsCheck::refuse(where +
                         QStringLiteral(": quantity %1 is outside 1 to %2").arg(quantity).arg(OpsCheck::kMaxQuantity));
    OpsCheck::requireAmount("line unit price", item.unitPrice.value());
    OpsCheck::requireAmount("line total", item.totalPrice.value());
    if (item.costPrice.present())
        OpsCheck::requireAmount("line cost price", item.costPrice.value());
    if (item.itemType.present())
        OpsCheck::requireOneOf("line type", item.itemType.value(), {"product", "service", "custom"});
    if (item.storeServiceId.present())
        OpsCheck::requireOptionalId("service id", item.storeServiceId.value());
}

} // namespace

// Gives sales and swaps one comparable time for the ledger's sort. A sale carries a ready
// QDateTime; a swap is a raw row whose created_at is in milliseconds.
QDateTime ledgerEntryTime(const LedgerEntry &entry)
{
    if (const auto *sale = std::get_if<SaleEntry>(&entry))
        return sale->sale.recordedAt;
    const auto &swap = std::get<SwapEntry>(entry).swap;
    // A missing or NULL created_at converts to 0, which is the start of 1970, so such a swap sorts
    // behind the dated entries.
    return QDateTime::fromMSecsSinceEpoch(swap.value(QStringLiteral("created_at")).toLongLong());
}

bool SalesOps::hasSaleLines(const QString &saleId)
{
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS found FROM local_sale_items WHERE sale_id = ? LIMIT 1"), {saleId})
        .has_value();
}

// Checks the sale and each line, gives repeated line ids new ones, then writes everything in one
// transaction. `unitIds` runs parallel to `items` and is only consulted when an id repeats; it may
// be shorter than `items`. Returns the sale's id.
QString SalesOps::recordLocalSale(const QList<LocalSaleItemsCompanion> &items, const LocalSalesCompanion &sale,
                                  const QStringList &unitIds)
{
    checkSale(sale);
    const QString saleId = sale.id.value();
    QList<LocalSaleItemsCompanion> lines;
    lines.reserve(items.size());
    // The line ids already taken within this sale. Ids of lines stored earlier are not looked up,
    // so a clash with one of those is left to the insert.
    QSet<QString> used;
    for (int i = 0; i < items.size(); ++i) {
        LocalSaleItemsCompanion line = items.at(i);
        checkItem(line, i + 1);
        // A line may leave its sale id out, but one that names a different sale is refused rather
        // than silently moved to this one.
        if (line.saleId.present() && line.saleId.value() != saleId)
            OpsCheck::refuse(QStringLiteral("sale line %1 belongs to another sale").arg(i + 1));
        line.saleId = saleId;
        const QString base = line.id.value();
        QString id = base;
        // The first line with an id keeps it and later ones get a suffix. Two lines "L1", the
        // second with unit "u7", become "L1" and "L1_u7"; without a unit the second becomes
        // "L1_2", from its position.
        if (used.contains(id)) {
            // value(i) gives an empty string past the end of the list, so a short or empty
            // `unitIds` simply leads to the position suffix.
            const QString unit = unitIds.value(i).trimmed();
            id = unit.isEmpty() ? QString() : base + QLatin1Char('_') + unit;
            if (id.isEmpty() || used.contains(id))
                id = base + QLatin1Char('_') + QString::number(i + 1);
            // The position form can itself be taken, for instance when the caller already used
            // "L1_2" for another line. A counter is then added, "L1_2_2", "L1_2_3" and so on,
            // until the id is free.
            for (int n = 2; used.contains(id); ++n)
                id = base + QLatin1Char('_') + QString::number(i + 1) + QLatin1Char('_') + QString::number(n);
            // The new id is checked again because the suffix may push it past 128 characters or
            // bring in a character from the unit id that ids do not allow.
            OpsCheck::requireId("sale line id", id);
            line.id = id;
        }
        used.insert(id);
        lines.append(std::move(line));
    }

    AppDatabase &db = database();
    // One transaction holds the sale and its lines, so that a line that fails to insert does not
    // leave a sale without its full set of lines.
    db.joinTransaction([&] {
        localSales(db).insert(sale);
        auto table = localSaleItems(db);
        for (const auto &line : lines)
            table.insert(line);
    });
    return saleId;
}

QList<LocalSaleItem> SalesOps::getSaleItems(const QString &saleId)
{
    return localSaleItems(database()).select(QStringLiteral("\"sale_id\" = ?"), {saleId});
}

QList<LocalSale> SalesOps::getSalesForStore(const QString &storeId)
{
    // Sales recorded at the same second are told apart by rowid, the later stored first, which
    // keeps the list in a steady order between reads.
    return localSales(database())
        .select(QStringLiteral("\"store_id\" = ?"), {storeId}, QStringLiteral("\"recorded_at\" DESC, rowid DESC"));
}

bool SalesOps::storeHasSales(const QString &storeId)
{
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS found FROM local_sales WHERE store_id = ? LIMIT 1"), {storeId})
        .has_value();
}

OpsWatch<QList<LocalSale>> SalesOps::watchSalesForStore(const QString &storeId, QObject *parent)
{
    // The function captures `this` and runs again on later changes, so this object must outlive
    // the watch. The same holds for the other watch methods here.
    return OpsWatch<QList<LocalSale>>(
        database(), {kSales}, [this, storeId] { return getSalesForStore(storeId); }, parent);
}

std::optional<LocalSale> SalesOps::getSale(const QString &saleId)
{
    return localSales(database()).getById(saleId);
}

void SalesOps::saveServerSaleItems(const QList<LocalSaleItemsCompanion> &items)
{
    // Lines from the server are stored without checkItem. Replacing makes a repeated pull
    // harmless, but a replaced row is written anew: columns the companion leaves out fall back to
    // their defaults instead of keeping the local values.
    localSaleItems(database()).insertAll(items, TypedSql::WriteKind::InsertOrReplace);
}

OpsWatch<std::optional<LocalSale>> SalesOps::watchSale(const QString &saleId, QObject *parent)
{
    // Only the sales table is watched, so a change to the sale's lines or refunds alone does not
    // trigger a new read.
    return OpsWatch<std::optional<LocalSale>>(
        database(), {kSales}, [this, saleId] { return getSale(saleId); }, parent);
}

// Finds one identifier per product to print for a sale. The units marked as sold on this sale come
// first; for a product without one, the product's own attributes are the fallback. Products with
// neither are absent from the result.
QHash<QString, QString> SalesOps::receiptIdentifiersForSale(const QStringList &productIds, const QString &saleId)
{
    AppDatabase &db = database();
    QHash<QString, QString> out;
    // This query is not narrowed to `productIds`, so the result can also hold other products whose
    // units were sold on the sale.
    const auto units = db.select(
        QStringLiteral("SELECT product_id, imei FROM product_units WHERE sold_sale_id = ? ORDER BY rowid ASC"),
        {saleId});
    // insert() replaces an earlier entry, so with rows in rowid order a product with two
    // identified units on this sale ends up with the one stored later.
    for (const QVariantMap &unit : units) {
        const QString product = unit.value(QStringLiteral("product_id")).toString();
        const QString imei = unit.value(QStringLiteral("imei")).toString().trimmed();
        if (!product.isEmpty() && !imei.isEmpty())
            out.insert(product, imei);
    }
    for (const QString &product : productIds) {
        if (out.contains(product))
            continue;
        const auto row = db.selectOne(
            QStringLiteral("SELECT attributes_json FROM product_attributes WHERE product_id = ?"), {product});
        if (!row)
            continue;
        // Text that is not a JSON object parses to an empty object, so none of the keys below is
        // found and the product is passed over.
        const QJsonObject attributes =
            QJsonDocument::fromJson(row->value(QStringLiteral("attributes_json")).toString().toUtf8()).object();
        // The keys are tried in this order and the first that gives a non-blank text wins, so
        // "serial" is used only when "imei" yields nothing.
        for (const char *key : {"imei", "serial", "serial_number"}) {
            const QJsonValue v = attributes.value(QLatin1String(key));
            // A number goes through qint64 because printing the double directly would use six
            // significant digits: 123456789012345 would come out as "1.23457e+14".
            const QString text = v.isString()   ? v.toString().trimmed()
                                 : v.isDouble() ? QString::number(qint64(v.toDouble()))
                                                : QString();
            if (!text.isEmpty()) {
                out.insert(product, text);
                break;
            }
        }
    }
    return out;
}

QStringList SalesOps::customerNamesForStore(const QString &storeId)
{
    QStringList names;
    for (const QVariantMap &row : database().select(
             QStringLiteral("SELECT name FROM customers_table WHERE store_id = ? ORDER BY name COLLATE NOCASE"),
             {storeId})) {
        const QString name = row.value(QStringLiteral("name")).toString().trimmed();
        // Duplicates are dropped after trimming and with case respected: "Ana" and "Ana " give one
        // entry, while "Ana" and "ana" both stay, although the sort ignores case.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

CustomerContact SalesOps::customerContactByName(const QString &name, const QString &storeId)
{
    // Names are compared in folded form. When several customers of the store share the name, the
    // one stored first is used, so repeated calls give the same contact.
    const auto row =
        database().selectOne(QStringLiteral("SELECT phone, address FROM customers_table WHERE store_id = ? "
                                            "AND fold_text(name) = fold_text(?) ORDER BY rowid ASC LIMIT 1"),
                             {storeId, name});
    if (!row)
        return {};
    // Both fields have the same type and are filled by position, address before phone. Swapping
    // them would still compile.
    return CustomerContact{optText(row->value(QStringLiteral("address"))),
                           optText(row->value(QStringLiteral("phone")))};
}

// Gathers a customer's purchases from three reads: sales by name, invoices by customer id, and
// invoices by name. `match` records how each was found, "exact" for the id and "byName" for the
// name. A blank id or name skips the reads that need it, so with both blank the list is empty.
QList<CustomerPurchase> SalesOps::customerPurchases(const QString &storeId, const QString &customerId,
                                                    const QString &customerName)
{
    AppDatabase &db = database();
    const QString name = customerName.trimmed();
    const QString customer = customerId.trimmed();
    QList<CustomerPurchase> out;
    auto addInvoices = [&](const QList<QVariantMap> &rows, const char *match) {
        for (const QVariantMap &r : rows) {
            CustomerPurchase p;
            p.id = r.value(QStringLiteral("id")).toString();
            p.kind = QStringLiteral("invoice");
            p.match = QLatin1String(match);
            p.grandTotal = r.value(QStringLiteral("grand_total")).toLongLong();
            p.time = QDateTime::fromMSecsSinceEpoch(r.value(QStringLiteral("issued_at")).toLongLong());
            p.invoiceNumber = optText(r.value(QStringLiteral("number")));
            p.invoiceStatus = optText(r.value(QStringLiteral("status")));
            out.append(p);
        }
    };
    if (!name.isEmpty()) {
        const auto sales = db.select(
            QStringLiteral("SELECT s.id AS id, s.grand_total AS grand_total, s.recorded_at AS recorded_at, "
                           "(SELECT COUNT(*) FROM local_sale_items i WHERE i.sale_id = s.id) AS item_count "
                           "FROM local_sales s WHERE s.store_id = ? AND fold_text(s.customer_name) = fold_text(?) "
                           "ORDER BY s.recorded_at DESC"),
            {storeId, name});
        for (const QVariantMap &r : sales) {
            CustomerPurchase p;
            p.id = r.value(QStringLiteral("id")).toString();
            p.kind = QStringLiteral("sale");
            p.match = QStringLiteral("byName");
            p.grandTotal = r.value(QStringLiteral("grand_total")).toLongLong();
            // recorded_at is in seconds, unlike issued_at of the invoices above. Reading it as
            // milliseconds would put sales in January 1970 and spoil the common sort.
            p.time = QDateTime::fromSecsSinceEpoch(r.value(QStringLiteral("recorded_at")).toLongLong());
            // Counts the sale's lines, not the pieces sold: a single line with quantity 3 counts
            // as 1.
            p.itemCount = r.value(QStringLiteral("item_count")).toLongLong();
            out.append(p);
        }
    }
    const QString invoiceColumns = QStringLiteral("SELECT id, number, status, grand_total, issued_at FROM invoices ");
    if (!customer.isEmpty())
        addInvoices(
            db.select(invoiceColumns + QStringLiteral("WHERE store_id = ? AND customer_id = ? ORDER BY issued_at DESC"),
                      {storeId, customer}),
            "exact");
    // Only invoices without a customer id are matched by name. An invoice found by id above
    // therefore cannot appear twice, and one tied to another customer with the same name is not
    // taken in.
    if (!name.isEmpty())
        addInvoices(
            db.select(invoiceColumns + QStringLiteral("WHERE store_id = ? AND (customer_id IS NULL OR "
                                                      "customer_id = '') AND fold_text(customer_name) = fold_text(?) "
                                                      "ORDER BY issued_at DESC"),
                      {storeId, name}),
            "byName");
    // Each read is sorted on its own, so the joined list needs sorting again. Being stable, the
    // sort keeps entries of equal time in the order they were added: sales, then exact invoices,
    // then those by name.
    std::stable_sort(out.begin(), out.end(),
                     [](const CustomerPurchase &a, const CustomerPurchase &b) { return a.time > b.time; });
    return out;
}

QSet<QString> SalesOps::refundedSaleIds(const QString &storeId)
{
    QSet<QString> ids;
    const auto rows = database().select(
        QStringLiteral("SELECT sale_id FROM sale_refunds_table WHERE store_id = ? AND is_full_refund = 1"), {storeId});
    for (const QVariantMap &r : rows)
        ids.insert(r.value(QStringLiteral("sale_id")).toString());
    return ids;
}

OpsWatch<QSet<QString>> SalesOps::watchRefundedSaleIds(const QString &storeId, QObject *parent)
{
    return OpsWatch<QSet<QString>>(
        database(), {kRefunds}, [this, storeId] { return refundedSaleIds(storeId); }, parent);
}

bool SalesOps::isSaleRefunded(const QString &saleId)
{
    // Only a row marked as a full refund counts; a sale with nothing but partial refunds is still
    // reported as not refunded.
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS x FROM sale_refunds_table WHERE sale_id = ? AND is_full_refund = 1 "
                                  "LIMIT 1"),
                   {saleId})
        .has_value();
}

// Records the full refund of a sale once and returns false, writing nothing, when the sale already
// has one. The row is marked full whatever the amount. `restock` is only stored as a flag: neither
// stock nor credits change here.
bool SalesOps::insertSaleRefund(qint64 amount, const QString &id, const std::optional<QString> &reason,
                                const QDateTime &refundedAt, bool restock, const QString &saleId,
                                const QString &storeId)
{
    OpsCheck::requireId("refund id", id);
    OpsCheck::requireId("sale id", saleId);
    OpsCheck::requireId("store id", storeId);
    OpsCheck::requireAmount("refund amount", amount);
    if (!refundedAt.isValid())
        OpsCheck::refuse(QStringLiteral("a refund needs its time"));
    AppDatabase &db = database();
    return db.transaction([&] {
        // Asked inside the transaction that inserts, so the answer still holds when the row is
        // written and a repeated request does not add a second full refund.
        if (isSaleRefunded(saleId))
            return false;
        db.execute(QStringLiteral("INSERT INTO sale_refunds_table (id, sale_id, store_id, refunded_by_employee_id, "
                                  "amount, reason, is_full_refund, restock, sync_status, refunded_at) "
                                  "VALUES (?, ?, ?, NULL, ?, ?, 1, ?, 'pending_create', ?)"),
                   {id, saleId, storeId, amount, reason ? QVariant(*reason) : QVariant(), restock ? 1 : 0,
                    refundedAt.toMSecsSinceEpoch()},
                   {kRefunds});
        return true;
    });
}

// Settles the open credits of a sale and takes what was still owed off each customer's debt.
// Returns the number of credits settled. A second call finds none open and returns 0, so the debt
// is not reduced twice.
int SalesOps::reverseCreditsForSale(const QString &saleId)
{
    AppDatabase &db = database();
    const qint64 now = m_db.nowSeconds();
    return db.transaction([&] {
        // The balances must be read before the update below sets them to 0, or there would be
        // nothing left to take off the debts.
        const auto open =
            db.select(QStringLiteral("SELECT customer_id, remaining_balance FROM "
                                     "credit_transactions_table WHERE sale_id = ? AND status <> 'settled'"),
                      {saleId});
        if (open.isEmpty())
            return 0;
        // One sum per customer: open credits of 300 and 200 for the same customer give a single
        // reduction of 500. A negative balance counts as 0, so it cannot raise the debt.
        QMap<QString, qint64> owedByCustomer;
        for (const QVariantMap &r : open)
            owedByCustomer[r.value(QStringLiteral("customer_id")).toString()] +=
                std::max<qint64>(0, r.value(QStringLiteral("remaining_balance")).toLongLong());
        // An existing settled_at is kept. Only a "synced" credit turns into "pending_update"; one
        // still waiting as "pending_create" keeps that status, because the server has yet to
        // receive it as a new row.
        const int changed = db.execute(
            QStringLiteral("UPDATE credit_transactions_table SET remaining_balance = 0, status = 'settled', "
                           "settled_at = COALESCE(settled_at, ?), updated_at = ?, "
                           "sync_status = CASE WHEN sync_status = 'synced' THEN 'pending_update' ELSE sync_status END "
                           "WHERE sale_id = ? AND status <> 'settled'"),
            {now, now, saleId}, {QStringLiteral("credit_transactions_table")});
        for (auto it = owedByCustomer.cbegin(); it != owedByCustomer.cend(); ++it) {
            if (it.value() == 0)
                continue;
            // The debt stops at 0: taking 500 off a total of 400 stores 0, not -100.
            db.execute(QStringLiteral("UPDATE customers_table SET total_debt = MAX(total_debt - ?, 0), updated_at = ? "
                                      "WHERE id = ?"),
                       {it.value(), now, it.key()}, {QStringLiteral("customers_table")});
        }
        return changed;
    });
}

// ---- receipt numbers -----------------------------------------------------------------------

std::optional<QString> SalesOps::saleReceiptNumber(const QString &saleId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT receipt_number FROM sale_receipt_numbers WHERE sale_id = ? LIMIT 1"), {saleId});
    if (!row)
        return std::nullopt;
    return row->value(QStringLiteral("receipt_number")).toString();
}

// Stores a receipt number for a sale and returns the one that counts, which may be an earlier
// number instead of `number`. Callers should print the returned value.
QString SalesOps::keepSaleReceiptNumber(const QString &saleId, const QString &storeId, const QString &number)
{
    AppDatabase &db = database();
    return db.transaction([&] {
        // The first number given stays: a later one is ignored.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sale_receipt_numbers (sale_id, store_id, receipt_number, "
                                  "issued_at) VALUES (?, ?, ?, ?)"),
                   {saleId, storeId, number, m_db.nowMillis()}, {kReceiptNumbers});
        // Read back because the insert may have been ignored. With number 12 stored first, a later
        // call with 15 returns 12. The fallback to `number` covers an ignored insert that left no
        // row for this sale.
        return saleReceiptNumber(saleId).value_or(number);
    });
}

QHash<QString, QString> SalesOps::saleReceiptNumbers(const QStringList &saleIds)
{
    QHash<QString, QString> numbers;
    if (saleIds.isEmpty())
        return numbers;
    // The ids travel as one JSON array in a single parameter, so the length of the list does not
    // run into SQLite's limit on bound parameters. Sales without a number are missing from the
    // result.
    const auto rows = database().select(
        QStringLiteral("SELECT sale_id, receipt_number FROM sale_receipt_numbers "
                       "WHERE sale_id IN (SELECT value FROM json_each(?))"),
        {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(saleIds)).toJson(QJsonDocument::Compact))});
    for (const QVariantMap &row : rows)
        numbers.insert(row.value(QStringLiteral("sale_id")).toString(),
                       row.value(QStringLiteral("receipt_number")).toString());
    return numbers;
}

QList<LocalSale> SalesOps::findSalesByReceipt(const QString &storeId, const QString &text)
{
    const QString wanted = text.trimmed();
    // A blank search returns nothing; without this test instr() would find the empty text in every
    // id and return the store's latest sales.
    if (wanted.isEmpty())
        return {};
    // A match anywhere in the number or the id, the text taken literally (no LIKE wildcards).
    return localSales(database())
        .select(QStringLiteral("\"store_id\" = ?1 AND (instr(fold_text(\"id\"), fold_text(?2)) > 0 OR \"id\" IN "
                               "(SELECT sale_id FROM sale_receipt_numbers WHERE store_id = ?1 "
                               "AND instr(fold_text(receipt_number), fold_text(?2)) > 0))"),
                {storeId, wanted}, QStringLiteral("\"recorded_at\" DESC, rowid DESC LIMIT 100"));
}

// Merges the store's latest sales and swaps into one list, newest first. Each query brings its own
// newest rows, and the cut to kLedgerLimit comes only after the common sort, since either kind may
// fill most of the list.
QList<LedgerEntry> SalesOps::ledgerForStore(const QString &storeId)
{
    AppDatabase &db = database();
    QList<LedgerEntry> entries;
    const auto sales = localSales(db).select(QStringLiteral("\"store_id\" = ?"), {storeId},
                                             QStringLiteral("\"recorded_at\" DESC, rowid DESC LIMIT 100"));
    for (const LocalSale &sale : sales)
        entries.append(SaleEntry{sale});
    // All columns are read because a SwapEntry carries the whole row on as a map.
    const auto swaps = db.select(
        QStringLiteral(
            "SELECT * FROM swap_transactions WHERE store_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?"),
        {storeId, kLedgerLimit});
    for (const QVariantMap &swap : swaps)
        entries.append(SwapEntry{swap});
    // Entries of equal time keep their order of arrival, so a sale comes before a swap of the same
    // instant.
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntry &a, const LedgerEntry &b) {
        return ledgerEntryTime(a) > ledgerEntryTime(b);
    });
    if (entries.size() > kLedgerLimit)
        entries.resize(kLedgerLimit);
    return entries;
}

OpsWatch<QList<LedgerEntry>> SalesOps::watchLedgerForStore(const QString &storeId, QObject *parent)
{
    // The list draws on both tables, so both are named; leaving one out would keep its new entries
    // hidden until the other changed.
    return OpsWatch<QList<LedgerEntry>>(
        database(), {kSales, QStringLiteral("swap_transactions")}, [this, storeId] { return ledgerForStore(storeId); },
        parent);
}

// Totals the sales of a period by payment method, highest total first. Cash sales of 500 and 300
// and a card sale of 900 give card 900 with count 1, then cash 800 with count 2.
QList<PaymentMethodTotal> SalesOps::salesByPaymentMethod(const QString &storeId, const QDateTime &from,
                                                         const QDateTime &to)
{
    AppDatabase &db = database();
    // The period includes `from` and excludes `to`, so a sale recorded exactly at midnight falls
    // in one of two adjoining days and is not counted in both.
    const QList<LocalSale> sales =
        localSales(db).select(QStringLiteral("\"store_id\" = ? AND \"recorded_at\" >= ? AND \"recorded_at\" < ?"),
                              {storeId, TypedValue::bindDateTime(from), TypedValue::bindDateTime(to)},
                              QStringLiteral("\"recorded_at\" DESC, rowid DESC"));
    const QSet<QString> refunded = refundedSaleIds(storeId);
    // A QHash has no order of its own, so the methods are listed here as they are first met. That
    // gives methods with equal totals a steady order after the stable sort.
    QStringList order;
    QHash<QString, PaymentMethodTotal> groups;
    for (const LocalSale &sale : dedupeSalesForMetrics(sales)) {
        // A fully refunded sale leaves both the count and the total; the amount of the refund
        // itself is not looked at.
        if (refunded.contains(sale.id))
            continue;
        // Sales without a method are counted as "cash" and so share one group with those that name
        // it.
        const QString method = sale.paymentMethod.isEmpty() ? QStringLiteral("cash") : sale.paymentMethod;
        auto it = groups.find(method);
        if (it == groups.end()) {
            order.append(method);
            it = groups.insert(method, PaymentMethodTotal{0, method, std::nullopt, 0});
        }
        it->count += 1;
        it->total += sale.grandTotal;
    }
    QList<PaymentMethodTotal> out;
    for (const QString &method : order)
        out.append(groups.value(method));
    std::stable_sort(out.begin(), out.end(),
                     [](const PaymentMethodTotal &a, const PaymentMethodTotal &b) { return a.total > b.total; });
    return out;
}

// ---- what the sale screen offers -----------------------------------------------------------

QList<ProductModel> SalesOps::sellableProducts(const QString &storeId)
{
    QList<ProductModel> products;
    // Room for every product of the store at once (an upper bound): growing the list row by
    // row moves every product read so far each time.
    products.reserve(database().stockLedger().countProductsForStore(storeId));
    // tileColumns() must stay the first thing selected, as readTile goes by position. Stock
    // matters only for products that track it: with quantity 0 a tracked product is left out,
    // while an untracked one is still offered.
    database().readRows(QStringLiteral("SELECT ") + ProductRows::tileColumns() +
                            QStringLiteral(" FROM local_products "
                                           "WHERE store_id = ? AND is_active = 1 AND deleted_at IS NULL "
                                           "AND NOT (tracks_stock <> 0 AND quantity < 1) "
                                           "ORDER BY updated_at DESC, rowid DESC"),
                        {storeId}, [&](const RowReader &row) { products.append(ProductRows::readTile(row, storeId)); });
    return products;
}

OpsWatch<QList<ProductModel>> SalesOps::watchSellableProducts(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<ProductModel>>(
        database(), {QStringLiteral("local_products")}, [this, storeId] { return sellableProducts(storeId); }, parent);
}

// The cost is read whether or not the product is still active. An unknown product gives 0, which a
// caller cannot tell from a stored cost of 0.
qint64 SalesOps::productCostPrice(const QString &productId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT cost_price FROM local_products WHERE id = ? LIMIT 1"), {productId});
    return row ? row->value(QStringLiteral("cost_price")).toLongLong() : 0;
}
