/*
 * Issues, reads, settles and cancels invoices in the local database, pairing each change with rows
 * for the upload queue. The writing methods read the clock once, do their writes in a single
 * transaction and ask for a sync pass after it has ended. settle and cancel first load the invoice
 * through byId, then let a conditional update inside the transaction decide whether the change
 * still applies. settle also turns the invoice lines into sale lines, sums the stock to take per
 * product and leaves the serialised pieces to retireUnits, whose failures are logged without
 * undoing the sale.
 */
#include "features/invoices/data/invoice_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A missing text becomes an invalid QVariant, which Invoice::fromRow reads back as no value.
QVariant orNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

QueuedChange invoiceRow(const QString &operation, const QString &invoiceId, const QString &payload)
{
    return {InvoiceRepository::kEntityType, operation, invoiceId, payload, QueueRowKey::change};
}

// An empty id counts as no id, so a line with an empty product id is handled as a custom line.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

InvoiceRepository::InvoiceRepository(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units,
                                     SyncPassRequest triggerSync)
    : m_db(std::move(db)), m_units(std::move(units)), m_triggerSync(std::move(triggerSync))
{
}

Invoice InvoiceRepository::issue(const NewInvoice &in)
{
    if (in.lines.isEmpty())
        throw std::invalid_argument("an invoice with no lines is not an invoice");
    AppDatabase &db = *m_db;
    // One reading of the clock serves the number, the row and the payload, so the stored and the
    // uploaded issue times name the same moment.
    const QDateTime issuedAt = db.clockNow();
    const qint64 at = issuedAt.toMSecsSinceEpoch();
    const QString id = newId();

    qint64 subtotal = 0;
    for (const InvoiceLine &line : in.lines)
        subtotal += line.total();
    // With a subtotal of 10000 a discount of 12000 becomes 10000, and one of -500 becomes 0. The
    // inner max keeps the upper bound from falling below 0, because std::clamp is undefined when
    // its bounds are crossed.
    const qint64 discount = std::clamp<qint64>(in.discountAmount, 0, std::max<qint64>(subtotal, 0));
    // The cap applies to the grand total alone, so for a very large invoice the stored subtotal
    // less the discount can be more than the stored grand total.
    const qint64 grandTotal = std::clamp<qint64>(subtotal - discount, 0, Invoice::kMaxTotal);

    QList<QVariantMap> lineRows;
    for (const InvoiceLine &line : in.lines) {
        // The invoice id is put in front so that the same line id can occur in two invoices: line
        // "1" of invoice "A" is stored as "A_1". The queued payload below carries the plain line
        // id.
        lineRows.append({{"id", id + QLatin1Char('_') + line.id},
                         {"invoice_id", id},
                         {"product_id", orNull(line.productId)},
                         {"item_name", line.itemName},
                         {"quantity", line.quantity},
                         {"unit_price", line.unitPrice},
                         {"total_price", line.total()},
                         {"unit_id", orNull(line.unitId)}});
    }

    db.transaction([&] {
        // The number is asked for inside the transaction that stores it, so a rollback leaves no
        // invoice row carrying it.
        const QString number = db.invoices().nextInvoiceNumber(in.storeId, issuedAt);
        const QVariantMap row{{"id", id},
                              {"store_id", in.storeId},
                              {"number", number},
                              {"customer_id", QVariant()},
                              {"customer_name", orNull(in.customerName)},
                              {"customer_phone", orNull(in.customerPhone)},
                              {"customer_address", orNull(in.customerAddress)},
                              {"subtotal", subtotal},
                              {"discount_amount", discount},
                              {"tax_amount", 0},
                              {"grand_total", grandTotal},
                              {"payment_method", invoicePaymentMethodId(in.paymentMethod)},
                              {"status", invoiceStatusId(InvoiceStatus::unpaid)},
                              {"notes", orNull(in.notes)},
                              {"due_date", in.dueDate ? QVariant(in.dueDate->toMSecsSinceEpoch()) : QVariant()},
                              {"issued_by", QVariant()},
                              {"currency", orNull(in.currency)},
                              {"sync_status", QStringLiteral("pending_create")},
                              {"issued_at", at},
                              {"updated_at", at}};
        db.invoices().insertInvoice(row, lineRows);
        // These texts are built from the incoming lines in their given order, which is the order
        // the payload keeps.
        QStringList itemTexts;
        for (const InvoiceLine &line : in.lines)
            itemTexts.append(OrderedJson()
                                 .add("id", line.id)
                                 .add("productId", line.productId)
                                 .add("unitId", line.unitId)
                                 .add("itemName", line.itemName)
                                 .add("quantity", QJsonValue(line.quantity))
                                 .add("unitPrice", QJsonValue(line.unitPrice))
                                 .add("totalPrice", QJsonValue(line.total()))
                                 .text());
        QString payload = OrderedJson()
                              .add("storeId", in.storeId)
                              .add("number", number)
                              .add("customerId", std::optional<QString>())
                              .add("customerName", in.customerName)
                              .add("customerPhone", in.customerPhone)
                              .add("customerAddress", in.customerAddress)
                              .add("subtotal", QJsonValue(subtotal))
                              .add("discountAmount", QJsonValue(discount))
                              .add("taxAmount", QJsonValue(0))
                              .add("grandTotal", QJsonValue(grandTotal))
                              .add("paymentMethod", invoicePaymentMethodId(in.paymentMethod))
                              .add("currency", in.currency)
                              .add("notes", in.notes)
                              .add("dueDate", in.dueDate ? std::optional<QString>(localIsoText(*in.dueDate))
                                                         : std::optional<QString>())
                              .add("issuedAt", localIsoText(issuedAt))
                              .text();
        // The lines as an array of ordered objects, in place of the closing brace.
        payload.chop(1);
        // For example {"storeId":"S"} loses its brace and becomes {"storeId":"S","items":[...]}.
        // The leading comma is valid JSON because the object already has fields.
        payload += QStringLiteral(",\"items\":[") + itemTexts.join(QLatin1Char(',')) + QStringLiteral("]}");
        // Queued in the same transaction as the insert: an invoice cannot be stored without its
        // upload row, nor the row without its invoice.
        enqueueChange(db, invoiceRow(QStringLiteral("create"), id, payload));
    });
    // Asked for after the transaction, so that a pass that starts at once finds the queue row
    // committed.
    requestSync();
    // The invoice is read back so that the caller gets what was stored, including the bounded
    // amounts and the prefixed line ids.
    const std::optional<Invoice> stored = byId(id);
    if (!stored)
        throw std::runtime_error("the issued invoice was not found");
    return *stored;
}

