#pragma once

#include <QString>
#include <QVariant>
#include <optional>

struct CategoryTemplate;

// What is typed into the add-product form, and the figures and checks worked out from it.
// Amounts and counts are typed as digits; every amount is a whole number of the store's
// currency.
struct AddProductFields {
    QString name;
    QString cost;
    QString quantity;
    QString sellingPrice;
    QString lowStock = QStringLiteral("5");
    QString category;
    QString unit;
    QString minPrice;
    bool trackStock = true;
    // The product is taken in device by device (see willTrackUnits).
    bool willTrackUnits = false;

    // The quantity text, trimmed, as a whole number; 0 when it is not one.
    qint64 qty() const;
    // The cost text read as money; 0 when it gives nothing.
    qint64 bulkCost() const;
    qint64 sellingPriceValue() const;
    // With stock tracked and no devices: the batch cost over the quantity, rounded up
    // (0 below a quantity of 1); otherwise the cost as typed.
    qint64 costPerUnit() const;
    qint64 profitPerUnit() const { return sellingPriceValue() - costPerUnit(); }
    // One device's profit while devices are tracked, else the profit of the whole quantity.
    qint64 totalProfit() const;
    // The profit over the selling price in percent; 0 below a price of 1.
    double marginPercent() const;
    // Whether the profit card shows: cost per unit and selling price above 0, and a
    // quantity above 0 while stock is tracked by quantity (a device tracked one by one is
    // one unit).
    bool showsProfitCard() const;
    // Whether the card has its "Total profit (N units)" row: stock tracked by quantity.
    bool showsTotalProfit() const { return showsQuantity(); }
    // The cost field holds one unit's cost (stock not tracked, or devices one by one), else
    // the batch's total.
    bool costIsUnitCost() const { return !trackStock || willTrackUnits; }
    // Whether the cost-per-unit chip shows under the quantity.
    bool showsCostChip() const { return bulkCost() > 0 && qty() > 0; }
    // The quantity field is on the form (stock tracked, not device by device).
    bool showsQuantity() const { return trackStock && !willTrackUnits; }
};

// The refusals of the form's checks.
enum class AddProductFieldError { nameRequired, required, mustBePositive, cannotExceedSellingPrice };

namespace AddProductRules {
// True when the product is taken in device by device: the template tracks units, or the
// intake's "imei" value (trimmed) is a usable IMEI (a bad check digit included).
bool willTrackUnits(const CategoryTemplate *applied, const std::optional<QVariant> &intakeImei);

std::optional<AddProductFieldError> checkName(const QString &text);
std::optional<AddProductFieldError> checkCost(const QString &text);
// The quantity and the selling price: required, a whole number of at least 1.
std::optional<AddProductFieldError> checkPositive(const QString &text);
// Empty is accepted; else a whole number of at least 1, not above the selling price when
// that reads above 0.
std::optional<AddProductFieldError> checkMinPrice(const QString &text, const QString &sellingPriceText);
std::optional<AddProductFieldError> checkLowStock(const QString &text);

// A whole number of at least 1 from trimmed digits, else none.
std::optional<qint64> positiveWhole(const QString &text);

// The cost typed in one mode carried into the other: a batch's total over its quantity,
// rounded up as the cost per unit is, or one unit's cost times the quantity. None when there
// is no quantity of at least 1 to carry it by (or the batch would not fit).
std::optional<qint64> carriedCost(qint64 amount, qint64 quantity, bool toUnitCost);
} // namespace AddProductRules
