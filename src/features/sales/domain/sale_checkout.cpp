/*
 * Turns a cart into the rows a finished sale leaves in the database. record first runs the checks
 * that can refuse the sale, then prepares the sale row, the unit ids and the upload payload in
 * memory, and only then opens the transaction that writes them. itemRows, payloadJson and
 * stockToTake are static and work from their arguments alone, so all three views of the sale come
 * from the same cart. The sale id ties the results together: it goes into the line ids, the queued
 * change, the stock movements and the sold units.
 */
#include "features/sales/domain/sale_checkout.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/utils/ordered_json.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kPendingCreate = QStringLiteral("pending_create");

} // namespace

// The base class carries only the message text, so the product name is also kept apart for callers
// that want to show it without parsing what().
UnitLineRequired::UnitLineRequired(const QString &productName)
    : std::invalid_argument(
          QStringLiteral("%1 is sold unit by unit: its line names no unit").arg(productName).toStdString()),
      m_productName(productName)
{
}

SaleCheckout::SaleCheckout(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units,
                           std::shared_ptr<CategoryTemplateRepository> templates)
    : m_db(std::move(db)), m_units(std::move(units)), m_templates(std::move(templates))
{
    // Reads m_db and not db, which the initialiser list has already moved from. It is dereferenced
    // here, so a caller that passes no templates must pass a database.
    if (!m_templates)
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_db);
}

// Follows each product line from its attributes to its category and on to that category's
// template. A product with no attributes, no category or no known template passes as an ordinary
// one; only a template with tracksUnits set refuses the line.
void SaleCheckout::refuseLinesWithoutTheirUnit(const QString &storeId, const QList<CartItem> &lines)
{
    // Stays false when no line gets as far as the template lookup, so a cart of services alone
    // invalidates nothing.
    bool templatesRead = false;
    for (const CartItem &line : lines) {
        if (line.isService() || line.unitId || line.productId.isEmpty())
            continue;
        const std::optional<QVariantMap> attributes = m_db->categories().loadProductAttributes(line.productId);
        const QString categoryId = attributes ? attributes->value(QStringLiteral("categoryId")).toString() : QString();
        if (categoryId.isEmpty())
            continue;
        // The store's templates as they are now, read once per sale.
        if (!templatesRead) {
            m_templates->invalidate(storeId);
            templatesRead = true;
        }
        const std::optional<CategoryTemplate> categoryTemplate = m_templates->byId(storeId, categoryId);
        if (categoryTemplate && categoryTemplate->tracksUnits)
            throw UnitLineRequired(line.name);
    }
}

QList<LocalSaleItemsCompanion> SaleCheckout::itemRows(const QString &saleId, const QList<CartItem> &lines,
                                                      const std::function<qint64(const QString &)> &productCost)
{
    QList<LocalSaleItemsCompanion> rows;
    for (const CartItem &line : lines) {
        LocalSaleItemsCompanion row;
        // The key is the service id for a service and the product id otherwise: sale "s1" with
        // product "p9" gives the row id "s1_p9".
        const QString key = line.isService() ? line.storeServiceId.value_or(QString()) : line.productId;
        row.id = saleId + QLatin1Char('_') + key;
        row.saleId = saleId;
        row.productId = line.isService() ? QString() : line.productId;
        row.productName = line.name;
        row.quantity = line.quantity;
        row.unitPrice = line.unitPrice;
        qint64 cost = 0;
        // A unit cost that is set wins, even at 0. With a unit cost of 700 and a product cost of
        // 650 the row gets 700; without the unit cost it gets 650; with no productCost function
        // either, 0. Services keep 0.
        if (!line.isService())
            cost = line.unitCostPrice ? *line.unitCostPrice : (productCost ? productCost(line.productId) : 0);
        row.costPrice = cost;
        // The line total is before the cart's discount, which is stored on the sale row only: 3
        // pieces at 500 give 1500 here whatever the discount.
        row.totalPrice = line.unitPrice * line.quantity;
        row.storeServiceId = line.isService() ? line.storeServiceId : std::optional<QString>();
        row.itemType = line.itemType;
        rows.append(row);
    }
    return rows;
}

QString SaleCheckout::payloadJson(const CheckoutRequest &request, const SaleCart &cart)
{
    OrderedJsonObject payload;
    payload.add(QStringLiteral("storeId"), request.storeId);
    payload.add(QStringLiteral("salespersonId"), request.salespersonId);
    payload.add(QStringLiteral("discountAmount"), double(cart.discountAmount()));
    payload.add(QStringLiteral("discountType"),
                cart.discountType() == SaleCart::kFixed ? SaleCart::kFixed : SaleCart::kPercent);
    payload.add(QStringLiteral("belowMinAmount"), double(cart.belowMinAmount()));
    payload.add(QStringLiteral("paymentMethod"), paymentMethodId(request.payment.method));
    // The note and the customer name are optional keys: they are left out of the payload when
    // there is nothing to send. A note of spaces counts as nothing.
    if (request.payment.note && !request.payment.note->trimmed().isEmpty())
        payload.add(QStringLiteral("paymentNote"), request.payment.note->trimmed());
    if (cart.customerName())
        payload.add(QStringLiteral("customerName"), *cart.customerName());
    return payload.text();
}

