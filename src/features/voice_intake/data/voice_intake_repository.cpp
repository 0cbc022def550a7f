/*
 * Turns an interpreted draft into database rows and hands them over in a single call. Each line
 * becomes a map keyed by column name, and the draft itself becomes one more. Next to the plain
 * columns, each line carries a JSON text of what was proposed, built by the helpers below.
 */
#include "features/voice_intake/data/voice_intake_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/voice_draft_ops.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An empty optional becomes an invalid QVariant rather than a zero or an empty text, so an amount
// nobody mentioned stays distinct from an amount of 0.
template <class T> QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The same distinction for JSON: a missing value is written as null, and a 0 stays 0.
template <class T> QJsonValue jsonOrNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString compact(const QJsonDocument &doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// One JSON value as text (QJsonDocument writes only objects and lists).
QString jsonText(const QJsonValue &value)
{
    // The value is wrapped in a list to make a valid document, then the brackets are cut off: the
    // text abc is written as ["abc"], and mid(1) and chopped(1) leave "abc" with its quotes.
    return compact(QJsonDocument(QJsonArray{value})).mid(1).chopped(1);
}

// What the interpreter proposed, kept as it was whatever later edits do; the keys in this
// order.
QString proposedJson(const VoiceLine &line)
{
    // A list of pairs is used because QJsonObject sorts its keys and would lose this order. Keys
    // and values both pass through jsonText, so a quote inside a product name is escaped.
    const QList<std::pair<const char *, QJsonValue>> entries{
        {"productName", line.productName},
        {"purchaseQuantity", jsonOrNull(line.purchaseQuantity)},
        {"unitsPerPurchaseUnit", jsonOrNull(line.unitsPerPurchaseUnit)},
        {"purchaseUnitCostXaf", jsonOrNull(line.purchaseUnitCostXaf)},
        {"sellingUnitPriceXaf", jsonOrNull(line.sellingUnitPriceXaf)},
        {"intent", VoiceIntents::code(line.intent)},
    };
    QStringList parts;
    for (const auto &[key, value] : entries)
        parts.append(jsonText(QString::fromLatin1(key)) + QStringLiteral(":") + jsonText(value));
    return QStringLiteral("{") + parts.join(QStringLiteral(",")) + QStringLiteral("}");
}

// The keys are the column names and must match what saveVoiceDraft expects. A line starts out as
// pending with empty candidates and resolved lists, whatever the draft holds; the proposal is
// stored twice, as columns and as proposed_json.
QVariantMap lineRow(const VoiceLine &line)
{
    return {
        {QStringLiteral("id"), line.id},
        {QStringLiteral("raw_phrase"), line.rawPhrase},
        {QStringLiteral("product_name"), line.productName},
        {QStringLiteral("brand_hint"), orNull(line.brandHint)},
        {QStringLiteral("intent"), VoiceIntents::code(line.intent)},
        {QStringLiteral("purchase_unit"), orNull(line.purchaseUnit)},
        {QStringLiteral("purchase_quantity"), orNull(line.purchaseQuantity)},
        {QStringLiteral("units_per_purchase_unit"), orNull(line.unitsPerPurchaseUnit)},
        {QStringLiteral("selling_unit"), orNull(line.sellingUnit)},
        {QStringLiteral("purchase_unit_cost_xaf"), orNull(line.purchaseUnitCostXaf)},
        {QStringLiteral("selling_unit_price_xaf"), orNull(line.sellingUnitPriceXaf)},
        {QStringLiteral("heard_amount_xaf"), orNull(line.heardAmountXaf)},
        {QStringLiteral("counted_units"), orNull(line.countedUnits)},
        {QStringLiteral("system_units"), orNull(line.systemUnits)},
        {QStringLiteral("confidence"), line.confidence},
        {QStringLiteral("matched_product_id"), orNull(line.matchedProductId)},
        {QStringLiteral("candidates_json"), QStringLiteral("[]")},
        {QStringLiteral("resolved_json"), QStringLiteral("[]")},
        {QStringLiteral("status"), QStringLiteral("pending")},
        {QStringLiteral("proposed_json"), proposedJson(line)},
    };
}

} // namespace

VoiceIntakeRepository::VoiceIntakeRepository(std::shared_ptr<AppDatabase> database) : m_database(std::move(database)) {}

void VoiceIntakeRepository::saveDraft(const VoiceDraft &draft)
{
    // The rows are all built before the database is touched, and an empty draft simply passes an
    // empty list.
    QList<QVariantMap> lines;
    for (const VoiceLine &line : draft.lines)
        lines.append(lineRow(line));
    const QVariantMap row{
        {QStringLiteral("id"), draft.id},
        {QStringLiteral("store_id"), draft.storeId},
        {QStringLiteral("transcript"), draft.transcript},
        {QStringLiteral("language"), draft.language},
        {QStringLiteral("unparsed_json"), compact(QJsonDocument(QJsonArray::fromStringList(draft.unparsedSpans)))},
        {QStringLiteral("recorded_at"), draft.recordedAt.toMSecsSinceEpoch()},
    };
    m_database->voiceDrafts().saveVoiceDraft(row, lines);
}
