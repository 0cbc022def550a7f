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