QList<QPair<QString, qint64>> SaleCheckout::stockToTake(const QList<CartItem> &lines)
{
    QList<QPair<QString, qint64>> out;
    for (const CartItem &line : lines) {
        if (line.isService() || !line.tracksStock || line.productId.isEmpty())
            continue;
        // A linear search over the result keeps the order of first appearance. Lines A x2, B x1, A
        // x3 become (A, 5), (B, 1), so each product is lowered once per sale.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == line.productId; });
        if (it == out.end())
            out.append({line.productId, line.quantity});
        else
            it->second += line.quantity;
    }
    return out;
}

CheckoutResult SaleCheckout::record(const CheckoutRequest &request)
{
    const SaleCart &cart = request.cart;
    // These checks and the unit check below throw before the transaction opens, so a refused sale
    // has written nothing.
    if (cart.isEmpty())
        throw std::invalid_argument("a sale needs at least one line");
    if (request.storeId.trimmed().isEmpty())
        throw std::invalid_argument("a sale needs a store");
    refuseLinesWithoutTheirUnit(request.storeId, cart.items());

    CheckoutResult result;
    result.saleId = request.saleId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : request.saleId;
    result.recordedAt = request.recordedAt.isValid() ? request.recordedAt : QDateTime::currentDateTime();
    const QString &saleId = result.saleId;

    LocalSalesCompanion sale;
    sale.id = saleId;
    sale.storeId = request.storeId;
    // An unknown salesperson is stored as no value rather than as an empty id.
    sale.salespersonId =
        request.salespersonId.isEmpty() ? std::optional<QString>() : std::optional<QString>(request.salespersonId);
    sale.subtotal = cart.subtotal();
    sale.discountAmount = cart.discountAmount();
    sale.discountType = std::optional<QString>(cart.discountType());
    sale.grandTotal = cart.grandTotal();
    sale.customerName = cart.customerName();
    sale.paymentMethod = paymentMethodId(request.payment.method);
    // Only the "other" method keeps its note on the sale row; a note that comes with another
    // method is not stored there.
    sale.paymentNote = request.payment.method == PaymentMethod::other ? request.payment.note : std::optional<QString>();
    sale.belowMinAmount = cart.belowMinAmount();
    sale.syncStatus = kPendingCreate;
    sale.recordedAt = result.recordedAt;

    // Runs parallel to the rows of itemRows: one entry per cart line in the same order, empty
    // where the line has no unit. Skipping those lines would shift the later ids onto the wrong
    // rows.
    QStringList unitIds;
    for (const CartItem &line : cart.items())
        unitIds.append(line.unitId.value_or(QString()));

    const QueuedChange queued{QStringLiteral("sale"), QStringLiteral("create"), saleId, payloadJson(request, cart),
                              QueueRowKey::change};

    AppDatabase &db = *m_db;
    db.transaction([&] {
        auto cost = [&db](const QString &productId) { return db.sales().productCostPrice(productId); };
        db.sales().recordLocalSale(itemRows(saleId, cart.items(), cost), sale, unitIds);
        enqueueChange(db, queued);
        const auto stock = stockToTake(cart.items());
        // Skipped when no line tracks stock, as in a sale of services.
        if (!stock.isEmpty())
            db.stockLedger().decrementProductQuantities(request.storeId, stock, saleId);
        // Without a unit repository the sale is still recorded, but no unit is marked sold.
        if (m_units) {
            for (const CartItem &line : cart.items()) {
                if (!line.unitId)
                    continue;
                // A piece that cannot be marked sold stays as it was; the sale goes on.
                try {
                    // The try surrounds the inner transaction, not its body: the exception has to
                    // leave the inner lambda for that transaction to fail, and must be caught
                    // before it leaves the outer one, or the whole sale would fail with it.
                    db.transaction([&] {
                        m_units->recordSale(cart.customerName(), saleId, request.storeId,
                                            request.storeName.value_or(QString()), *line.unitId);
                    });
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[Checkout] unit" << *line.unitId << "not marked sold:" << e.what();
                }
            }
        }
    });

    // Reached only once the transaction has returned; the figures come from the cart, not from a
    // read of the stored rows.
    result.totalAmount = cart.grandTotal();
    result.subtotal = cart.subtotal();
    result.discountAmount = cart.discountAmount();
    result.itemCount = cart.pieceCount();
    result.customerName = cart.customerName();
    return result;
}
