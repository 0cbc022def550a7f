/*
 * Supplies the wording for selling and adding single handsets, in English and French, and holds no
 * state beyond what its base class keeps. Plain labels are a pair of texts handed to t, English
 * first and French second, while counted ones give plural a singular and a plural form for each
 * language. Two methods do more than pick a text: one turns a condition summary into a phrase, and
 * the other builds a customer's stock answer out of those phrases. Amounts are formatted by a
 * function the caller passes in, so no currency rule lives here.
 */
#pragma once

#include "features/devices/domain/stock_advisor.h"
#include "l10n/app_localizations.h"

#include <QStringList>

// Texts of the serialised pieces shown on their own: the units panel of a product, the
// add-handsets sheet, the valuation breakdown card and the WhatsApp answer sheet.
class DeviceStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- what a piece's condition comes to, and the answer sent to a customer
    QString condition(const ConditionSummary &summary) const
    {
        // Only a finding carries its own words, so it leaves the switch and is put together below.
        // The other two verdicts return at once and never get the "tested working" ending,
        // whatever testedWorking says.
        switch (summary.verdict) {
        case ConditionVerdict::notStated:
            return t("Condition not stated", "État non précisé");
        case ConditionVerdict::mint:
            return t("Mint", "Impeccable");
        case ConditionVerdict::finding:
            break;
        }
        // A finding without a French text falls back to the English one, even in a French
        // interface. With findingEn "Cracked back" and testedWorking set, the English result is
        // "Cracked back, tested working".
        const QString label = isFrench() && summary.findingFr ? *summary.findingFr : summary.findingEn;
        return summary.testedWorking ? label + t(", tested working", ", testé fonctionnel") : label;
    }
    // "We have <variant> <price> (<condition>) or ..." for the whole model, or only the
    // variant of that key; "Out of stock" when nothing is left to offer.
    QString stockAnswer(const ModelAvailability &availability, const StockAdvisor::PriceFormat &format,
                        const std::optional<QString> &variantKey = std::nullopt) const
    {
        // One item is made per option, not per variant, so a label is repeated when a variant has
        // several. Two options of "128 GB" at 900 and 700 give "We have 128 GB 900 (Mint) or 128
        // GB 700 (Condition not stated)".
        QStringList items;
        for (const VariantAvailability &v : availability.variants) {
            // Without a key the whole model is listed. A key that matches no variant skips them
            // all and ends in the out-of-stock text.
            if (variantKey && v.variantKey != *variantKey)
                continue;
            for (const StockOption &o : v.options)
                items.append(v.label + QLatin1Char(' ') + format(o.price) + QStringLiteral(" (") +
                             condition(o.condition) + QLatin1Char(')'));
        }
        // Tested on the items rather than on the variants, because a variant may be present with
        // no options left.
        if (items.isEmpty())
            return t("Out of stock", "Rupture de stock");
        return t("We have", "Nous avons") + QLatin1Char(' ') + items.join(t(" or ", " ou "));
    }

    // ---- the units panel
    QString inStock(qint64 n) const { return t("%1 in stock", "%1 en stock").arg(n); }
    QString individualDevices() const { return t("Individual devices", "Appareils individuels"); }
    QString multipleConditions() const { return t("Multiple conditions available", "Plusieurs états disponibles"); }
    QString addHandsets() const { return t("Add handsets", "Ajouter des téléphones"); }
    // plural takes its forms as English singular, English plural, French singular, French plural.
    // English "added" does not change, so its form is given twice to keep the French ones in their
    // places.
    QString handsetsAdded(qint64 n) const { return plural(n, "%n added", "%n added", "%n ajouté", "%n ajoutés"); }
    // ---- the add-handsets sheet
    QString whatDiffers() const { return t("What differs between them?", "Qu'est-ce qui change d'un à l'autre ?"); }
    QString pickWhatChanges() const
    {
        return t("Pick only what changes from one phone to the next. Everything else is entered once and copied.",
                 "Choisissez seulement ce qui change d'un téléphone à l'autre. Le reste est saisi une fois et copié.");
    }
    // %1 is the product the pieces are copied from.
    QString sealedCopied(const QString &title) const
    {
        // The title goes in through a single arg call, which does not read the inserted text
        // again, so a product title that itself contains "%1" stays as it is.
        return t("These are sealed, so everything but the IMEI is copied from %1.",
                 "Ils sont scellés, donc tout sauf l'IMEI est copié depuis %1.")
            .arg(title);
    }
    QString usedAskedEach(const QString &title) const
    {
        // The French text is two adjacent literals joined by the compiler; the space after "Le" at
        // the end of the first keeps the words apart.
        return t("Used phones differ, so what a buyer is told is asked for each one. The rest is copied from %1.",
                 "Les téléphones d'occasion diffèrent, donc ce qu'on dit à l'acheteur est demandé pour chacun. Le "
                 "reste est copié depuis %1.")
            .arg(title);
    }
    QString handsetSellingPrice() const { return t("Selling price", "Prix de vente"); }
    QString addAndScanNext() const { return t("Add and scan next", "Ajouter et scanner le suivant"); }
    QString handsetsDone() const { return t("Done", "Terminé"); }
    QString imeiIs15Digits() const { return t("An IMEI is 15 digits.", "Un IMEI comporte 15 chiffres."); }
    QString imeiAlreadyInStock() const
    {
        return t("That IMEI is already in your stock.", "Cet IMEI est déjà dans votre stock.");
    }
    QString couldNotAddHandset() const
    {
        return t("Could not add that one. Try again.", "Impossible d'ajouter celui-ci. Réessayez.");
    }
    // The IMEI stands last in English and first in French, which is why it is a placeholder and
    // not text appended to a label.
    QString handsetRemoved(const QString &imei) const { return t("Removed %1", "%1 retiré").arg(imei); }
    QString addedThisSession() const { return t("Added this session", "Ajoutés maintenant"); }
    QString removeHandset() const { return t("Remove", "Retirer"); }

    // ---- the valuation breakdown card
    QString howWorkedOut() const { return t("How this was worked out", "Comment ce montant est calculé"); }
    // This word is made to follow "Confidence: ", so it gives its reason after a comma:
    // "Confidence: Low, few comparable sales".
    QString confidenceLow() const { return t("Low, few comparable sales", "Faible, peu de ventes comparables"); }
    QString confidenceGood() const { return t("Good", "Bonne"); }
    QString confidenceFair() const { return t("Fair", "Correcte"); }
    // "Confidence: <word>".
    QString confidence(const QString &word) const { return t("Confidence: %1", "Fiabilité : %1").arg(word); }
    QString basedOnSales(qint64 n) const
    {
        // The number takes the place of %n, so 1 reads "Based on 1 in-network sale" and 4 reads
        // "Based on 4 in-network sales".
        return plural(n, "Based on %n in-network sale", "Based on %n in-network sales", "Basé sur %n vente du réseau",
                      "Basé sur %n ventes du réseau");
    }

    // ---- the WhatsApp answer sheet
    QString readyToSend() const { return t("Ready to send", "Prêt à envoyer"); }
    QString customerWhatsApp() const { return t("Customer's WhatsApp number", "Numéro WhatsApp du client"); }
    QString withCountryCode(const QString &sample) const
    {
        // The sample number comes from the caller, so the example can suit the shop's country
        // without a change to the translations.
        return t("With country code, e.g. %1", "Avec indicatif, ex. %1").arg(sample);
    }
    QString openChat() const { return t("Open chat", "Ouvrir la discussion"); }
    QString copyAnswer() const { return t("Copy answer", "Copier la réponse"); }
    QString answerCopied() const { return t("Answer copied", "Réponse copiée"); }
};
