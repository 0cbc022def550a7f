/*
 * Turns product_units rows into ProductUnit values and back, and derives a piece's variant key and
 * label from its attributes. Both ways of reading end in unitFrom and differ only in how a column
 * is fetched, by name or by position. Ids, optional texts, prices and times are strict, and a
 * value of the wrong kind throws UnitRowError; attributes, status and acquisition fall back to
 * defaults instead. Writing uses the same name tables as reading, so a stored word comes back as
 * the same member.
 */
#include "features/devices/domain/product_unit.h"

#include "core/storage/database/row_reader.h"
#include "core/storage/database/unit_ops.h"
#include "core/utils/variant_kinds.h"
#include "features/categories/domain/category_template.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <utility>

namespace {

// Serves both directions, so a new member needs its entry here: without one, unitStatusName would
// store it as "in_stock" and the difference would be lost on the next read.
constexpr std::array<std::pair<UnitStatus, const char *>, 6> kStatusNames{{
    {UnitStatus::inStock, "in_stock"},
    {UnitStatus::sold, "sold"},
    {UnitStatus::swappedOut, "swapped_out"},
    {UnitStatus::reserved, "reserved"},
    {UnitStatus::returned, "returned"},
    {UnitStatus::written0ff, "written_off"},
}};

// As with the statuses, a member without an entry would be stored as "new".
constexpr std::array<std::pair<UnitAcquisition, const char *>, 4> kAcquisitionNames{{
    {UnitAcquisition::newStock, "new"},
    {UnitAcquisition::tradedIn, "traded_in"},
    {UnitAcquisition::swappedIn, "swapped_in"},
    {UnitAcquisition::refurbished, "refurbished"},
}};

// Column names stay plain C strings until an error words one: a shop's pieces are read by
// the thousand, and a name made into a QString for each column of each row is an allocation
// that nothing reads.
[[noreturn]] void badColumn(const char *column, const char *expected)
{
    // A number in the imei column gives "product_units.imei is not a text".
    throw UnitRowError(
        QStringLiteral("product_units.%1 is not %2").arg(QLatin1String(column), QLatin1String(expected)).toStdString());
}

QString requiredText(const QVariant &value, const char *column)
{
    // The kind is tested first because toString would quietly turn a number into text. An empty
    // text passes; only its absence or another kind is refused.
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString)
        badColumn(column, "a text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariant &value, const char *column)
{
    // A column missing from a row map and a stored null both arrive here and mean "not set". An
    // empty text is kept as a set value.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        badColumn(column, "a text");
    return value.toString();
}

std::optional<qint64> optionalInteger(const QVariant &value, const char *column)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // toLongLong gives 0 for what it cannot convert, so without this test a bad value would pass
    // for a price of zero.
    if (!variantIsInteger(value))
        badColumn(column, "an integer");
    return value.toLongLong();
}

QString storedText(const QVariant &value)
{
    // Never throws: another kind becomes an empty text, which the name lookups turn into their
    // default member.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return {};
}

QVariantMap decodeAttributes(const QVariant &value)
{
    // A missing value reads as an empty object. Broken JSON, or JSON that is not an object, also
    // ends as an empty map, so attributes never stop a row from loading.
    const QString text = (value.isValid() && !value.isNull()) ? value.toString() : QStringLiteral("{}");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().toVariantMap();
}

// A unit from the values of its columns: `value(name, position)` gives the column's value
// by name from a row map, or by its UnitOps::UnitColumn position from a statement.
template <class Value> ProductUnit unitFrom(const Value &value)
{
    // The column name goes to the converter as well, so that an error can say which column was
    // wrong. The converter is generic because the three passed in return different types.
    const auto read = [&](const char *name, int position, auto convert) {
        return convert(value(name, position), name);
    };
    ProductUnit unit;
    // On each line the name and the position must mean the same column, since fromRow looks up by
    // the first and fromReader by the second.
    unit.attributes = decodeAttributes(value("attributes_json", UnitOps::unitAttributesColumn));
    unit.id = read("id", UnitOps::unitIdColumn, requiredText);
    unit.productId = read("product_id", UnitOps::unitProductIdColumn, requiredText);
    unit.storeId = read("store_id", UnitOps::unitStoreIdColumn, requiredText);
    unit.imei = read("imei", UnitOps::unitImeiColumn, optionalText);
    unit.variantKey = read("variant_key", UnitOps::unitVariantKeyColumn, optionalText);
    unit.variantLabel = read("variant_label", UnitOps::unitVariantLabelColumn, optionalText);
    unit.soldSaleId = read("sold_sale_id", UnitOps::unitSoldSaleIdColumn, optionalText);
    unit.note = read("note", UnitOps::unitNoteColumn, optionalText);
    // A null price becomes 0, while a price of another kind still throws.
    unit.costPrice = read("cost_price", UnitOps::unitCostPriceColumn, optionalInteger).value_or(0);
    unit.sellingPrice = read("selling_price", UnitOps::unitSellingPriceColumn, optionalInteger).value_or(0);
    unit.status = unitStatusFromName(storedText(value("status", UnitOps::unitStatusColumn)));
    unit.acquiredFrom = unitAcquisitionFromName(storedText(value("acquired_from", UnitOps::unitAcquiredFromColumn)));
    // The stored instants stay in UTC: a local time costs the C library a look at the
    // system's zone file for each value, and a shop with thousands of pieces reads them all
    // to age its stock. Whoever shows one converts it with toLocalTime().
    if (const auto created = read("created_at", UnitOps::unitCreatedAtColumn, optionalInteger))
        unit.createdAt = QDateTime::fromMSecsSinceEpoch(*created, Qt::UTC);
    // A null leaves the field unset, so a missing time is not mistaken for the epoch, which is
    // what 0 would mean.
    if (const auto updated = read("updated_at", UnitOps::unitUpdatedAtColumn, optionalInteger))
        unit.updatedAt = QDateTime::fromMSecsSinceEpoch(*updated, Qt::UTC);
    return unit;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

// The plain text of a scalar attribute value: numbers in their plain form, yes/no values
// as "true" or "false". JSON null and other kinds give "".
QString scalarText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// The text form of one attribute value that both variant builders use; "" means the
// key is skipped.
QString flatten(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // A list becomes one value in its own order, blanks left out: ["red", " ", "blue"] gives
    // "red+blue", and the same colours the other way round give a different text. A list of blanks
    // gives "".
    if (isListValue(value)) {
        QStringList parts;
        for (const QVariant &element : value.toList()) {
            const QString text = scalarText(element).trimmed();
            if (!text.isEmpty())
                parts << text;
        }
        return parts.join(QLatin1Char('+'));
    }
    if (isMap(value))
        return {};
    return scalarText(value).trimmed();
}

bool isSkippedKey(const QString &key)
{
    // An IMEI belongs to one piece, so letting it into a key would give each piece a variant of
    // its own. The varies list only names other keys and is no property of the piece.
    return key == ProductUnit::kImeiKey || key == ProductUnit::kPhotosKey || key == ProductUnit::kVariesKey;
}

} // namespace

QString unitStatusName(UnitStatus status)
{
    for (const auto &[member, text] : kStatusNames) {
        if (member == status)
            return QString::fromLatin1(text);
    }
    // Reached only for a value outside the table; every declared member has an entry.
    return QStringLiteral("in_stock");
}

UnitStatus unitStatusFromName(const QString &stored)
{
    // The match is exact, case and spaces included: "Sold" is not "sold" and ends as inStock.
    for (const auto &[member, text] : kStatusNames) {
        if (stored == QLatin1String(text))
            return member;
    }
    return UnitStatus::inStock;
}

QString unitAcquisitionName(UnitAcquisition acquisition)
{
    for (const auto &[member, text] : kAcquisitionNames) {
        if (member == acquisition)
            return QString::fromLatin1(text);
    }
    return QStringLiteral("new");
}

UnitAcquisition unitAcquisitionFromName(const QString &stored)
{
    // Exact here too, so "traded in" with a space ends as newStock.
    for (const auto &[member, text] : kAcquisitionNames) {
        if (stored == QLatin1String(text))
            return member;
    }
    return UnitAcquisition::newStock;
}

ProductUnit ProductUnit::fromRow(const QVariantMap &row)
{
    // A column missing from the map reads as an invalid value, so a missing id, product_id or
    // store_id throws and a missing optional column stays unset.
    return unitFrom([&row](const char *column, int) { return row.value(QLatin1String(column)); });
}

ProductUnit ProductUnit::fromReader(const RowReader &row)
{
    // The name is ignored, so nothing compares it with the statement. Two text columns selected in
    // swapped order would load without an error, each into the other's field.
    return unitFrom([&row](const char *, int position) { return row.value(position); });
}

QVariantMap ProductUnit::toRow() const
{
    // An unset text is written as null instead of being left out, so the row still names the
    // column and can clear an old value.
    const auto textOrNull = [](const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); };
    QVariantMap row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("product_id"), productId);
    row.insert(QStringLiteral("store_id"), storeId);
    row.insert(QStringLiteral("imei"), textOrNull(imei));
    row.insert(QStringLiteral("variant_key"), textOrNull(variantKey));
    row.insert(QStringLiteral("variant_label"), textOrNull(variantLabel));
    row.insert(QStringLiteral("cost_price"), costPrice);
    row.insert(QStringLiteral("selling_price"), sellingPrice);
    // Compact JSON of an object, the form decodeAttributes expects when the row is read again.
    row.insert(
        QStringLiteral("attributes_json"),
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(attributes)).toJson(QJsonDocument::Compact)));
    row.insert(QStringLiteral("status"), unitStatusName(status));
    row.insert(QStringLiteral("sold_sale_id"), textOrNull(soldSaleId));
    row.insert(QStringLiteral("acquired_from"), unitAcquisitionName(acquiredFrom));
    row.insert(QStringLiteral("note"), textOrNull(note));
    // An unset time leaves the key out, unlike the texts above. Milliseconds since the epoch do
    // not depend on the time zone, so the instant reads back unchanged in UTC.
    if (createdAt)
        row.insert(QStringLiteral("created_at"), createdAt->toMSecsSinceEpoch());
    return row;
}

