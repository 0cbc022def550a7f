/*
 * Converts in both directions between the app's types and the interpreter's JSON: category
 * templates become the catalogue sent out, and the reply becomes a draft with its lines. Reading
 * goes through small helpers that first turn a JSON value of any type into text or a number and
 * then apply a rule, so a number sent as text is still accepted. A field that cannot be read
 * becomes empty or takes a default, and only a missing product name drops a whole line. No state
 * is kept between calls.
 */
#include "features/voice_intake/domain/voice_draft.h"

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Random, so neither the draft nor its lines depend on ids in the reply.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The text form of a value: numbers without a needless ".0", objects and lists as JSON;
// nothing for an absent or null value.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Below 9.0e15 a double holds every whole number exactly, so the cast loses nothing: 12.0
        // becomes "12".
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        // Seventeen significant digits are enough to read the same double back.
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// A missing key reads as Undefined and an explicit null as Null; both mean that nothing was given.
bool absent(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// The interpreter's text "null" counts as missing, just like a JSON null or blank text. The
// comparison is case-sensitive.
std::optional<QString> cleanText(const QJsonValue &value)
{
    if (absent(value))
        return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

// Text is converted too, so " 12.0 " gives 12, while a boolean or a list fails. Text such as "nan"
// or "inf" also converts, which is why the callers check the result before using it.
std::optional<double> numberOf(const QJsonValue &value)
{
    if (absent(value))
        return std::nullopt;
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double d = textOf(value).trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// A whole number of at least `minimum`, from a number or its text ("12", "12.0").
std::optional<qint64> wholeAtLeast(const QJsonValue &value, qint64 minimum)
{
    const std::optional<double> d = numberOf(value);
    // The upper limit lies just under the largest qint64, so the cast below cannot overflow.
    // "12.5" is refused and not rounded.
    if (!d || !std::isfinite(*d) || *d != std::floor(*d) || *d < double(minimum) || *d >= 9.2e18)
        return std::nullopt;
    return qint64(*d);
}

// Zero is a real amount here; an empty result means that no amount was given.
std::optional<qint64> money(const QJsonValue &value)
{
    return wholeAtLeast(value, 0);
}

std::optional<qint64> positive(const QJsonValue &value)
{
    return wholeAtLeast(value, 1);
}

double confidenceOf(const QJsonValue &value)
{
    const std::optional<double> d = numberOf(value);
    // std::clamp would hand a NaN straight back, so it is caught first and counts as no
    // confidence.
    if (!d || std::isnan(*d))
        return 0;
    return std::clamp(*d, 0.0, 1.0);
}

// The reply carries attributes as a list of key and value objects. A pair missing either half is
// skipped, a repeated key keeps its last value, and the values stay text.
QVariantMap attributesOf(const QJsonValue &value)
{
    QVariantMap out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject pair = entry.toObject();
        const auto key = cleanText(pair.value(QStringLiteral("key")));
        const auto text = cleanText(pair.value(QStringLiteral("value")));
        if (key && text)
            out.insert(*key, *text);
    }
    return out;
}

// The product name is checked before anything else, since a line without one is dropped whatever
// its other fields hold.
std::optional<VoiceLine> lineOf(const QJsonObject &o)
{
    VoiceLine line;
    line.productName = textOf(o.value(QStringLiteral("product_name"))).trimmed();
    if (line.productName.isEmpty())
        return std::nullopt;
    line.id = newId();
    // Kept as heard, without trimming.
    line.rawPhrase = textOf(o.value(QStringLiteral("raw_phrase")));
    line.brandHint = cleanText(o.value(QStringLiteral("brand_hint")));
    line.purchaseUnit = cleanText(o.value(QStringLiteral("purchase_unit")));
    line.sellingUnit = cleanText(o.value(QStringLiteral("selling_unit")));
    line.category = cleanText(o.value(QStringLiteral("category")));
    line.intent = VoiceIntents::fromCode(textOf(o.value(QStringLiteral("intent"))));
    line.purchaseQuantity = positive(o.value(QStringLiteral("purchase_quantity")));
    line.unitsPerPurchaseUnit = positive(o.value(QStringLiteral("units_per_purchase_unit")));
    line.countedUnits = positive(o.value(QStringLiteral("counted_units")));
    line.purchaseUnitCostXaf = money(o.value(QStringLiteral("purchase_unit_cost_xaf")));
    line.sellingUnitPriceXaf = money(o.value(QStringLiteral("selling_unit_price_xaf")));
    line.heardAmountXaf = money(o.value(QStringLiteral("heard_amount_xaf")));
    line.confidence = confidenceOf(o.value(QStringLiteral("confidence")));
    line.attributes = attributesOf(o.value(QStringLiteral("attributes")));
    return line;
}

} // namespace

QJsonArray VoiceDrafts::categoryCatalogue(const QList<CategoryTemplate> &templates)
{
    QJsonArray out;
    for (const CategoryTemplate &t : templates) {
        QJsonObject entry{{QStringLiteral("id"), t.id}, {QStringLiteral("name"), t.nameEn}};
        if (t.nameFr && !t.nameFr->isEmpty())
            entry.insert(QStringLiteral("nameFr"), *t.nameFr);
        QJsonArray fields;
        for (const CategoryField &f : t.fields) {
            // A photo cannot be spoken, so the interpreter is not offered such a field.
            if (f.type == CategoryFieldType::Photos)
                continue;
            QJsonObject field{{QStringLiteral("key"), f.key},
                              {QStringLiteral("type"), CategoryFieldTypes::name(f.type)}};
            if (!f.options.isEmpty()) {
                QJsonArray options;
                for (const CategoryFieldOption &o : f.options)
                    options.append(
                        QJsonObject{{QStringLiteral("value"), o.value}, {QStringLiteral("label"), o.labelEn}});
                field.insert(QStringLiteral("options"), options);
            }
            fields.append(field);
        }
        // Unlike "options", this key is sent even when the list is empty.
        entry.insert(QStringLiteral("fields"), fields);
        out.append(entry);
    }
    return out;
}

VoiceDraft VoiceDrafts::parse(const QJsonObject &draft, const QString &storeId, const QDateTime &now)
{
    VoiceDraft out;
    out.id = newId();
    out.storeId = storeId;
    out.recordedAt = now;
    const QJsonValue lines = draft.value(QStringLiteral("lines"));
    // If "lines" is missing or not a list, the draft simply has no lines; its transcript and
    // unparsed pieces are still read.
    if (lines.isArray()) {
        for (const QJsonValue &entry : lines.toArray()) {
            if (!entry.isObject())
                continue;
            if (auto line = lineOf(entry.toObject()))
                out.lines.append(std::move(*line));
        }
    }
    const QJsonValue spans = draft.value(QStringLiteral("unparsed_spans"));
    // A null entry is spelled out as "null", because textOf would turn it into an empty piece.
    if (spans.isArray())
        for (const QJsonValue &span : spans.toArray())
            out.unparsedSpans.append(span.isNull() ? QStringLiteral("null") : textOf(span));
    out.transcript = textOf(draft.value(QStringLiteral("transcript")));
    const QJsonValue language = draft.value(QStringLiteral("language"));
    // Without a language in the reply, the struct's default "mixed" stays in place.
    if (!absent(language))
        out.language = textOf(language);
    return out;
}
