/*
 * Holds the lines of a sale and works out what they cost, how far a discount may go and how many
 * pieces may be added. Totals are not stored: each call adds up the lines again, so changing a
 * line needs no refresh, and a percentage discount follows the new subtotal. Products without a
 * unit and services are merged into one line each, while a serialised unit has a line of its own.
 * The discount is kept as entered, even beyond the subtotal, and is limited only when a total is
 * computed; checkDiscount judges a proposal without storing it.
 */
#include "features/sales/domain/sale_cart.h"

#include <algorithm>

qint64 CartItem::floor() const
{
    if (isService())
        return 0;
    // A missing minimum or one below 1 makes the line's own price the floor, which leaves no room
    // for a discount. At price 500 and quantity 3, a minimum of 400 gives a floor of 1200 against
    // a line total of 1500, so 300 of room; without a minimum the floor is 1500.
    const qint64 each = (minPrice && *minPrice >= 1) ? *minPrice : unitPrice;
    return each * quantity;
}

CartItem CartItem::copyWith(qint64 newQuantity, std::optional<qint64> newUnitPrice) const
{
    CartItem copy = *this;
    copy.quantity = newQuantity;
    // Without a new price the old one stays. The quantity is taken as given and not checked
    // against maxQuantity, so callers limit it first.
    if (newUnitPrice)
        copy.unitPrice = *newUnitPrice;
    return copy;
}

void SaleCart::setDiscount(const QString &type, qint64 value, qint64 belowMinAmount)
{
    m_discountType = type == kFixed ? kFixed : kPercent;
    m_discountValue = std::max<qint64>(0, value);
    m_belowMinAmount = std::max<qint64>(0, belowMinAmount);
}

void SaleCart::clearDiscount()
{
    setDiscount(kPercent, 0, 0);
}

qint64 SaleCart::pieceCount() const
{
    qint64 pieces = 0;
    for (const CartItem &line : m_items)
        pieces += line.quantity;
    return pieces;
}

qint64 SaleCart::subtotal() const
{
    qint64 sum = 0;
    for (const CartItem &item : m_items)
        sum += item.lineTotal();
    return sum;
}

qint64 SaleCart::percentOf(qint64 percent, qint64 amount)
{
    // value x amount / 100, the half rounded away from zero, in integers.
    const qint64 product = percent * amount;
    // Integer division drops the fraction, so adding 50 first rounds halves up: 15 percent of 130
    // is 1950, and (1950 + 50) / 100 gives 20. A negative product is negated before and after so
    // that its halves round away from zero too.
    return product >= 0 ? (product + 50) / 100 : -((-product + 50) / 100);
}

qint64 SaleCart::requestedDiscount(const QString &type, qint64 value) const
{
    if (type == kFixed)
        return value;
    return percentOf(value, subtotal());
}

qint64 SaleCart::grandTotal() const
{
    const qint64 sub = subtotal();
    // A fixed discount of 700 on a subtotal of 500 gives 0, not -200. The inner max keeps the
    // upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp<qint64>(sub - requestedDiscount(), 0, std::max<qint64>(0, sub));
}

qint64 SaleCart::floor() const
{
    qint64 sum = 0;
    for (const CartItem &item : m_items)
        sum += item.floor();
    return sum;
}

qint64 SaleCart::maximumDiscount() const
{
    const qint64 sub = subtotal();
    // A line priced under its minimum has a floor above its total; if that takes the whole floor
    // past the subtotal, the room is 0 rather than negative.
    return std::clamp<qint64>(sub - floor(), 0, std::max<qint64>(0, sub));
}

DiscountCheck SaleCart::checkDiscount(const QString &type, qint64 value, bool canDiscountBelowMin) const
{
    DiscountCheck check;
    check.requested = requestedDiscount(type == kFixed ? kFixed : kPercent, std::max<qint64>(0, value));
    check.maximum = maximumDiscount();
    // A discount can take the total down to 0, no further: what it asks beyond the subtotal
    // is never given, so it is not counted under the floor either.
    const qint64 subtotalNow = subtotal();
    const qint64 given = std::clamp<qint64>(check.requested, 0, subtotalNow);
    check.total = subtotalNow - given;
    if (given <= check.maximum)
        return check;
    // With a subtotal of 1500, a floor of 1200 and a fixed discount of 2000, 1500 is given, the
    // room is 300 and the excess is 1200.
    check.excess = given - check.maximum;
    check.outcome = canDiscountBelowMin ? DiscountCheck::Outcome::needsConfirm : DiscountCheck::Outcome::tooLarge;
    return check;
}

int SaleCart::productLineIndex(const QString &productId) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].productId == productId && !m_items[i].unitId && !m_items[i].isService())
            return i;
    return -1;
}

bool SaleCart::containsUnit(const QString &unitId) const
{
    return std::any_of(m_items.begin(), m_items.end(), [&](const CartItem &i) { return i.unitId == unitId; });
}

