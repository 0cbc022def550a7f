/*
 * Computes a product's stock state, margin display, totals and restock figures purely from the
 * values passed in, keeping no state between calls. For a restock, one function reads the typed
 * count, another gives the room left and a third tests the typed text against that room. The cost
 * side rounds up twice through the same ceiling division, first for the new unit cost and then for
 * the weighted average.
 */
#include "features/catalogue/domain/product_figures.h"

#include "core/storage/database/ops_support.h"

#include <algorithm>
#include <cmath>

namespace ProductFigures {

Stock stockOf(const ProductModel &product)
{
    if (!product.tracksStock)
        return Stock::untracked;
    if (product.quantity <= 0)
        return Stock::out;
    // With a threshold of 5, a quantity of 5 is low and 6 is healthy.
    if (product.quantity > product.lowStockThreshold)
        return Stock::healthy;
    return Stock::low;
}

MarginGrade gradeOf(double margin)
{
    if (margin >= 30)
        return MarginGrade::great;
    if (margin >= 15)
        return MarginGrade::decent;
    return MarginGrade::low;
}

QString marginText(double margin)
{
    // Rounded to one decimal first, so that -0.04 does not read "-0.0%".
    double rounded = std::round(margin * 10.0) / 10.0;
    // Negative zero compares equal to 0, so this assignment replaces it and drops the sign.
    if (rounded == 0)
        rounded = 0;
    return QString::number(rounded, 'f', 1) + QLatin1Char('%');
}

double marginFill(double margin)
{
    return std::clamp(margin / 100.0, 0.0, 1.0);
}

qint64 totalInvested(const ProductModel &product)
{
    return product.costPrice * product.quantity;
}

qint64 totalRevenue(const ProductModel &product)
{
    return product.sellingPrice * product.quantity;
}

qint64 totalProfit(const ProductModel &product)
{
    return (product.sellingPrice - product.costPrice) * product.quantity;
}

qint64 ceilDiv(qint64 numerator, qint64 denominator)
{
    if (denominator == 0)
        return 0;
    const qint64 q = numerator / denominator;
    // 7 / 2 gives 3 with remainder 1, so 4; -7 / 2 gives -3 with remainder -1, and -3 is already
    // the ceiling.
    const qint64 r = numerator % denominator;
    // Division truncates toward zero: a remainder on the positive side moves the result up.
    if (r != 0 && ((r > 0) == (denominator > 0)))
        return q + 1;
    return q;
}

qint64 Restock::newUnitCost() const
{
    if (added < 1)
        return 0;
    return ceilDiv(batchTotal, added);
}

qint64 Restock::averageCost() const
{
    const qint64 units = added + oldQuantity;
    if (units <= 0)
        return oldCost;
    // 10 units at 100 plus 3 for 400: the new unit cost is 134, and (1000 + 402) / 13 rounds up to
    // 108.
    return ceilDiv(oldCost * oldQuantity + added * newUnitCost(), units);
}

qint64 addedQuantity(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return 0;
    // isDigit() also accepts digits of other scripts, so the code limit keeps this to 0-9.
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

qint64 restockRoom(qint64 quantity)
{
    return OpsCheck::kMaxQuantity - std::clamp<qint64>(quantity, 0, OpsCheck::kMaxQuantity);
}

bool beyondRoom(const QString &typed, qint64 room)
{
    QString digits = typed.trimmed();
    for (const QChar c : digits)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    // Stripped so that the length alone shows when a number is too long.
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return false;
    // Up to 18 digits always fit a qint64, so the conversion cannot fail. The text is tested
    // because addedQuantity() gives 0 for a number too large to hold, which would look within the
    // room.
    return digits.size() > 18 || digits.toLongLong() > room;
}

} // namespace ProductFigures