std::optional<Invoice> InvoiceRepository::byId(const QString &id)
{
    const std::optional<QVariantMap> row = m_db->invoices().getInvoice(id);
    if (!row)
        return std::nullopt;
    QList<InvoiceLine> lines;
    // The lines come from a second query. settle depends on them, so it loads the invoice here and
    // not through all, whose invoices have no lines.
    for (const QVariantMap &line : m_db->invoices().getInvoiceItems(id))
        lines.append(Invoice::lineFromRow(line));
    return Invoice::fromRow(*row, lines);
}

QList<Invoice> InvoiceRepository::all(const QString &storeId)
{
    QList<Invoice> out;
    for (const QVariantMap &row : m_db->invoices().loadInvoices(storeId))
        out.append(Invoice::fromRow(row));
    return out;
}

OpsWatch<QList<Invoice>> InvoiceRepository::watchAll(const QString &storeId, QObject *parent)
{
    // The reader captures the database pointer and not this repository, so it does not depend on
    // the repository staying alive. The database itself must outlive the watch.
    AppDatabase *db = m_db.get();
    return OpsWatch<QList<Invoice>>(
        *db, {QStringLiteral("invoices"), QStringLiteral("invoice_items")},
        [db, storeId] {
            QList<Invoice> out;
            for (const QVariantMap &row : db->invoices().loadInvoices(storeId))
                out.append(Invoice::fromRow(row));
            return out;
        },
        parent);
}

