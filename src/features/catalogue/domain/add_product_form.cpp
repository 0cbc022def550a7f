/*
 * Turns the typed texts of the add-product form into figures and checks them. The figures build on
 * one another: prices and quantity are parsed afresh at each call, the unit cost comes from them,
 * and profit, margin and the card's visibility follow from that. Nothing is cached, so the fields
 * may change in any order. Text that cannot be read counts as 0 in the figures, while the checks
 * return a refusal, or none when the text passes.
 */
#include "features/catalogue/domain/add_product_form.h"

#include "core/utils/imei.h"
#include "core/utils/money_input.h"
#include "features/categories/domain/category_template.h"

qint64 AddProductFields::qty() const
{
    bool ok = false;
    const qint64 n = quantity.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

qint64 AddProductFields::bulkCost() const
{
    return parseMoneyInput(cost).value_or(0);
}

qint64 AddProductFields::sellingPriceValue() const
{
    return parseMoneyInput(sellingPrice).value_or(0);
}

namespace {

// Rounded up: the unit cost never hides part of what was paid.
qint64 perUnit(qint64 total, qint64 quantity)
{
    // 1000 for 3 units is 333 with 1 left over, so 334; 900 for 3 stays 300. Callers rule out a
    // quantity of 0 first, as the division needs.
    return total / quantity + ((total % quantity) > 0 ? 1 : 0);
}

} // namespace

qint64 AddProductFields::costPerUnit() const
{
    if (trackStock && !willTrackUnits) {
        const qint64 q = qty();
        if (q < 1)
            return 0;
        return perUnit(bulkCost(), q);
    }
    return parseMoneyInput(cost).value_or(0);
}

qint64 AddProductFields::totalProfit() const
{
    // The quantity field is off the form here, so text left in it must not multiply the profit.
    if (willTrackUnits)
        return profitPerUnit();
    return profitPerUnit() * qty();
}

double AddProductFields::marginPercent() const
{
    const qint64 price = sellingPriceValue();
    if (price < 1)
        return 0;
    // A cost of 750 and a price of 1000 give 25; a cost above the price gives a negative margin.
    return double(price - costPerUnit()) / double(price) * 100.0;
}

bool AddProductFields::showsProfitCard() const
{
    return costPerUnit() > 0 && sellingPriceValue() > 0 && (!showsQuantity() || qty() > 0);
}

namespace AddProductRules {

bool willTrackUnits(const CategoryTemplate *applied, const std::optional<QVariant> &intakeImei)
{
    if (applied && applied->tracksUnits)
        return true;
    if (!intakeImei || !intakeImei->isValid() || intakeImei->isNull())
        return false;
    const QString text = intakeImei->toString().trimmed();
    if (text.isEmpty())
        return false;
    const ImeiResult r = Imei::check(text);
    return r.isValid() || r.problem == ImeiProblem::BadCheckDigit;
}

std::optional<qint64> positiveWhole(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Checked before the conversion because toLongLong() would also accept a sign, as in "+5".
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // Digits alone can still be too many for a qint64; that fails here like a 0 does.
    if (!ok || n < 1)
        return std::nullopt;
    return n;
}

std::optional<qint64> carriedCost(qint64 amount, qint64 quantity, bool toUnitCost)
{
    if (quantity < 1)
        return std::nullopt;
    if (toUnitCost)
        return perUnit(amount, quantity);
    qint64 total = 0;
    // Carrying a cost there and back may not restore it: 1000 over 3 becomes 334, and 334 times 3
    // is 1002.
    if (__builtin_mul_overflow(amount, quantity, &total))
        return std::nullopt;
    return total;
}

std::optional<AddProductFieldError> checkName(const QString &text)
{
    if (text.trimmed().isEmpty())
        return AddProductFieldError::nameRequired;
    return std::nullopt;
}

std::optional<AddProductFieldError> checkCost(const QString &text)
{
    if (text.trimmed().isEmpty())
        return AddProductFieldError::required;
    return std::nullopt;
}

std::optional<AddProductFieldError> checkPositive(const QString &text)
{
    if (text.trimmed().isEmpty())
        return AddProductFieldError::required;
    if (!positiveWhole(text))
        return AddProductFieldError::mustBePositive;
    return std::nullopt;
}

std::optional<AddProductFieldError> checkMinPrice(const QString &text, const QString &sellingPriceText)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const auto minimum = positiveWhole(text);
    if (!minimum)
        return AddProductFieldError::mustBePositive;
    // A selling price that is empty, unreadable or 0 skips the comparison, so this check does not
    // report the other field's error. A minimum equal to the selling price passes.
    const qint64 selling = parseMoneyInput(sellingPriceText).value_or(0);
    if (selling > 0 && selling < *minimum)
        return AddProductFieldError::cannotExceedSellingPrice;
    return std::nullopt;
}

std::optional<AddProductFieldError> checkLowStock(const QString &text)
{
    if (text.trimmed().isEmpty())
        return AddProductFieldError::required;
    return std::nullopt;
}

} // namespace AddProductRules
