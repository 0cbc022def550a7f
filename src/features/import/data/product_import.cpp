/*
 * Guesses which spreadsheet column feeds which product field, then checks every data row and
 * writes it as the JSON the import request carries. The column mapping comes from header keywords,
 * through a table indexed by field. The builder reads each cell through that mapping, collects
 * what is wrong as issues on the row, and keeps only the values it could read. A row is never
 * dropped here: the caller decides by its blocking issues. The IMEIs met so far are the one thing
 * shared between rows, so row order decides which of two equal ones counts.
 */
#include "features/import/data/product_import.h"

#include "core/utils/imei.h"
#include "core/utils/money_input.h"
#include "core/utils/ordered_json.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// A header matches a field when it contains at least one keyword and none of the excluded words.
// Headers are lower-cased before the comparison, so a word with a capital here would not match.
struct FieldWords {
    QStringList keywords;
    QStringList exclude;
};

// The table is indexed by the enum's value, so its entries must stand in the declaration order of
// ProductImportField. Moving one without the other gives a field another field's words. The table
// is static, so the references handed out from it stay valid.
const std::array<FieldWords, kProductImportFields.size()> &fieldWords()
{
    // The excluded words separate headers that share a word: "Prix achat" holds the selling
    // price's "prix", but its "achat" keeps it out of that field.
    static const std::array<FieldWords, kProductImportFields.size()> words{{
        {{QStringLiteral("name"), QStringLiteral("product"), QStringLiteral("item"), QStringLiteral("article"),
          QStringLiteral("designation"), QStringLiteral("désignation"), QStringLiteral("nom"),
          QStringLiteral("libelle"), QStringLiteral("libellé")},
         {}},
        {{QStringLiteral("cost"), QStringLiteral("buy"), QStringLiteral("purchase"), QStringLiteral("achat"),
          QStringLiteral("cout"), QStringLiteral("coût")},
         {QStringLiteral("sell"), QStringLiteral("vente"), QStringLiteral("sale"), QStringLiteral("min")}},
        {{QStringLiteral("selling"), QStringLiteral("sell"), QStringLiteral("sale"), QStringLiteral("vente"),
          QStringLiteral("price"), QStringLiteral("prix")},
         {QStringLiteral("cost"), QStringLiteral("achat"), QStringLiteral("buy"), QStringLiteral("min"),
          QStringLiteral("minimum"), QStringLiteral("plancher"), QStringLiteral("floor")}},
        {{QStringLiteral("quantity"), QStringLiteral("qty"), QStringLiteral("qte"), QStringLiteral("quantite"),
          QStringLiteral("quantité"), QStringLiteral("stock")},
         {}},
        {{QStringLiteral("low"), QStringLiteral("threshold"), QStringLiteral("alert"), QStringLiteral("seuil"),
          QStringLiteral("alerte"), QStringLiteral("reorder")},
         {QStringLiteral("price"), QStringLiteral("prix")}},
        {{QStringLiteral("category"), QStringLiteral("categorie"), QStringLiteral("catégorie"), QStringLiteral("type"),
          QStringLiteral("rayon")},
         {}},
        {{QStringLiteral("unit"), QStringLiteral("unite"), QStringLiteral("unité"), QStringLiteral("mesure"),
          QStringLiteral("uom")},
         {}},
        {{QStringLiteral("min"), QStringLiteral("minimum"), QStringLiteral("floor"), QStringLiteral("plancher")}, {}},
        {{QStringLiteral("imei"), QStringLiteral("serial"), QStringLiteral("serie"), QStringLiteral("série"),
          QStringLiteral("s/n"), QStringLiteral("numero de serie"), QStringLiteral("numéro de série")},
         {QStringLiteral("category"), QStringLiteral("categorie"), QStringLiteral("catégorie")}},
    }};
    return words;
}

// The order in which fields pick their column: minPrice before sellingPrice, so that a
// "Min price" column is not taken as the selling price.
constexpr std::array kDetectionOrder{
    ProductImportField::name,         ProductImportField::costPrice, ProductImportField::minPrice,
    ProductImportField::sellingPrice, ProductImportField::quantity,  ProductImportField::lowStockThreshold,
    ProductImportField::category,     ProductImportField::unit,      ProductImportField::imei,
};

// Matches anywhere in the text, not on whole words. An empty list gives false, so a field without
// excluded words rejects nothing.
bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &w : words)
        if (text.contains(w))
            return true;
    return false;
}