QJsonObject ProductUnit::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("productId"), productId);
    json.insert(QStringLiteral("storeId"), storeId);
    if (imei)
        json.insert(QStringLiteral("imei"), *imei);
    if (variantKey)
        json.insert(QStringLiteral("variantKey"), *variantKey);
    if (variantLabel)
        json.insert(QStringLiteral("variantLabel"), *variantLabel);
    json.insert(QStringLiteral("costPrice"), costPrice);
    json.insert(QStringLiteral("sellingPrice"), sellingPrice);
    json.insert(QStringLiteral("attributes"), QJsonObject::fromVariantMap(attributes));
    json.insert(QStringLiteral("status"), unitStatusName(status));
    if (soldSaleId)
        json.insert(QStringLiteral("soldSaleId"), *soldSaleId);
    json.insert(QStringLiteral("acquiredFrom"), unitAcquisitionName(acquiredFrom));
    if (note)
        json.insert(QStringLiteral("note"), *note);
    return json;
}

ProductUnit ProductUnit::copyWith(qint64 newSellingPrice) const
{
    // The times are copied too, so updatedAt still shows the old change.
    ProductUnit copy = *this;
    copy.sellingPrice = newSellingPrice;
    return copy;
}

QStringList ProductUnit::variesIn(const QVariantMap &attributes)
{
    const QVariant varies = attributes.value(kVariesKey);
    if (!isListValue(varies))
        return {};
    QStringList keys;
    for (const QVariant &entry : varies.toList()) {
        const QString key = scalarText(entry).trimmed();
        // The price marker stands in the list beside real keys but names no attribute to look up:
        // ["storage", "__price", ""] gives just "storage". A list holding only the marker gives no
        // keys, which buildVariantKey takes as a request for its defaults.
        if (key.isEmpty() || key == kPriceMarker)
            continue;
        keys << key;
    }
    return keys;
}

