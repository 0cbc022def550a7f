#pragma once

#include "core/models/product_model.h"

#include <QString>

// The figures the product detail screen shows of one product: its stock state, what it earns
// and how healthy its margin is. Pure arithmetic, never failing.
namespace ProductFigures {

// The stock state as the detail screen reads it: a product that does not track stock is
// untracked; else 0 or less is out, above the low-stock threshold healthy, else low.
enum class Stock { healthy, low, out, untracked };
Stock stockOf(const ProductModel &product);

enum class MarginGrade { great, decent, low };
// Great from 30, decent from 15, else low.
MarginGrade gradeOf(double margin);
// The margin with exactly one decimal and "%": a third reads "33.3%", -20 "-20.0%".
QString marginText(double margin);
// The fill of the margin bar: margin / 100 clamped to 0..1.
double marginFill(double margin);

// What the whole tracked stock costs, brings in and earns.
qint64 totalInvested(const ProductModel &product);
qint64 totalRevenue(const ProductModel &product);
qint64 totalProfit(const ProductModel &product);

// A whole-number division rounded up to the next whole unit (the ceiling); 0 for a
// denominator of 0.
qint64 ceilDiv(qint64 numerator, qint64 denominator);

// The cost of a delivery of `added` units for `batchTotal` in all, and what it does to the
// unit cost: the new unit cost is the batch total over the units rounded up (0 without
// units); the average weighs the old cost of the old quantity against the new unit cost of
// the added units, rounded up, and stays the old cost when the two quantities add up to 0
// or less.
struct Restock {
    qint64 added = 0;
    qint64 batchTotal = 0;
    qint64 oldCost = 0;
    qint64 oldQuantity = 0;

    qint64 newUnitCost() const;
    qint64 averageCost() const;
};

// The quantity typed in a restock: the trimmed digits read as a whole number; 0 when empty,
// not a whole number or too large for 64 bits.
qint64 addedQuantity(const QString &typed);

// The most a restock may add to a stock of `quantity`: what keeps it within the largest
// quantity a product's stock holds (999,999,999, as every quantity the shop records); a
// negative stock counts as 0.
qint64 restockRoom(qint64 quantity);
// Whether the digits typed in a restock ask for more than `room` (leading zeros aside; any
// run of digits too long for a number counts as more).
bool beyondRoom(const QString &typed, qint64 room);

} // namespace ProductFigures