// Gives none alike for a field without a column, a column outside this row and a blank cell, so
// callers treat all three as "not filled in".
std::optional<QString> cellOf(const QStringList &row, const ColumnMapping &mapping, ProductImportField field)
{
    const auto column = mapping.column(field);
    if (!column || *column < 0 || *column >= row.size())
        return std::nullopt;
    QString text = SpreadsheetParser::trim(row.at(*column));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A cell is read as a number only when it is one: a formula or a text with digits in it is
// not an amount (typed input on the forms is read more forgivingly, parseMoneyInput).
std::optional<qint64> moneyOf(const std::optional<QString> &cell)
{
    // None means either an empty cell or one that is not a number. Where the difference matters,
    // build() also keeps the cell itself.
    return cell ? parseMoneyNumber(*cell) : std::nullopt;
}

// Whether a number cell holds a decimal part other than zero ("1.5", "2,25", "1.5E0"), as
// parseMoneyNumber reads it: a last separator followed by one or two digits is a decimal point.
bool hasFraction(const QString &cell)
{
    QString body = cell.trimmed();
    if (!body.isEmpty() && (body.front() == QLatin1Char('-') || body.front() == QLatin1Char('+')))
        body = body.mid(1).trimmed();
    // With an exponent the digits after the separator do not tell: "1.5E1" is 15, a whole number,
    // while "1.5E0" is 1.5. The value itself is compared with its whole part.
    if (body.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        bool ok = false;
        const double value = body.toDouble(&ok);
        return ok && std::isfinite(value) && value != std::trunc(value);
    }
    // The later of the two separators counts, whichever sign it is: "1.234,50" leaves "50" and has
    // a fraction.
    const qsizetype separator = std::max(body.lastIndexOf(QLatin1Char('.')), body.lastIndexOf(QLatin1Char(',')));
    if (separator < 0)
        return false;
    const QString decimals = body.mid(separator + 1).trimmed();
    // Three digits or more after the separator are a thousands group, so "1,234" has no fraction.
    if (decimals.isEmpty() || decimals.size() > 2)
        return false;
    // "2.00" is still a whole count; only a digit other than zero makes a fraction.
    return std::any_of(decimals.begin(), decimals.end(), [](QChar ch) { return ch != QLatin1Char('0'); });
}

// A missing text is never too long. Exactly 200 characters pass, 201 do not.
bool longerThanAProductTakes(const std::optional<QString> &text)
{
    return text && text->size() > ProductImportBuilder::kMaxTextLength;
}

} // namespace

const QStringList &ProductImportFields::keywords(ProductImportField field)
{
    return fieldWords()[static_cast<size_t>(field)].keywords;
}

const QStringList &ProductImportFields::excludeKeywords(ProductImportField field)
{
    return fieldWords()[static_cast<size_t>(field)].exclude;
}

// Names the same three fields as ColumnMapping::hasRequired; a change to one needs the same change
// in the other.
bool ProductImportFields::isRequired(ProductImportField field)
{
    return field == ProductImportField::name || field == ProductImportField::costPrice ||
           field == ProductImportField::sellingPrice;
}

// Tests whether each column is set, not its number, so a field mapped to column 0 counts.
bool ColumnMapping::hasRequired() const
{
    return column(ProductImportField::name) && column(ProductImportField::costPrice) &&
           column(ProductImportField::sellingPrice);
}

// Each field in turn takes the leftmost free column that matches. "Nom", "Prix achat", "Prix
// vente", "Stock" give name 0, costPrice 1, sellingPrice 2 and quantity 3; the other fields stay
// without a column.
ColumnMapping ColumnMapping::autoDetect(const QStringList &headers)
{
    QStringList normalised;
    normalised.reserve(headers.size());
    // Blank headers stay in the list, so that an index here is still the column's number in the
    // sheet.
    for (const QString &h : headers)
        normalised.append(SpreadsheetParser::trim(h.toLower()));
    // A column feeds one field at most: once taken, it is passed over by the fields that come
    // later in the order.
    QList<bool> taken(headers.size(), false);
    ColumnMapping mapping;
    for (const ProductImportField field : kDetectionOrder) {
        const auto &words = fieldWords()[static_cast<size_t>(field)];
        for (int i = 0; i < normalised.size(); ++i) {
            if (taken[i] || normalised[i].isEmpty())
                continue;
            if (containsAny(normalised[i], words.keywords) && !containsAny(normalised[i], words.exclude)) {
                mapping.setColumn(field, i);
                taken[i] = true;
                break;
            }
        }
    }
    return mapping;
}

// A value added to ImportIssue blocks the row unless it is exempted here.
bool ParsedProductRow::hasBlockingIssue() const
{
    for (const ImportIssue issue : issues)
        if (issue != ImportIssue::sellingBelowCost)
            return true;
    return false;
}

