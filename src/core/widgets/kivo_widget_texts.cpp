/*
 * Keeps both wordings of each text side by side; the context overload only finds the language and
 * hands over to the other.
 */
#include "core/widgets/kivo_widget_texts.h"

#include "l10n/app_localizations.h"

QString kivoWidgetText(KivoWidgetText id, const QObject *context)
{
    return kivoWidgetText(id, l10nOf(context).isFrench());
}

QString kivoWidgetText(KivoWidgetText id, bool fr)
{
    // With no default case, compilers can warn when a new id has no text here.
    switch (id) {
    case KivoWidgetText::back:
        return fr ? QStringLiteral("Retour") : QStringLiteral("Back");
    case KivoWidgetText::deleteDigit:
        return fr ? QStringLiteral("Effacer") : QStringLiteral("Delete");
    case KivoWidgetText::loading:
        return fr ? QStringLiteral("Chargement") : QStringLiteral("Loading");
    case KivoWidgetText::synced:
        return fr ? QStringLiteral("Synchronisé") : QStringLiteral("Synced");
    case KivoWidgetText::pending:
        return fr ? QStringLiteral("En attente d'envoi") : QStringLiteral("Waiting to upload");
    case KivoWidgetText::failed:
        return fr ? QStringLiteral("Échec de l'envoi") : QStringLiteral("Upload failed");
    case KivoWidgetText::syncUnknown:
        return fr ? QStringLiteral("État inconnu") : QStringLiteral("Unknown state");
    case KivoWidgetText::dismiss:
        return fr ? QStringLiteral("Fermer") : QStringLiteral("Dismiss");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}
