#pragma once

#include "features/import/data/spreadsheet_parser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Which spreadsheet column feeds which product field, and every data row checked into the
// row the import request carries.

// The product fields a column can feed, in their declaration order.
enum class ProductImportField {
    name,
    costPrice,
    sellingPrice,
    quantity,
    lowStockThreshold,
    category,
    unit,
    minPrice,
    imei,
};
inline constexpr std::array kProductImportFields{
    ProductImportField::name,     ProductImportField::costPrice,         ProductImportField::sellingPrice,
    ProductImportField::quantity, ProductImportField::lowStockThreshold, ProductImportField::category,
    ProductImportField::unit,     ProductImportField::minPrice,          ProductImportField::imei,
};

namespace ProductImportFields {
const QStringList &keywords(ProductImportField field);
const QStringList &excludeKeywords(ProductImportField field);
bool isRequired(ProductImportField field);
} // namespace ProductImportFields

struct ColumnMapping {
    // Every field with its column (0 = leftmost) or none.
    std::array<std::optional<int>, kProductImportFields.size()> columns{};

    std::optional<int> column(ProductImportField field) const { return columns[static_cast<size_t>(field)]; }
    void setColumn(ProductImportField field, std::optional<int> column)
    {
        columns[static_cast<size_t>(field)] = column;
    }
    // name, costPrice and sellingPrice all have a column.
    bool hasRequired() const;

    // Guesses each field's column from the headers by keywords (see the .cpp for the order).
    static ColumnMapping autoDetect(const QStringList &headers);
};

// What can be wrong with a row, in declaration order; all block the row but sellingBelowCost.
// A cost, price, minimum price or quantity cell that holds anything but a number is invalid; a
// quantity with a decimal part (1.5) is not a count of pieces and is refused, never rounded; a
// name, category or unit longer than a product's texts may be (kMaxTextLength) is refused.
enum class ImportIssue {
    missingName,
    invalidCost,
    invalidSellingPrice,
    invalidQuantity,
    invalidMinPrice,
    invalidImei,
    duplicateImei,
    sellingBelowCost,
    fractionalQuantity,
    textTooLong,
};

struct ParsedProductRow {
    int row = 0; // from 1, among the data rows
    std::optional<QString> customName;
    std::optional<qint64> costPrice;
    std::optional<qint64> sellingPrice;
    std::optional<qint64> quantity;
    std::optional<qint64> lowStockThreshold;
    std::optional<QString> category;
    std::optional<QString> unit;
    std::optional<qint64> minPrice;
    QList<ImportIssue> issues;
    std::optional<QString> imei; // 15 digits, the first valid occurrence in the file only

    bool hasBlockingIssue() const;
    bool isIdentifiedUnit() const { return imei && !imei->isEmpty(); }
    // The row's object in the import request, keys in their fixed order, as compact JSON text.
    QString toJson() const;
};

class ProductImportBuilder {
public:
    // The longest name, category or unit a product holds (characters).
    static constexpr qsizetype kMaxTextLength = 200;

    ProductImportBuilder() = delete;
    // One checked row per data row, in file order; row content never makes it fail.
    static QList<ParsedProductRow> build(const SpreadsheetData &data, const ColumnMapping &mapping);
};