std::optional<QString> ProductUnit::buildVariantKey(const QVariantMap &attributes, const QStringList &keys)
{
    static const QStringList defaultKeys{QStringLiteral("storage"), QStringLiteral("color"), QStringLiteral("size")};
    // The defaults apply only to an empty list; keys that are given but have no values do not
    // bring them in. The order of the keys is part of the result: color before storage gives
    // "color=Black|storage=128", which does not equal the key built the other way round.
    const QStringList &used = keys.isEmpty() ? defaultKeys : keys;
    QStringList parts;
    for (const QString &key : used) {
        if (isSkippedKey(key))
            continue;
        const QString text = flatten(attributes.value(key));
        // The name goes in with the value so that equal values of different keys, such as a
        // storage and a size of 128, stay apart.
        if (!text.isEmpty())
            parts << key + QLatin1Char('=') + text;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('|'));
}

std::optional<QString> ProductUnit::buildVariantLabel(const QVariantMap &attributes, const QStringList &keys,
                                                      const LabelFor &labelFor)
{
    // There are no default keys here, so an empty list gives no label even where buildVariantKey
    // would give a key.
    QStringList parts;
    for (const QString &key : keys) {
        if (isSkippedKey(key))
            continue;
        const QString text = flatten(attributes.value(key));
        if (text.isEmpty())
            continue;
        // labelFor receives the flattened text, so a list arrives as "red+blue", and it is not
        // called for an empty value. Whatever it returns is added as it is.
        parts << (labelFor ? labelFor(key, text) : text);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}
