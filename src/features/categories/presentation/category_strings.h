/*
 * Keeps the English and French wording of each camera message side by side in one getter, so that
 * a change to one language is seen next to the other; the class adds no state and inherits its
 * constructors from StringTable.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the in-app camera of the condition photos.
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
};