std::optional<QString> InvoiceRepository::settle(const QString &id, const std::optional<QString> &salespersonId)
{
    const std::optional<Invoice> found = byId(id);
    // An early exit that saves the work below. The binding check is markInvoicePaid inside the
    // transaction, because the status may have changed since this read.
    if (!found || found->status != InvoiceStatus::unpaid)
        return std::nullopt;
    const Invoice &invoice = *found;
    AppDatabase &db = *m_db;
    const QDateTime settledAt = db.clockNow();
    const qint64 at = settledAt.toMSecsSinceEpoch();
    const QString saleId = newId();
    const QString saleMethod = saleMethodIdForInvoice(invoice.paymentMethod);
    const std::optional<QString> seller = hasText(salespersonId) ? salespersonId : std::nullopt;

    LocalSalesCompanion sale;
    sale.id = saleId;
    sale.storeId = invoice.storeId;
    sale.salespersonId = seller;
    // The amounts are copied from the invoice and not worked out again, so the sale has the same
    // discount and total that the customer was billed.
    sale.subtotal = invoice.subtotal;
    sale.discountAmount = invoice.discountAmount;
    sale.grandTotal = invoice.grandTotal;
    sale.customerName = invoice.customerName;
    sale.paymentMethod = saleMethod;
    // The invoice number travels as the payment note, both here and in the queued sale, which lets
    // a sale be traced to its invoice.
    sale.paymentNote = std::optional<QString>(invoice.number);
    sale.syncStatus = QStringLiteral("pending_create");
    sale.recordedAt = settledAt;

    QList<LocalSaleItemsCompanion> items;
    QStringList unitIds;
    QList<QPair<QString, qint64>> stock;
    for (const InvoiceLine &line : invoice.lines) {
        const bool product = hasText(line.productId);
        LocalSaleItemsCompanion item;
        // line.id already holds the stored invoice line id, so "A_1" in sale "S" becomes "S_A_1".
        item.id = saleId + QLatin1Char('_') + line.id;
        item.saleId = saleId;
        // A custom line gets an empty product id, a cost of 0 and no stock movement.
        item.productId = product ? *line.productId : QString();
        item.productName = line.itemName;
        item.quantity = line.quantity;
        item.unitPrice = line.unitPrice;
        item.totalPrice = line.total();
        item.costPrice = product ? lineCost(line) : 0;
        item.itemType = product ? QStringLiteral("product") : QStringLiteral("custom");
        items.append(item);
        // This list runs parallel to items, with an empty text for a line without a unit. It must
        // grow before the continue below, or later units would be matched to the wrong lines.
        unitIds.append(line.unitId.value_or(QString()));
        if (!product)
            continue;
        // Quantities are summed per product: lines of 2 and 3 for the same product give one entry
        // of 5. Products keep the order in which they first appear.
        auto it = std::find_if(stock.begin(), stock.end(), [&](const auto &p) { return p.first == *line.productId; });
        if (it == stock.end())
            stock.append({*line.productId, line.quantity});
        else
            it->second += line.quantity;
    }

    const bool settled = db.transaction([&] {
        // This goes first because it guards the rest: when it reports false, the lambda leaves
        // before a sale, a stock movement or a queue row is written, so a second settle cannot
        // book the goods twice.
        if (!db.invoices().markInvoicePaid(id, saleId, at))
            return false;
        db.sales().recordLocalSale(items, sale, unitIds);
        enqueueChange(db, invoiceRow(QStringLiteral("settle"), id,
                                     OrderedJson()
                                         .add("storeId", invoice.storeId)
                                         .add("saleId", saleId)
                                         .add("settledAt", localIsoText(settledAt))
                                         .text()));
        // An invoice made up of custom lines alone has no stock to move and skips this block.
        if (!stock.isEmpty()) {
            // Stock and units change in the transaction that marks the invoice paid. An error
            // thrown by the decrement undoes the whole settlement, while retireUnits catches the
            // standard exceptions raised for single pieces.
            db.stockLedger().decrementProductQuantities(invoice.storeId, stock, saleId);
            retireUnits(invoice, saleId);
        }
        QueuedChange queued{
            QStringLiteral("sale"), QStringLiteral("create"), saleId, {}, QueueRowKey::change, settledAt};
        queued.payload = OrderedJson()
                             .add("storeId", invoice.storeId)
                             .add("salespersonId", seller)
                             .add("discountAmount", QJsonValue(invoice.discountAmount))
                             .add("customerName", invoice.customerName)
                             .add("paymentMethod", saleMethod)
                             .add("paymentNote", invoice.number)
                             .text();
        enqueueChange(db, queued);
        return true;
    });
    if (!settled)
        return std::nullopt;
    requestSync();
    return saleId;
}

