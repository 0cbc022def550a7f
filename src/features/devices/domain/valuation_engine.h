#pragma once

#include "features/devices/domain/product_unit.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Prices a used device from the condition recorded at intake: a resale price, one
// multiplier per condition finding, a figure rounded the way a shop quotes, and every
// step explained as a labelled factor. Stateless; one constant instance serves everyone.

struct ValuationFactor {
    QString labelEn;
    QString labelFr;
    double multiplier = 1.0; // 1.0 means no effect

    // round((multiplier - 1) x 100), halves away from zero: 0.94 gives -6, 0.75 gives -25.
    int percentDelta() const;
    bool operator==(const ValuationFactor &) const = default;
};

struct Valuation {
    qint64 amount = 0;              // the value, in whole units of the store's currency
    qint64 base = 0;                // the price it started from
    QList<ValuationFactor> factors; // in the order they were applied
    double confidence = 0.0;        // 0 to 1
    int comparables = 0;            // in-network sales behind the figure
    bool operator==(const Valuation &) const = default;
};

struct StaleStockAdvice {
    qint64 daysInStock = 0;
    qint64 currentPrice = 0;
    qint64 suggestedPrice = 0;
};

// The parts of a category field the engine reads: the condition fields' keys, labels and
// the severity of each choice.
struct ValuationOption {
    QString value;
    QString labelEn;
    std::optional<QString> labelFr;
    int severity = 0;
};

struct ValuationField {
    QString key;
    QString labelEn;
    std::optional<QString> labelFr;
    QList<ValuationOption> options;
};

class ValuationEngine {
public:
    // The value of a device for resale: base price times one factor per finding, rounded
    // to a vendor figure. fields are the unit's template fields in template order.
    Valuation priceUnit(const QVariantMap &attributes, qint64 basePrice, const QList<ValuationField> &fields) const;

    // Any category template type with a `fields` list whose fields carry key, labels and
    // options (value, labels, severity).
    template <class Template>
    requires requires(const Template &t) { t.fields; }
    Valuation priceUnit(const QVariantMap &attributes, qint64 basePrice, const Template &categoryTemplate) const
    {
        return priceUnit(attributes, basePrice, fieldsOf(categoryTemplate));
    }

    // What the shop offers for the device: the priced value less the shop margin.
    Valuation valueTradeIn(const QVariantMap &attributes, qint64 basePrice, const QList<ValuationField> &fields) const;

    template <class Template>
    requires requires(const Template &t) { t.fields; }
    Valuation valueTradeIn(const QVariantMap &attributes, qint64 basePrice, const Template &categoryTemplate) const
    {
        return valueTradeIn(attributes, basePrice, fieldsOf(categoryTemplate));
    }

    // A price cut for an in-stock unit that sat at least thresholdDays; never below cost.
    // None for a unit not in stock, without a creation time, below the threshold, or for
    // a threshold that is not positive.
    std::optional<StaleStockAdvice> checkStale(int thresholdDays, const ProductUnit &unit,
                                               const QDateTime &now = QDateTime::currentDateTime()) const;

    // Below 1: 0; below 10,000: nearest 500; to 99,999: nearest 1,000; above: nearest
    // 5,000; halves away from zero.
    static qint64 roundToVendorFigure(qint64 amount);
    static double confidence(int comparables, int factorCount);
    // A number's value, or the number a text spells (surrounding white space ignored).
    static std::optional<double> asNumber(const QVariant &value);
    // Weight of a finding on that part; none for keys the engine does not read.
    static std::optional<double> conditionWeight(const QString &key);
    // Multiplier of an option's severity: 0 -> 1.0, 1 -> 0.94, 2 -> 0.82, 3 -> 0.62,
    // any other (4 included) -> 1.0.
    static double severityMultiplier(int severity);

    static constexpr double kShopMargin = 0.75;
    static constexpr double kWaterDamage = 0.55;
    static constexpr double kNoAccessories = 0.97;

private:
    static std::optional<QString> optionalText(const std::optional<QString> &text) { return text; }
    static std::optional<QString> optionalText(const QString &text)
    {
        return text.isNull() ? std::nullopt : std::optional<QString>(text);
    }

    template <class Template> static QList<ValuationField> fieldsOf(const Template &categoryTemplate)
    {
        QList<ValuationField> fields;
        for (const auto &field : categoryTemplate.fields) {
            if (!conditionWeight(field.key))
                continue;
            ValuationField copy{field.key, field.labelEn, optionalText(field.labelFr), {}};
            for (const auto &option : field.options)
                copy.options.append({option.value, option.labelEn, optionalText(option.labelFr), int(option.severity)});
            fields.append(copy);
        }
        return fields;
    }
};
