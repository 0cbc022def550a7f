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
// message: the in-stock pieces grouped by variant, each with its price and what its
// condition comes to (DeviceStrings words it, and the answer sent back to the customer).

// What a piece's condition comes to.
enum class ConditionVerdict {
    notStated, // no template to read the condition with
    mint,      // no finding
    finding,   // the worst finding (its option's labels), perhaps tested working
};

// A piece's worst condition severity and what it comes to.
struct ConditionSummary {
    int severity = 0;
    ConditionVerdict verdict = ConditionVerdict::notStated;
    QString findingEn;                // the worst finding's label
    std::optional<QString> findingFr; // its French label, when the template has one
    bool testedWorking = false;       // a serious finding on a piece that still works

    bool operator==(const ConditionSummary &) const = default;
};

// One piece on offer.
struct StockOption {
    qint64 price = 0;
    ConditionSummary condition;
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

class StockAdvisor {
public:
    using PriceFormat = std::function<QString(qint64)>;

    // The model's in-stock pieces by variant; none when no piece is in stock.
    std::optional<ModelAvailability> availabilityFor(bool french, const QString &model,
                                                     const std::optional<CategoryTemplate> &categoryTemplate,
                                                     const QList<ProductUnit> &units) const;
    // The worst finding of the piece's condition fields (mint without one, not stated without
    // a template); a serious finding (worse than 1) on a phone that still works is marked
    // tested working.
    ConditionSummary summariseCondition(const QVariantMap &attributes,
                                        const std::optional<CategoryTemplate> &categoryTemplate) const;
    // The template a piece's condition is read with: its product's, else, for a phone taken
    // in second-hand (traded or swapped in, its condition checked on the phone form), the
    // built-in phones template; none otherwise.
    static std::optional<CategoryTemplate> conditionTemplate(const ProductUnit &unit,
                                                             const std::optional<CategoryTemplate> &productTemplate);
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
