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

class AppDatabase;
class ProductUnitRepository;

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

// What the write produced, and the after-sale screen's route extra.
struct CheckoutResult {
    QString saleId;
    QDateTime recordedAt;
    QVariantMap routeExtra;
};

// Records a sale at the counter. Everything the sale changes goes in one transaction: the
// sale row "pending_create" and its lines, the upload row "sync_<sale id>", the stock
// movements and lowered quantities of the tracked products, and the sold serialised pieces.
// A failure leaves nothing behind. Asks for no upload itself.
class SaleCheckout {
public:
    SaleCheckout(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units);

    // Throws (the database's or std::invalid_argument's error) when the sale cannot be
    // stored; nothing is written then.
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
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
};