qint64 InvoiceRepository::lineCost(const InvoiceLine &line)
{
    // A serialised line costs what its own piece cost, as at the counter; any other product
    // line what the product costs now.
    const QString unit = line.unitId.value_or(QString()).trimmed();
    // Without a unit repository, or when the piece is not found, the cost falls back to the
    // product's own.
    if (!unit.isEmpty() && m_units) {
        if (const std::optional<ProductUnit> piece = m_units->byId(unit))
            return piece->costPrice;
    }
    // The product id is dereferenced unchecked. settle calls this method for product lines alone.
    return m_db->sales().productCostPrice(*line.productId);
}

// Works in two passes, pieces named by a line first and then pieces for lines that name none. The
// order matters: the second pass picks from what is in stock, and if it ran first it could take a
// piece that another line names.
void InvoiceRepository::retireUnits(const Invoice &invoice, const QString &saleId)
{
    if (!m_units)
        return;
    AppDatabase &db = *m_db;
    // Each piece under its own savepoint: one that cannot be marked sold stays as it was.
    auto record = [&](const QString &unitId) {
        db.transaction([&] { m_units->recordSale(invoice.customerName, saleId, invoice.storeId, QString(), unitId); });
    };
    QStringList named;
    for (const InvoiceLine &line : invoice.lines) {
        const QString unit = line.unitId.value_or(QString()).trimmed();
        // A unit named on two lines is recorded once.
        if (unit.isEmpty() || named.contains(unit))
            continue;
        named.append(unit);
        // The error stops here, so a piece that cannot be marked is logged and the loop goes on
        // with the next one. Letting it escape would roll back the sale.
        try {
            record(unit);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Invoices] unit" << unit << "not marked sold:" << e.what();
        }
    }
    // Plain lines of a serialised product take its in-stock pieces in the catalogue's order.
    QList<QPair<QString, qint64>> plain;
    for (const InvoiceLine &line : invoice.lines) {
        if (!hasText(line.productId) || hasText(line.unitId))
            continue;
        // Summed per product, so that two plain lines of one product share a single read of its
        // pieces and do not pick the same ones twice.
        auto it = std::find_if(plain.begin(), plain.end(), [&](const auto &p) { return p.first == *line.productId; });
        if (it == plain.end())
            plain.append({*line.productId, line.quantity});
        else
            it->second += line.quantity;
    }
    for (const auto &[productId, quantity] : plain) {
        try {
            const QList<ProductUnit> pieces = m_units->forProduct(productId, true);
            // A quantity of 3 with 2 pieces in stock marks 2, and a product without pieces marks
            // none.
            const qsizetype take = std::min<qsizetype>(quantity, pieces.size());
            for (qsizetype i = 0; i < take; ++i)
                record(pieces.at(i).id);
        } catch (const std::exception &e) {
            // A failure ends the work for this product, but the pieces already recorded stay sold
            // and the next product is still handled.
            qWarning().noquote() << "[Invoices] pieces of" << productId << "not all marked sold:" << e.what();
        }
    }
}

bool InvoiceRepository::cancel(const QString &id)
{
    const std::optional<Invoice> found = byId(id);
    if (!found || found->status != InvoiceStatus::unpaid)
        return false;
    AppDatabase &db = *m_db;
    const QDateTime now = db.clockNow();
    const bool cancelled = db.transaction([&] {
        // As in settle, the update decides: when it reports false nothing is queued and the caller
        // gets false.
        if (!db.invoices().markInvoiceCancelled(id, now.toMSecsSinceEpoch()))
            return false;
        enqueueChange(
            db, invoiceRow(QStringLiteral("cancel"), id,
                           OrderedJson().add("storeId", found->storeId).add("cancelledAt", localIsoText(now)).text()));
        return true;
    });
    if (cancelled)
        requestSync();
    return cancelled;
}

QHash<QString, qint64> InvoiceRepository::reserved(const QString &storeId)
{
    return m_db->invoices().reservedQuantities(storeId);
}

QSet<QString> InvoiceRepository::reservedUnits(const QString &storeId)
{
    return m_db->invoices().reservedUnitIds(storeId);
}

void InvoiceRepository::requestSync()
{
    // The trigger is optional. Without one the queue rows simply stay in the database.
    if (m_triggerSync)
        m_triggerSync();
}