bool SaleCart::containsProduct(const QString &productId) const
{
    // Unlike productLineIndex, this also counts lines that hold a serialised unit of the product.
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const CartItem &i) { return !i.isService() && i.productId == productId; });
}

bool SaleCart::addProduct(const ProductModel &product, const QString &displayName, qint64 maxQuantity,
                          std::optional<qint64> overridePrice)
{
    const int index = productLineIndex(product.id);
    if (index < 0) {
        // Nothing left to sell (all held by unpaid invoices, or none in stock): refused.
        if (maxQuantity < 1)
            return false;
        CartItem line;
        line.productId = product.id;
        line.name = displayName;
        line.unitPrice = overridePrice.value_or(product.sellingPrice);
        line.quantity = 1;
        line.maxQuantity = maxQuantity;
        line.minPrice = product.minPrice;
        line.itemType = QStringLiteral("product");
        line.tracksStock = product.tracksStock;
        m_items.append(line);
        return true;
    }
    const CartItem &line = m_items[index];
    // The limit is the one passed in, not the line's own. At the limit the quantity stays, but an
    // override price is still written, so false does not mean the line is unchanged.
    const bool raised = line.quantity < maxQuantity;
    m_items[index] = line.copyWith(raised ? line.quantity + 1 : line.quantity, overridePrice);
    return raised;
}

bool SaleCart::addUnit(const ProductModel &product, const QString &displayName, const QString &unitId,
                       const std::optional<QString> &unitLabel, qint64 price, std::optional<qint64> unitCostPrice)
{
    if (containsUnit(unitId))
        return false;
    CartItem line;
    line.productId = product.id;
    line.name = unitLabel ? displayName + QStringLiteral(" · ") + *unitLabel : displayName;
    line.unitPrice = price;
    line.quantity = 1;
    // With a maximum of 1, updateQuantity brings any positive quantity back to 1, so one unit
    // cannot be sold twice on its line.
    line.maxQuantity = 1;
    line.minPrice = product.minPrice;
    line.itemType = QStringLiteral("product");
    line.tracksStock = product.tracksStock;
    line.unitId = unitId;
    line.unitLabel = unitLabel;
    line.unitCostPrice = unitCostPrice;
    m_items.append(line);
    return true;
}

void SaleCart::addService(const QString &serviceId, const QString &name, qint64 price)
{
    for (CartItem &line : m_items) {
        if (line.isService() && line.storeServiceId == serviceId) {
            // The name and price of the first addition stay; those passed now are not used.
            line = line.copyWith(line.quantity + 1);
            return;
        }
    }
    CartItem line;
    line.name = name;
    line.unitPrice = price;
    line.quantity = 1;
    line.maxQuantity = CartItem::kUnlimited;
    line.storeServiceId = serviceId;
    line.itemType = QStringLiteral("service");
    line.tracksStock = true;
    m_items.append(line);
}

void SaleCart::setProductQuantity(const ProductModel &product, const QString &displayName, qint64 q, qint64 maximum)
{
    // With a maximum of 5, a q of 8 gives 5 and a q of 0 gives 1. The outer max wins over the
    // maximum, so an existing line keeps 1 even when the maximum is 0, whereas a new line is
    // refused below.
    const qint64 kept = std::max<qint64>(1, std::min(q, maximum));
    const int index = productLineIndex(product.id);
    if (index < 0) {
        if (maximum < 1 || !addProduct(product, displayName, maximum))
            return;
        // addProduct has just appended the line with quantity 1, so the last item is the one to
        // set.
        m_items.last().quantity = kept;
        return;
    }
    m_items[index] = m_items[index].copyWith(kept);
}

bool SaleCart::updateQuantity(int index, qint64 quantity)
{
    if (index < 0 || index >= m_items.size())
        return false;
    if (quantity > 0) {
        const CartItem &line = m_items[index];
        m_items[index] = line.copyWith(std::clamp<qint64>(quantity, 1, std::max<qint64>(1, line.maxQuantity)));
        return false;
    }
    // Only the line goes: the discount and customer name stay even when the cart becomes empty,
    // and clear() is what resets them.
    m_items.removeAt(index);
    return m_items.isEmpty();
}

void SaleCart::clear()
{
    m_items.clear();
    clearDiscount();
    m_customerName.reset();
}

qint64 sellableQuantity(qint64 quantity, qint64 reserved)
{
    // A quantity of 5 with 2 reserved leaves 3, and with 7 reserved leaves 0. A negative quantity
    // also gives 0, because the upper bound is raised to 0.
    return std::clamp<qint64>(quantity - reserved, 0, std::max<qint64>(0, quantity));
}

qint64 productLineMaximum(const ProductModel &product, qint64 reserved)
{
    return product.tracksStock ? sellableQuantity(product.quantity, reserved) : CartItem::kUnlimited;
}
