/*
 * Gives the services screens their texts, each written at its call as a pair: English first, then
 * French. A screen calls of() with one of its own objects, gets a small table by value, and asks
 * it for texts; t() of the base class receives both versions. Texts with a %1 are completed after
 * t() returns, so both versions of such a text must hold the placeholder. Nothing here stores a
 * finished text, so each call builds its string anew.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the service catalogue and its form.
class ServicesStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The texts in force for `context` (English when no scope was provided).
    static ServicesStrings of(const QObject *context)
    {
        // The lookup may give null; the English table then stands in, so callers get a usable
        // table either way.
        const AppLocalizations *l = AppLocalizations::of(context);
        return ServicesStrings(l ? *l : AppLocalizations::english());
    }

    QString catalogTitle() const { return t("Service catalog", "Catalogue de services"); }
    QString addService() const { return t("Add service", "Ajouter un service"); }
    QString searchHint() const { return t("Search services", "Rechercher des services"); }
    QString emptyTitle() const { return t("No services yet", "Aucun service pour le moment"); }
    QString emptyLine() const
    {
        return t("Add the services you offer so you can record them at sale.",
                 "Ajoutez les services que vous proposez pour les enregistrer lors d'une vente.");
    }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString failedToLoad() const { return t("Failed to load services", "Échec du chargement des services"); }
    QString priceOnRequest() const { return t("Price on request", "Prix sur demande"); }
    // minutes(45) gives "45 min" in both languages.
    QString minutes(qint64 n) const { return t("%1 min", "%1 min").arg(n); }
    QString deleteTitle() const { return t("Delete service?", "Supprimer le service ?"); }
    QString deleteMessage() const
    {
        return t("This service is removed from your catalog. Past sales keep their records.",
                 "Ce service est retiré de votre catalogue. Les ventes passées conservent leurs enregistrements.");
    }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString deleteAction() const { return t("Delete", "Supprimer"); }
    QString deleted() const { return t("Service deleted", "Service supprimé"); }

    QString editService() const { return t("Edit service", "Modifier le service"); }
    QString serviceName() const { return t("Service name", "Nom du service"); }
    // The symbol comes from the caller, as this table knows no currency: "€" gives "Price (€)" and
    // "Prix (€)".
    QString priceLabel(const QString &symbol) const { return t("Price (%1)", "Prix (%1)").arg(symbol); }
    QString priceHelp() const
    {
        return t("0 means you set the price at sale", "0 signifie que vous fixez le prix à la vente");
    }
    QString descriptionLabel() const { return t("Description (optional)", "Description (facultatif)"); }
    QString durationLabel() const { return t("Duration in minutes (optional)", "Durée en minutes (facultatif)"); }
    QString categoryLabel() const { return t("Category (optional)", "Catégorie (facultatif)"); }
    QString saveService() const { return t("Save service", "Enregistrer le service"); }
    QString enterName() const { return t("Enter a service name", "Entrez un nom de service"); }
    QString saved() const { return t("Service saved", "Service enregistré"); }
};
