#pragma once

#include "core/storage/database/tables.h"
#include "features/sales/domain/payment_method.h"
#include "features/sales/domain/sale_cart.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class AppDatabase;
class CategoryTemplateRepository;
class ProductUnitRepository;

// A line of a product sold unit by unit came to checkout without its unit: the sale is not
// written. `productName` is the line's name.
class UnitLineRequired : public std::invalid_argument {
public:
    explicit UnitLineRequired(const QString &productName);
    QString productName() const { return m_productName; }

private:
    QString m_productName;
};

// One sale to record: the cart as it stands at checkout and how it was paid.
struct CheckoutRequest {
    SaleCart cart;
    QString storeId;
    std::optional<QString> storeName; // printed on the sold pieces' passports
    PaymentChoice payment;
    QString salespersonId; // "" when the signed-in user is unknown
    QString saleId;        // empty: a fresh UUID v4
    QDateTime recordedAt;  // invalid: now (local time)
};

// What the write produced: the sale and the figures the after-sale screen shows.
struct CheckoutResult {
    QString saleId;
    QDateTime recordedAt;
    qint64 totalAmount = 0;
    qint64 subtotal = 0;
    qint64 discountAmount = 0;
    qint64 itemCount = 0; // pieces
    std::optional<QString> customerName;
};

// Records a sale at the counter. Everything the sale changes goes in one transaction: the
// sale row "pending_create" and its lines, the upload row "sync_<sale id>", the stock
// movements and lowered quantities of the tracked products, and the sold serialised pieces.
// A failure leaves nothing behind. Asks for no upload itself.
class SaleCheckout {
public:
    // `templates` tells which products are sold unit by unit; none: a repository of its own
    // over `db`.
    SaleCheckout(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units,
                 std::shared_ptr<CategoryTemplateRepository> templates = {});

    // Throws (the database's or std::invalid_argument's error) when the sale cannot be
    // stored; nothing is written then. A line of a product whose category's template sells
    // it unit by unit that names no unit is refused with UnitLineRequired.
    CheckoutResult record(const CheckoutRequest &request);

    // The sale's line rows, in cart order; costs from the unit, else from `productCost`.
    static QList<LocalSaleItemsCompanion> itemRows(const QString &saleId, const QList<CartItem> &lines,
                                                   const std::function<qint64(const QString &)> &productCost);
    // The upload payload as JSON text, keys in their fixed order.
    static QString payloadJson(const CheckoutRequest &request, const SaleCart &cart);
    // Quantities of the tracked products (services and untracked products left out),
    // summed per product in the order of first appearance.
    static QList<QPair<QString, qint64>> stockToTake(const QList<CartItem> &lines);

private:
    // Throws UnitLineRequired for the first product line without a unit whose product is
    // sold unit by unit.
    void refuseLinesWithoutTheirUnit(const QString &storeId, const QList<CartItem> &lines);

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
};
