#pragma once

#include "features/categories/domain/category_template.h"
#include "features/devices/domain/product_unit.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

// What the shop can offer of one model, for a customer asking at the counter or by
// message: the in-stock pieces grouped by variant, each with its price and a short
// condition line, and the ready sentence ("We have ...") sent back to the customer.

// One piece on offer.
struct StockOption {
    qint64 price = 0;
    QString condition;
    int severity = 0; // the worst condition finding, 0 (none) .. 4
};

// The pieces of one variant (same storage, same colour ...), dearest first; never empty.
struct VariantAvailability {
    QString variantKey;
    QString label;
    QList<StockOption> options;

    qint64 minPrice() const;
    qint64 maxPrice() const;
    bool hasMultipleConditions() const;
};

// One model (one product) with pieces in stock; its variants in label order, never empty.
struct ModelAvailability {
    QString model;
    QList<VariantAvailability> variants;

    int totalUnits() const;
    qint64 minPrice() const;
    qint64 maxPrice() const;
    bool hasPriceRange() const { return minPrice() != maxPrice(); }
    // More than one distinct condition severity among all the pieces.
    bool hasMultipleConditions() const;
};

// A piece's worst condition severity and the line that says it.
struct ConditionSummary {
    int severity = 0;
    QString text;
};

class StockAdvisor {
public:
    using PriceFormat = std::function<QString(qint64)>;

    // The model's in-stock pieces by variant; none when no piece is in stock.
    std::optional<ModelAvailability> availabilityFor(bool french, const QString &model,
                                                     const std::optional<CategoryTemplate> &categoryTemplate,
                                                     const QList<ProductUnit> &units) const;
    // The worst finding of the piece's condition fields and its label ("Mint" without one,
    // "Condition not stated" without a template); a serious finding on a phone that still
    // works says so (", tested working").
    ConditionSummary summariseCondition(const QVariantMap &attributes, bool french,
                                        const std::optional<CategoryTemplate> &categoryTemplate) const;
    // The template a piece's condition is read with: its product's, else, for a phone taken
    // in second-hand (traded or swapped in, its condition checked on the phone form), the
    // built-in phones template; none otherwise.
    static std::optional<CategoryTemplate> conditionTemplate(const ProductUnit &unit,
                                                             const std::optional<CategoryTemplate> &productTemplate);
    // "We have <variant> <price> (<condition>) or ..." for the whole model, or only the
    // variant of that key; "Out of stock" when nothing is left to offer.
    QString describe(const ModelAvailability &availability, const PriceFormat &format, bool french,
                     const std::optional<QString> &variantKey = std::nullopt) const;
    // False for water damage, or for a biometrics, port or buttons finding worse than 1.
    static bool functionallySound(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes);

    // The click-to-chat address: base + "/" + the number's digits (none: base + "/") +
    // "?text=" + the text as a URI component.
    static QString whatsAppLink(const QString &base, const QString &number, const QString &text);
    // A text encoded as a URI component: UTF-8, every byte percent-encoded but the ASCII
    // letters, digits and - _ . ! ~ * ' ( ).
    static QString encodeUriComponent(const QString &text);
    // WhatsApp's public click-to-chat address.
    static inline const QString kWhatsAppBase = QStringLiteral("https://wa.me");
};