// The order of the add() calls is the order of the keys. Name, cost and selling price are always
// written, as null when missing; the other product fields are left out when they have no value.
QString ParsedProductRow::toJson() const
{
    const auto orNull = [](const auto &v) -> QJsonValue {
        if (!v)
            return QJsonValue(QJsonValue::Null);
        return QJsonValue(*v);
    };
    OrderedJsonObject json;
    json.add(QStringLiteral("_row"), row);
    json.add(QStringLiteral("customName"), orNull(customName));
    json.add(QStringLiteral("costPrice"), orNull(costPrice));
    json.add(QStringLiteral("sellingPrice"), orNull(sellingPrice));
    // A row with an IMEI goes out with quantity 0 whatever its quantity cell says. The device
    // itself comes in afterwards as a unit, through ProductImportService::intakeIdentifiedUnits.
    if (isIdentifiedUnit())
        json.add(QStringLiteral("quantity"), 0);
    else if (quantity)
        json.add(QStringLiteral("quantity"), *quantity);
    if (isIdentifiedUnit())
        json.add(QStringLiteral("imei"), *imei);
    if (lowStockThreshold)
        json.add(QStringLiteral("lowStockThreshold"), *lowStockThreshold);
    if (category && !category->isEmpty())
        json.add(QStringLiteral("category"), *category);
    if (unit && !unit->isEmpty())
        json.add(QStringLiteral("unit"), *unit);
    if (minPrice)
        json.add(QStringLiteral("minPrice"), *minPrice);
    return json.text();
}

// Issues are appended in the order of the checks below, which is not the enum's order, and one row
// can carry several.
QList<ParsedProductRow> ProductImportBuilder::build(const SpreadsheetData &data, const ColumnMapping &mapping)
{
    QList<ParsedProductRow> out;
    out.reserve(data.rows.size());
    QSet<QString> seenImeis;
    int number = 0;
    for (const QStringList &cells : data.rows) {
        ParsedProductRow row;
        // Counts the rows of `data`. SpreadsheetParser has already left out blank ones, so the
        // number can be lower than the row's place in the sheet.
        row.row = ++number;
        row.customName = cellOf(cells, mapping, ProductImportField::name);
        row.category = cellOf(cells, mapping, ProductImportField::category);
        row.unit = cellOf(cells, mapping, ProductImportField::unit);
        row.costPrice = moneyOf(cellOf(cells, mapping, ProductImportField::costPrice));
        row.sellingPrice = moneyOf(cellOf(cells, mapping, ProductImportField::sellingPrice));
        row.lowStockThreshold = moneyOf(cellOf(cells, mapping, ProductImportField::lowStockThreshold));
        // The cell is kept next to its number: an empty cell is fine, a filled one that gives no
        // number is an issue.
        const auto minPriceCell = cellOf(cells, mapping, ProductImportField::minPrice);
        row.minPrice = moneyOf(minPriceCell);
        const auto quantityCell = cellOf(cells, mapping, ProductImportField::quantity);
        const auto quantity = moneyOf(quantityCell);

        if (!row.customName)
            row.issues.append(ImportIssue::missingName);
        // The cost is required, so an empty cell and an unreadable one are the same issue. Zero is
        // accepted.
        if (!row.costPrice || *row.costPrice < 0)
            row.issues.append(ImportIssue::invalidCost);
        if (!row.sellingPrice || *row.sellingPrice < 0)
            row.issues.append(ImportIssue::invalidSellingPrice);
        // An empty quantity cell raises nothing and leaves the quantity unset. The two quantity
        // issues exclude each other.
        if (quantityCell && (!quantity || *quantity < 0))
            row.issues.append(ImportIssue::invalidQuantity);
        else if (quantityCell && hasFraction(*quantityCell))
            row.issues.append(ImportIssue::fractionalQuantity);
        if (longerThanAProductTakes(row.customName) || longerThanAProductTakes(row.category) ||
            longerThanAProductTakes(row.unit))
            row.issues.append(ImportIssue::textTooLong);
        // A floor that is not a number would be dropped without a word.
        if (minPriceCell && !row.minPrice)
            row.issues.append(ImportIssue::invalidMinPrice);
        if (const auto imeiCell = cellOf(cells, mapping, ProductImportField::imei)) {
            // Duplicates are compared on the IMEI the check returns, not on the cell's text. An
            // invalid or repeated one leaves row.imei empty, so the row does not count as an
            // identified unit.
            const ImeiResult checked = Imei::check(*imeiCell);
            if (!checked.isValid()) {
                row.issues.append(ImportIssue::invalidImei);
            } else if (seenImeis.contains(checked.imei)) {
                row.issues.append(ImportIssue::duplicateImei);
            } else {
                seenImeis.insert(checked.imei);
                row.imei = checked.imei;
            }
        }
        // Prices already reported as negative are not compared. A cost of 1000 with a selling
        // price of 900 raises the warning; equal prices do not.
        if (row.costPrice && row.sellingPrice && *row.costPrice >= 0 && *row.sellingPrice >= 0 &&
            *row.sellingPrice < *row.costPrice)
            row.issues.append(ImportIssue::sellingBelowCost);
        // Only a whole, non-negative count is kept; otherwise toJson() writes no quantity for a
        // row without an IMEI.
        if (quantityCell && quantity && *quantity >= 0 && !hasFraction(*quantityCell))
            row.quantity = quantity;
        out.append(std::move(row));
    }
    return out;
}
