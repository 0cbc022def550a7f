#pragma once

#include "core/models/product_model.h"

#include <QList>
#include <QString>
#include <optional>

// The sale screen's cart, free of widgets: its lines, the discount as entered, the part of
// the discount under the lines' floor and the customer's name. All amounts are whole units
// of the store's currency.

// One line of the cart. A change replaces the line with a copy.
struct CartItem {
    static constexpr qint64 kUnlimited = 9999;

    QString productId; // empty on a service line
    QString name;
    qint64 unitPrice = 0;
    qint64 quantity = 1;
    qint64 maxQuantity = kUnlimited;
    std::optional<qint64> minPrice; // none on a service line
    std::optional<QString> storeServiceId;
    QString itemType = QStringLiteral("product"); // "product" or "service"
    bool tracksStock = true;
    std::optional<QString> unitId;
    std::optional<QString> unitLabel;
    std::optional<qint64> unitCostPrice;

    bool operator==(const CartItem &) const = default;

    bool isService() const { return itemType == QLatin1String("service"); }
    qint64 lineTotal() const { return quantity * unitPrice; }
    // What the line brings at its lowest allowed price: nothing for a service; else the
    // minimum price when it is at least 1, otherwise the line's price; times the quantity.
    qint64 floor() const;
    CartItem copyWith(qint64 newQuantity, std::optional<qint64> newUnitPrice = std::nullopt) const;
};

// The verdict on a discount the user wants to apply.
struct DiscountCheck {
    enum class Outcome {
        apply,        // within the room the lines leave
        tooLarge,     // over the room and the user may not go under the floor
        needsConfirm, // over the room; the user may, after confirming `excess`
    };
    Outcome outcome = Outcome::apply;
    qint64 requested = 0;
    qint64 maximum = 0;
    // How far the total would go under the floor: the discount actually given (never more
    // than the subtotal) less the room, when over the room; else 0.
    qint64 excess = 0;
    // The grand total the discount leaves (0 to the subtotal).
    qint64 total = 0;
    bool operator==(const DiscountCheck &) const = default;
};

class SaleCart {
public:
    static inline const QString kPercent = QStringLiteral("percent");
    static inline const QString kFixed = QStringLiteral("fixed");

    const QList<CartItem> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    int lineCount() const { return int(m_items.size()); }
    // The pieces in the cart (the lines' quantities added up): what the cart's count, its
    // badges and the sale's item count say.
    qint64 pieceCount() const;

    QString discountType() const { return m_discountType; }
    qint64 discountValue() const { return m_discountValue; }
    qint64 belowMinAmount() const { return m_belowMinAmount; }
    std::optional<QString> customerName() const { return m_customerName; }
    void setCustomerName(const std::optional<QString> &name) { m_customerName = name; }

    // Sets the discount as entered ("percent" or "fixed"; any other type counts as
    // "percent"). A negative value is taken as 0.
    void setDiscount(const QString &type, qint64 value, qint64 belowMinAmount = 0);
    // Back to "percent" 0 with nothing under the floor.
    void clearDiscount();

    // ---- totals ------------------------------------------------------------------------
    qint64 subtotal() const;
    // The discount the entered value asks for: for a percentage, value x subtotal / 100
    // rounded to the nearest whole amount (halves away from zero); for "fixed", the value.
    // Not capped.
    qint64 requestedDiscount() const { return requestedDiscount(m_discountType, m_discountValue); }
    qint64 requestedDiscount(const QString &type, qint64 value) const;
    // Subtotal less the requested discount, kept within 0 to the subtotal.
    qint64 grandTotal() const;
    // The discount the sale records: subtotal - grand total (never above the subtotal).
    qint64 discountAmount() const { return subtotal() - grandTotal(); }
    // The sum of the lines' floors, and the largest discount that keeps the total at or
    // above it (0 to subtotal).
    qint64 floor() const;
    qint64 maximumDiscount() const;

    static qint64 percentOf(qint64 percent, qint64 amount);

    // Judges a discount against the floor.
    DiscountCheck checkDiscount(const QString &type, qint64 value, bool canDiscountBelowMin) const;

    // ---- adding ------------------------------------------------------------------------
    // One more of a product (no serialised unit): a new line of quantity 1, or the first
    // line of the product without a unit raised by one while below `maxQuantity` (the
    // line's own maximum stays; its price becomes `overridePrice` when given). Returns
    // false when the line was already at the maximum, or, for a new line, when nothing is
    // left to sell (maxQuantity below 1: no line is made).
    bool addProduct(const ProductModel &product, const QString &displayName, qint64 maxQuantity,
                    std::optional<qint64> overridePrice = std::nullopt);
    // A serialised unit: a line of quantity 1 and maximum 1 named "<name> · <label>";
    // false, and nothing added, when the unit is already in the cart.
    bool addUnit(const ProductModel &product, const QString &displayName, const QString &unitId,
                 const std::optional<QString> &unitLabel, qint64 price, std::optional<qint64> unitCostPrice);
    // A service: a new line, or one more on the service's line.
    void addService(const QString &serviceId, const QString &name, qint64 price);
    // Sets the quantity of the product's first line without a unit to q (kept within 1 to
    // maximum), or adds such a line with that quantity and maximum at the product's price.
    void setProductQuantity(const ProductModel &product, const QString &displayName, qint64 q, qint64 maximum);

    // ---- changing ----------------------------------------------------------------------
    // A positive quantity is kept within 1 to the line's maximum (a line whose maximum is
    // 0 keeps 1); 0 or less removes the line. Returns true when the cart became empty.
    bool updateQuantity(int index, qint64 quantity);
    // Empties the lines, the discount and the customer.
    void clear();

    // The first line of the product without a unit, or -1.
    int productLineIndex(const QString &productId) const;
    bool containsUnit(const QString &unitId) const;
    bool containsProduct(const QString &productId) const;

    bool operator==(const SaleCart &) const = default;

private:
    QList<CartItem> m_items;
    QString m_discountType = kPercent;
    qint64 m_discountValue = 0;
    qint64 m_belowMinAmount = 0;
    std::optional<QString> m_customerName;
};

// Stock the sale screen may still sell of a product: its quantity less what unpaid invoices
// hold, within 0 to the quantity.
qint64 sellableQuantity(qint64 quantity, qint64 reserved);
// The maximum of a product line: unlimited when the product does not track stock, else the
// sellable quantity.
qint64 productLineMaximum(const ProductModel &product, qint64 reserved);
