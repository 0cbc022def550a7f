#pragma once

#include "l10n/app_localizations.h"

// Texts of the in-app camera of the condition photos, and of the category picker and intake
// section.
class CategoryStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the in-app camera
    QString noCamera() const { return t("No camera found on this device.", "Aucune caméra trouvée sur cet appareil."); }
    QString cameraPermission() const
    {
        return t("Camera permission denied. Please allow camera access in Settings.",
                 "Accès à la caméra refusé. Autorisez l'accès à la caméra dans les Paramètres.");
    }
    QString cameraStartFailed() const { return t("Could not start camera.", "Impossible de démarrer la caméra."); }
    QString retake() const { return t("Retake", "Reprendre"); }
    QString usePhoto() const { return t("Use Photo", "Utiliser la photo"); }

    // ---- the category picker and intake section
    QString searchCategories() const { return t("Search categories", "Rechercher une catégorie"); }
    QString noCategory() const { return t("No category", "Aucune catégorie"); }
    QString manageCategories() const { return t("Manage categories", "Gérer les catégories"); }
    QString changeCategory() const { return t("Change", "Changer"); }
    QString requiredProgress(int filled, int total) const
    {
        return t("%1 of %2 required", "%1 sur %2 requis").arg(filled).arg(total);
    }
    QString fieldRequired() const { return t("Required", "Obligatoire"); }
    QString imeiInvalid() const { return t("An IMEI is 15 digits.", "Un IMEI comporte 15 chiffres."); }
    QString imeiSuspect() const
    {
        return t("Check digit does not match. Double-check the IMEI.",
                 "Le chiffre de contrôle ne correspond pas. Vérifiez l'IMEI.");
    }
    QString addPhoto() const { return t("Add", "Ajouter"); }
    QString yes() const { return t("Yes", "Oui"); }
    QString no() const { return t("No", "Non"); }
    QString groupName(int group) const
    {
        switch (group) {
        case 0:
            return t("Identity", "Identité");
        case 1:
            return t("Details", "Détails");
        case 2:
            return t("Physical condition", "État physique");
        case 3:
            return t("Functions", "Fonctions");
        case 4:
            return t("Provenance", "Provenance");
        default:
            return t("Photos", "Photos");
        }
    }
};
