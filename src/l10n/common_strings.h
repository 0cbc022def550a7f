#pragma once

#include "l10n/app_localizations.h"

// Texts shared by several features and the texts of the application core.
// Feature texts belong in the feature's own string table (see app_localizations.h).
class CommonStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The name of a product that has neither a custom nor a catalogue name; the same
    // words in both languages.
    QString unknownProduct() const { return t("Unknown Product", "Unknown Product"); }

    // The page of a screen that is not built yet.
    QString notAvailableTitle() const { return t("Coming soon", "Bientôt disponible"); }
    QString notAvailableYet() const
    {
        return t("This part of Kivo is not available yet.", "Cette partie de Kivo n'est pas encore disponible.");
    }
    QString back() const { return t("Back", "Retour"); }

    // The name of a member's permission flag (the switch on the member screen); the key
    // itself for a flag it does not know.
    QString permissionLabel(const QString &key) const
    {
        if (key == QLatin1String("can_discount"))
            return t("Can apply discounts", "Peut appliquer des remises");
        if (key == QLatin1String("can_discount_below_min"))
            return t("Can go below the minimum price", "Peut descendre sous le prix minimum");
        if (key == QLatin1String("can_manage_inventory"))
            return t("Can manage inventory", "Peut gérer l'inventaire");
        if (key == QLatin1String("can_record_credit"))
            return t("Can record credits", "Peut enregistrer des crédits");
        if (key == QLatin1String("can_collect_credit"))
            return t("Can collect credit payments", "Peut collecter des paiements de crédit");
        if (key == QLatin1String("can_view_credit"))
            return t("View credit book", "Voir le registre des crédits");
        if (key == QLatin1String("can_swap"))
            return t("Swap devices", "Échanger des appareils");
        if (key == QLatin1String("can_trade_in"))
            return t("Take in trade-ins", "Accepter les reprises");
        if (key == QLatin1String("can_issue_iou"))
            return t("Can issue change IOUs", "Peut émettre des bons de monnaie");
        if (key == QLatin1String("can_settle_iou"))
            return t("Can settle change IOUs", "Peut régler des bons de monnaie");
        if (key == QLatin1String("can_refund"))
            return t("Refund sales", "Rembourser les ventes");
        if (key == QLatin1String("can_invoice"))
            return t("Create invoices", "Créer des factures");
        return key;
    }
    // The name of a store's kind (its stored category key, any case); the key itself when it
    // is not one of the nine.
    QString storeCategoryLabel(const QString &key) const
    {
        const QString k = key.toLower();
        if (k == QLatin1String("grocery"))
            return t("Grocery", "Alimentation");
        if (k == QLatin1String("electronics"))
            return t("Electronics", "Électronique");
        if (k == QLatin1String("clothing"))
            return t("Clothing", "Vêtements");
        if (k == QLatin1String("cosmetics"))
            return t("Cosmetics", "Cosmétiques");
        if (k == QLatin1String("pharmacy"))
            return t("Pharmacy", "Pharmacie");
        if (k == QLatin1String("hardware"))
            return t("Hardware", "Quincaillerie");
        if (k == QLatin1String("restaurant"))
            return t("Restaurant", "Restaurant");
        if (k == QLatin1String("bookshop"))
            return t("Bookshop", "Librairie");
        if (k == QLatin1String("general"))
            return t("General", "Général");
        return key;
    }

    // The name of an expense category by its stored key (any case); an unknown key as typed,
    // its first letter raised and "_" read as a space; "Other" for none.
    QString expenseCategoryLabel(const QString &key) const
    {
        const QString k = key.toLower();
        if (k == QLatin1String("rent"))
            return t("Rent", "Loyer");
        if (k == QLatin1String("electricity"))
            return t("Electricity", "Électricité");
        if (k == QLatin1String("transport"))
            return t("Transport", "Transport");
        if (k == QLatin1String("salaries"))
            return t("Salaries", "Salaires");
        if (k == QLatin1String("supplies"))
            return t("Supplies", "Fournitures");
        if (k == QLatin1String("other"))
            return t("Other", "Autre");
        QString label = QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        if (label.isEmpty())
            return t("Other", "Autre");
        label[0] = label[0].toUpper();
        return label;
    }

    // The name of a payment method by its stored id (the invoices' spellings of mobile money
    // included); the id itself when it is none of them.
    QString paymentMethodLabel(const QString &id) const
    {
        if (id == QLatin1String("cash"))
            return t("Cash", "Espèces");
        if (id == QLatin1String("momo_mtn") || id == QLatin1String("mtn_momo"))
            return QStringLiteral("MTN Mobile Money");
        if (id == QLatin1String("momo_orange") || id == QLatin1String("orange_money"))
            return QStringLiteral("Orange Money");
        if (id == QLatin1String("bank"))
            return t("Bank transfer", "Virement bancaire");
        if (id == QLatin1String("other"))
            return t("Other", "Autre");
        return id;
    }

    // Why an action is disabled for a member without the permission `key`.
    QString needsPermission(const QString &key) const
    {
        return t("Needs the permission “%1”. Ask the store owner.",
                 "Nécessite l’autorisation « %1 ». Demandez au propriétaire de la boutique.")
            .arg(permissionLabel(key));
    }
    QString openPointOfSale() const { return t("Open the Point of Sale", "Ouvrir le point de vente"); }

    // What the sync cloud says.
    QString everythingUploaded() const { return t("Everything is uploaded", "Tout est envoyé"); }
    QString changesWaiting(qint64 n) const
    {
        return plural(n, "%n change waiting to upload", "%n changes waiting to upload",
                      "%n modification en attente d'envoi", "%n modifications en attente d'envoi");
    }
    QString offlineChangesWaiting(qint64 n) const
    {
        return plural(n, "Offline: %n change waiting to upload", "Offline: %n changes waiting to upload",
                      "Hors ligne : %n modification en attente d'envoi",
                      "Hors ligne : %n modifications en attente d'envoi");
    }
    QString uploadsFailed(qint64 n) const
    {
        return plural(n, "%n upload failed", "%n uploads failed", "%n envoi en échec", "%n envois en échec");
    }
    QString changesRefused(qint64 n) const
    {
        return plural(n, "%n change refused by the server", "%n changes refused by the server",
                      "%n modification refusée par le serveur", "%n modifications refusées par le serveur");
    }
};
