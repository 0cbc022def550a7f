/*
 * Supplies the wording of the settings area in English and French, looked up at the moment a
 * method is called. Fixed texts hand both wordings to t(), counted ones hand four forms to
 * plural(), and a few methods turn stored codes into labels, with a fallback for codes they do not
 * know. The class adds no fields to StringTable, so text already put in a widget keeps its
 * language until the widget asks again. reason() does more than look up: it sorts a refusal by its
 * status and error text, and ends in the application's shared failure sentences.
 */
#pragma once

#include "core/error/api_exception.h"
#include "core/error/failure.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

#include <QList>
#include <utility>

// Texts of the settings screens, the sync details, the currency picker and the assistant
// listing card.
class SettingsStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString settings() const { return t("Settings", "Paramètres"); }
    // Sections.
    QString account() const { return t("ACCOUNT", "COMPTE"); }
    // The section headings are typed in capitals, accents included, so a heading added here has to
    // be written the same way in both languages.
    QString storesSection() const { return t("STORES", "BOUTIQUES"); }
    QString appearance() const { return t("APPEARANCE", "APPARENCE"); }
    QString pos() const { return t("POS", "PDV"); }
    QString expenses() const { return t("EXPENSES", "DÉPENSES"); }
    // The word is the same in both languages but is still given twice, since t() takes one wording
    // for each.
    QString notifications() const { return t("NOTIFICATIONS", "NOTIFICATIONS"); }
    QString sync() const { return t("SYNC", "SYNCHRONISATION"); }
    QString support() const { return t("SUPPORT", "SUPPORT"); }
    QString dangerZone() const { return t("DANGER ZONE", "ZONE SENSIBLE"); }

    // Account.
    QString owner() const { return t("Owner", "Propriétaire"); }
    QString salesperson() const { return t("Salesperson", "Vendeur"); }
    QString noPhone() const { return t("No phone", "Aucun numéro"); }
    QString noStore() const { return t("No store", "Aucune boutique"); }
    QString editProfile() const { return t("Edit profile", "Modifier le profil"); }
    QString changePin() const { return t("Change PIN", "Changer le PIN"); }
    QString changePinSubtitle() const
    {
        // The length of the PIN is part of the sentence. If the accepted length changes, both
        // wordings have to follow.
        return t("Update your 4-digit login PIN", "Mettez à jour votre PIN de connexion à 4 chiffres");
    }
    // refusedForOwner() quotes this title inside its sentences, in both languages. Rename it here
    // and there together, or the row will send the owner to an entry that no longer has that name.
    QString rejectedItems() const { return t("Rejected items", "Éléments refusés"); }
    QString rejectedCount(qint64 n) const
    {
        // The forms go in a fixed order: English singular, English plural, French singular, French
        // plural. With n = 1 the English text is "1 item the server refused", with n = 3 it is "3
        // items the server refused". The number's place is marked %n, not the %1 that
        // QString::arg() fills in elsewhere in this class, so the two markers cannot be swapped.
        return plural(n, "%n item the server refused", "%n items the server refused",
                      "%n élément refusé par le serveur", "%n éléments refusés par le serveur");
    }
    QString receiptLayout() const { return t("Receipt layout", "Mise en page du reçu"); }
    QString receiptLayoutSubtitle() const { return t("Design your own receipt", "Concevez votre propre reçu"); }
    QString exportData() const { return t("Export my data", "Exporter mes données"); }
    QString exportDataSubtitle() const
    {
        return t("Download a copy of everything stored on your account",
                 "Télécharger une copie de tout ce qui est stocké sur votre compte");
    }
    // Stores.
    QString currency() const { return t("Currency", "Devise"); }
    // The answer on switching stores in faqEntries() names this entry word for word in both
    // languages, so a new label has to be copied there.
    QString manageStores() const { return t("Manage Stores", "Gérer les boutiques"); }
    QString activeStores(qint64 n) const
    {
        return plural(n, "%n active store", "%n active stores", "%n boutique active", "%n boutiques actives");
    }
    QString currentStoreSettings() const { return t("Current Store Settings", "Paramètres de la boutique actuelle"); }
    QString currentStoreSubtitle() const { return t("Name, category, city", "Nom, catégorie, ville"); }
    QString currencyUpdated() const { return t("Currency updated", "Devise mise à jour"); }
    // Appearance.
    QString theme() const { return t("Theme", "Thème"); }
    QString dark() const { return t("Dark", "Sombre"); }
    QString light() const { return t("Light", "Clair"); }
    QString system() const { return t("System", "Système"); }
    QString language() const { return t("Language", "Langue"); }
    // Language names are themselves translated: the French interface offers "Anglais" and
    // "Français", the English one "English" and "French". Someone who has landed in the wrong
    // language therefore reads both choices in that language.
    QString english() const { return t("English", "Anglais"); }
    QString french() const { return t("French", "Français"); }
    // Preferences.
    QString priceOptions() const { return t("Always show price options", "Toujours afficher les options de prix"); }
    QString priceOptionsSubtitle() const
    {
        return t("Show price selection on every product tap",
                 "Afficher le choix du prix à chaque appui sur un produit");
    }
    QString autoTrack() const
    {
        return t("Auto-track stock as expenses", "Suivre automatiquement le stock en dépenses");
    }
    QString autoTrackSubtitle() const
    {
        return t("Log cost as expense when restocking products",
                 "Enregistrer le coût en dépense lors du réapprovisionnement");
    }
    QString lowStock() const { return t("Low stock alerts", "Alertes stock faible"); }
    QString lowStockSubtitle() const
    {
        return t("Get notified when products run low", "Recevez une alerte quand des produits sont presque en rupture");
    }
    QString expiry() const { return t("Expiry alerts", "Alertes d'expiration"); }
    QString expirySubtitle() const
    {
        return t("Get notified before products reach their expiry date",
                 "Soyez averti avant que les produits n'atteignent leur date d'expiration");
    }
    QString salesAlerts() const { return t("Sales alerts", "Alertes de vente"); }
    QString salesAlertsSubtitle() const
    {
        return t("Get notified when your salesperson records a sale",
                 "Recevez une alerte quand votre vendeur enregistre une vente");
    }
    QString creditAlerts() const { return t("Credit collection alerts", "Alertes de recouvrement de crédit"); }
    QString creditAlertsSubtitle() const
    {
        return t("Get notified when credit payments are collected",
                 "Recevez une alerte quand un paiement de crédit est encaissé");
    }
    QString iouAlerts() const { return t("IOU settled alerts", "Alertes de dette de monnaie réglée"); }
    QString iouAlertsSubtitle() const
    {
        return t("Get notified when a change IOU is settled",
                 "Recevez une alerte quand une dette de monnaie est réglée");
    }
    // Support.
    QString faq() const { return t("Help & FAQ", "Aide et FAQ"); }
    QString contactSupport() const { return t("Contact support", "Contacter le support"); }
    QString reportBug() const { return t("Report a bug", "Signaler un bug"); }
    QString privacy() const { return t("Privacy Policy", "Politique de confidentialité"); }
    QString terms() const { return t("Terms of Service", "Conditions d'utilisation"); }
    // The help page's questions, each with its answer, in order.
    QList<std::pair<QString, QString>> faqEntries() const
    {
        // The list is built anew on each call, question first and answer second in the pair, so a
        // page that keeps it across a language change must fetch it again. Neighbouring string
        // literals are joined with nothing between them, which is why the broken lines end in a
        // space; drop one and two words run together. The answers name menus and buttons in plain
        // text, so they do not follow a label that is renamed elsewhere.
        return {
            {t("How do I add a salesperson?", "Comment ajouter un vendeur ?"),
             t("Go to Employees, tap Add Salesperson, enter email and optional name, then share the temporary PIN "
               "that appears in the invite email.",
               "Allez dans Employés, appuyez sur Ajouter un vendeur, entrez l'email et le nom (optionnel), puis "
               "partagez le PIN temporaire reçu dans l'email d'invitation.")},
            {t("Why are my reports not updating?", "Pourquoi mes rapports ne se mettent-ils pas à jour ?"),
             t("Open Settings > Sync and check pending or failed items. Keep your internet on for a few seconds to "
               "let the sync queue flush.",
               "Ouvrez Paramètres > Synchronisation et vérifiez les éléments en attente ou en échec. Gardez Internet "
               "activé quelques secondes pour vider la file.")},
            {t("How do I switch stores?", "Comment changer de boutique ?"),
             t("Use Manage Stores in Settings or open Store Picker from the top app area and select the store you "
               "want to work in.",
               "Utilisez Gérer les boutiques dans les paramètres, ou ouvrez le sélecteur de boutique en haut de "
               "l'application et choisissez la boutique voulue.")},
            {t("Can I recover my PIN?", "Puis-je récupérer mon PIN ?"),
             t("Owners can reset via login flow. Salespersons should contact the store owner to reset their "
               "temporary PIN.",
               "Les propriétaires peuvent le réinitialiser via le flux de connexion. Les vendeurs doivent contacter "
               "le propriétaire pour réinitialiser leur PIN temporaire.")},
            {t("How do notification alerts work?", "Comment fonctionnent les alertes de notification ?"),
             t("Notification preferences are controlled in Settings and synced to your account so your alert types "
               "stay consistent across devices.",
               "Les préférences de notification se gèrent dans Paramètres et sont synchronisées avec votre compte "
               "pour rester cohérentes sur tous vos appareils.")},
        };
    }
    // When each legal document was last changed, and the line that says so.
    QString privacyUpdatedOn() const { return t("9 June 2026", "9 juin 2026"); }
    // The day is written by hand in each language, not formatted from a date value, so both
    // wordings must be edited when the document changes. The result is ready to pass to
    // lastUpdated().
    QString termsUpdatedOn() const { return t("15 May 2026", "15 mai 2026"); }
    QString lastUpdated(const QString &day) const
    {
        // The day goes in exactly as given, so it must already be in the current language, as
        // privacyUpdatedOn() and termsUpdatedOn() return it.
        return t("Last updated: %1", "Dernière mise à jour : %1").arg(day);
    }
    QString logOut() const { return t("Log Out", "Déconnexion"); }
    QString deleteAccount() const { return t("Delete Account", "Supprimer le compte"); }

    // Sync status row.
    QString pendingCount(qint64 n) const { return t("%1 pending", "%1 en attente").arg(n); }
    QString pendingSubtitle() const
    {
        return t("Some items are waiting to sync", "Des éléments attendent la synchronisation");
    }
    // No plural forms are needed, because neither "failed" nor "en échec" changes with the number:
    // 1 gives "1 failed" and 4 gives "4 failed". The number is written without thousands
    // separators, since the marker is %1 and not %L1.
    QString failedCount(qint64 n) const { return t("%1 failed", "%1 en échec").arg(n); }
    QString failedSubtitle() const
    {
        return t("Some items failed to sync", "Des éléments n'ont pas pu être synchronisés");
    }
    QString allSynced() const { return t("All synced", "Tout est synchronisé"); }
    QString allSyncedSubtitle() const
    {
        return t("Tap to view sync details", "Appuyez pour voir les détails de synchronisation");
    }
    // Sync details sheet.
    QString pendingItems() const { return t("Pending sync items", "Éléments en attente"); }
    QString pendingLine(qint64 n) const
    {
        return plural(n, "%n item is waiting to sync.", "%n items are waiting to sync.",
                      "%n élément en attente de synchronisation.", "%n éléments en attente de synchronisation.");
    }
    QString failedItems() const { return t("Failed sync items", "Éléments en échec"); }
    QString failedLine(qint64 n) const
    {
        // Here the noun and, in French, the verb change with the number ("a échoué", "ont
        // échoué"), so the whole sentence is given in each form, unlike the short failedCount().
        return plural(n, "%n item failed to sync.", "%n items failed to sync.",
                      "%n élément a échoué à la synchronisation.", "%n éléments ont échoué à la synchronisation.");
    }
    QString allSyncedLine() const
    {
        return t("Everything is synced successfully.", "Tout est synchronisé avec succès.");
    }
    // Changes the server refused for good: the sync row's title when nothing else waits, and
    // what the row and the sync sheet say of them, by who can act on them.
    QString refusedCount(qint64 n) const { return plural(n, "%n refused", "%n refused", "%n refusé", "%n refusés"); }
    QString refusedForOwner(qint64 n) const
    {
        // The singular and plural forms differ at the end as well as at the start: 1 ends in
        // "discard it", 2 in "discard them". That is why the instruction is inside the counted
        // text and not a separate string added after it.
        return plural(n, "%n refused by the server: open Rejected items to retry or discard it",
                      "%n refused by the server: open Rejected items to retry or discard them",
                      "%n refusé par le serveur : ouvrez Éléments refusés pour le réessayer ou le supprimer",
                      "%n refusés par le serveur : ouvrez Éléments refusés pour les réessayer ou les supprimer");
    }
    QString refusedForSalesperson(qint64 n) const
    {
        // The same refusals as in refusedForOwner(), but the reader is told who can act on them
        // instead of being pointed to Rejected items. A change to how refusals are handled usually
        // touches both texts.
        return plural(n, "%n refused by the server: the store owner can review it",
                      "%n refused by the server: the store owner can review them",
                      "%n refusé par le serveur : le propriétaire de la boutique peut l'examiner",
                      "%n refusés par le serveur : le propriétaire de la boutique peut les examiner");
    }
    QString refusedItems() const { return t("Refused by the server", "Refusés par le serveur"); }
    QString noQueueItems() const
    {
        return t("No sync queue items found.", "Aucun élément trouvé dans la file de synchronisation.");
    }
    QString syncNow() const { return t("Try to sync these now", "Essayer de synchroniser maintenant"); }
    QString copyNow() const { return t("Copy these to the server now", "Copier vers le serveur maintenant"); }
    QString close() const { return t("Close", "Fermer"); }
    // The number is shown as it comes, with nothing added: attempt(3) reads "Attempt 3". A caller
    // that counts from zero has to add one first.
    QString attempt(qint64 k) const { return t("Attempt %1", "Tentative %1").arg(k); }
    // An attempt that got no reply, with what the network layer said.
    QString noReply(const QString &detail) const
    {
        // The detail is inserted as received, so it stays in whatever language it was written in.
        // A percent sign or a "%1" inside it does no harm, because a single arg() call does not
        // search the text it has just inserted.
        return t("No reply from the server: %1", "Pas de réponse du serveur : %1").arg(detail);
    }
    QString retrying(qint64 n) const
    {
        return plural(n, "Retrying %n record now", "Retrying %n records now",
                      "Nouvelle tentative pour %n enregistrement", "Nouvelle tentative pour %n enregistrements");
    }
    QString unreachable() const
    {
        return t("Could not reach the server. Try again when you have internet.",
                 "Serveur injoignable. Réessayez avec une connexion internet.");
    }
    QString copied(qint64 n) const
    {
        // Both sentences sit in one counted text because the second agrees with the number too:
        // "It is safe now" for one record, "They are safe now" for several. This claims that the
        // records have reached the server, so it belongs after a confirmed copy, not at its start.
        return plural(n, "%n record copied to the server. It is safe now.",
                      "%n records copied to the server. They are safe now.",
                      "%n enregistrement copié vers le serveur. Il est en sécurité.",
                      "%n enregistrements copiés vers le serveur. Ils sont en sécurité.");
    }
    QString statusLabel(const QString &status) const
    {
        // The codes are compared exactly, lower case and underscore included, so "Pending" would
        // not match and would come back as it is.
        if (status == QLatin1String("pending"))
            return t("Pending", "En attente");
        if (status == QLatin1String("in_progress"))
            return t("In progress", "En cours");
        if (status == QLatin1String("failed"))
            return t("Failed", "Échec");
        // A status not listed above is shown as its raw code, in either language. A new status
        // therefore stays visible but needs a branch here to be translated.
        return status;
    }
    QString operationLabel(const QString &operation) const
    {
        // The comparison is exact here too, so "create" becomes "Create" or "Création" while
        // "CREATE" ends in the fallback below.
        if (operation == QLatin1String("create"))
            return t("Create", "Création");
        if (operation == QLatin1String("update"))
            return t("Update", "Mise à jour");
        if (operation == QLatin1String("delete"))
            return t("Delete", "Suppression");
        // Unlike statusLabel() and entityLabel(), which give an unlisted code back, this one hides
        // it behind a general word. An operation added to the queue will read "Unknown" until it
        // gets its own branch.
        return t("Unknown", "Inconnu");
    }
    QString entityLabel(const QString &entity) const
    {
        // The table is static, so it is built once, at the first call, and shared by all
        // instances. It therefore keeps both wordings as plain literals and leaves the choice to
        // the t() call below; storing finished texts would fix every label in the language of that
        // first call. The pointers stay valid because string literals last as long as the program.
        static const QHash<QString, std::pair<const char *, const char *>> labels{
            {QStringLiteral("sale"), {"Sale", "Vente"}},
            {QStringLiteral("expense"), {"Expense", "Dépense"}},
            {QStringLiteral("product"), {"Product", "Produit"}},
            {QStringLiteral("restock"), {"Restock", "Réapprovisionnement"}},
            {QStringLiteral("customer"), {"Customer", "Client"}},
            {QStringLiteral("credit"), {"Credit", "Crédit"}},
            {QStringLiteral("credit_payment"), {"Credit payment", "Paiement de crédit"}},
            {QStringLiteral("change_iou"), {"Change IOU", "Dette de monnaie"}},
        };
        const auto it = labels.find(entity);
        // The iterator points at the value, so first is the English wording and second the French:
        // "change_iou" gives "Change IOU" or "Dette de monnaie". An entity missing from the table
        // comes back as its code, underscores included.
        return it == labels.end() ? entity : t(it->first, it->second);
    }
    // Banner.
    QString waitingRecords(qint64 n) const
    {
        // Adjacent literals are joined, but the commas still separate the four forms. One comma
        // too few would merge two forms into one and leave the call an argument short.
        return plural(n, "%n record waiting to sync", "%n records waiting to sync",
                      "%n enregistrement en attente de synchronisation",
                      "%n enregistrements en attente de synchronisation");
    }
    QString waitingWarning() const
    {
        return t("These records live only on this device until they sync. Don't uninstall the app or sign out "
                 "yet, you could lose them.",
                 "Ces enregistrements n'existent que sur cet appareil tant qu'ils ne sont pas synchronisés. Ne "
                 "désinstallez pas l'application et ne vous déconnectez pas, vous pourriez les perdre.");
    }
    // Log-out confirmation.
    QString logOutQuestion() const
    {
        return t("Are you sure you want to log out?", "Êtes-vous sûr de vouloir vous déconnecter ?");
    }
    // The changes still waiting for upload when signing out.
    QString logOutWaiting(qint64 n) const
    {
        // The whole message is repeated for each form because the agreement runs through both of
        // its sentences: "is" and "It stays" for one change, "are" and "They stay" for several,
        // with "faite" and "envoyée" also changing in French. It promises that the changes remain
        // on the device after signing out, so a sign-out that cleared them would make this text
        // false.
        return plural(n,
                      "%n change made on this device is still waiting to be sent. It stays on this device and will "
                      "still be sent when someone from the store signs in here again.",
                      "%n changes made on this device are still waiting to be sent. They stay on this device and will "
                      "still be sent when someone from the store signs in here again.",
                      "%n modification faite sur cet appareil attend encore d'être envoyée. Elle reste sur cet "
                      "appareil et sera tout de même envoyée dès qu'une personne de la boutique se reconnectera ici.",
                      "%n modifications faites sur cet appareil attendent encore d'être envoyées. Elles restent sur "
                      "cet appareil et seront tout de même envoyées dès qu'une personne de la boutique se reconnectera "
                      "ici.");
    }
    QString cancel() const { return t("Cancel", "Annuler"); }

    // Currency picker.
    QString currencyHint() const
    {
        return t("Used everywhere prices are shown.", "Utilisée partout où des prix sont affichés.");
    }
    QString searchCurrency() const { return t("Search currency", "Rechercher une devise"); }
    QString currencyNote() const
    {
        // The text tells the user that amounts keep their numeric value when the currency changes,
        // so 500 stays 500 under another symbol. Any conversion added to the picker would need a
        // new wording here.
        return t("This changes how amounts are displayed. It does not convert existing values.",
                 "Ceci change l'affichage des montants. Les valeurs existantes ne sont pas converties.");
    }

    // Assistant listing card.
    QString listMyShop() const
    {
        return t("List my shop on Kivo Assistant", "Référencer ma boutique sur l'Assistant Kivo");
    }
    // The counterpart of unlistedLine(): the two describe opposite states of the same listing, so
    // exactly one of them fits at a time.
    QString listedLine() const { return t("Your stock can be recommended", "Votre stock peut être recommandé"); }
    QString unlistedLine() const
    {
        return t("Your stock is not shown to customers", "Votre stock n'est pas montré aux clients");
    }
    QString listingExplanation() const
    {
        return t("Your goods can be recommended to customers who ask Kivo for what they need on WhatsApp.",
                 "Vos articles peuvent être recommandés aux clients qui demandent à Kivo ce qu'ils cherchent sur "
                 "WhatsApp.");
    }
    QString noRatings() const { return t("No ratings yet", "Pas encore de note"); }
    // Meant for one rating or more; noRatings() has its own sentence for a shop that nobody has
    // rated.
    QString ratings(qint64 n) const { return plural(n, "%n rating", "%n ratings", "%n note", "%n notes"); }
    QString ratingNote() const
    {
        return t("Only buyers who completed a purchase can rate you. A better rating means you are recommended "
                 "more often.",
                 "Seuls les acheteurs ayant finalisé un achat peuvent vous noter. Une meilleure note signifie plus de "
                 "recommandations.");
    }
    QString listingFailed() const
    {
        return t("Could not save that. Check your connection and try again.",
                 "Enregistrement impossible. Vérifiez votre connexion et réessayez.");
    }

    // Rejected items.
    QString nothingRejected() const { return t("Nothing rejected", "Aucun élément refusé"); }
    QString allAccepted() const
    {
        return t("Everything recorded on this device has been accepted by the server.",
                 "Tout ce qui a été enregistré sur cet appareil a été accepté par le serveur.");
    }
    QString rejectedIntro() const
    {
        return t(
            "These were saved on this device but the server refused them. Fix the cause, then try again, or "
            "discard them.",
            "Ces éléments ont été enregistrés sur cet appareil mais refusés par le serveur. Corrigez la cause puis "
            "réessayez, ou supprimez-les.");
    }
    QString rejectedReadFailed() const
    {
        return t("Could not read the rejected items.", "Impossible de lire les éléments refusés.");
    }
    // The English word is the same as in discardAddress(), but the French is not: "Supprimer"
    // here, since a recorded item is removed, and "Abandonner" there, since typed text is given
    // up. Merging the two methods would lose that difference.
    QString discard() const { return t("Discard", "Supprimer"); }
    QString retry() const { return t("Retry", "Réessayer"); }
    // Names the area of the application an entity belongs to, where entityLabel() names the single
    // record: "sale" gives "Transactions" here and "Sale" there. The two lists are separate, so an
    // entity type added to one is not known to the other.
    QString describe(const QString &entity) const
    {
        if (entity == QLatin1String("sale"))
            return t("Transactions", "Transactions");
        if (entity == QLatin1String("expense"))
            return t("Expenses", "Dépenses");
        // A credit and a payment on it share one heading, so the two kinds cannot be told apart by
        // this text alone.
        if (entity == QLatin1String("credit") || entity == QLatin1String("credit_payment"))
            return t("Outstanding Credits", "Crédits en attente");
        if (entity == QLatin1String("change_iou"))
            return t("Pending IOUs", "Dettes de monnaie en attente");
        if (entity == QLatin1String("product"))
            return t("Inventory", "Inventaire");
        // An entity without a branch is shown as its code with spaces for underscores:
        // "stock_take" becomes "stock take", and "restock" stays as it is, in both languages. The
        // copy is needed because replace() changes the string it is called on and the argument is
        // const.
        return QString(entity).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    // Picks the sentence that explains a refusal, and the order of the tests decides the result. A
    // status of 403 or 400 wins whatever the error says; then a blank error gives the general
    // sentence, with or without a status; what is left has some error text and goes to the shared
    // failure sentences.
    QString reason(std::optional<int> status, const QString &error) const
    {
        // An empty optional is not equal to any number, so a failure without a status passes this
        // test and the next one without a separate check.
        if (status == 403)
            return t("You no longer have permission for this action.",
                     "Vous n'avez plus la permission d'effectuer cette action.");
        if (status == 400)
            return t("The server could not accept this data.", "Le serveur n'a pas pu accepter ces données.");
        // Trimming first makes an error of spaces or line breaks count as no error at all. With
        // status 500 and an error of "  " the method stops here.
        if (error.trimmed().isEmpty())
            return t("The server refused this.", "Le serveur a refusé cet élément.");
        // Never the error's own text: the sentence the application shows for such a failure
        // (one that happened on this device has no status).
        if (!status)
            return failureText(Failure::of(FailureKind::unknown), *this);
        // Reached with a status other than 403 and 400 and an error that is not blank, such as 500
        // with "timeout". The method receives no error code, so a fixed one is given to the
        // exception, and the status goes along with it for Failure::fromApi() to work from.
        return failureText(Failure::fromApi(ApiException(QStringLiteral("SERVER_ERROR"), error.trimmed(), status)),
                           *this);
    }
    // A refused stock change taken back on this device (it cannot be retried: made again, it
    // would be a new change).
    QString undoneOnDevice() const
    {
        return t("Undone on this device: the stock is back to what the server holds.",
                 "Annulé sur cet appareil : le stock est revenu à celui du serveur.");
    }
    // What a retry did, and what became of it.
    QString retrySent() const { return t("Sent to the server.", "Envoyé au serveur."); }
    // The reason is appended as it is, so it must already be a finished sentence in the current
    // language. The space at the end of the prefix is what separates the two.
    QString retryNotSent(const QString &why) const { return t("Not sent: ", "Non envoyé : ") + why; }
    QString retrySuperseded() const
    {
        // Tells the user that the older change is gone for good and was not sent, which sets it
        // apart from retryFailed(), where trying again is still worthwhile.
        return t("A newer change of this item is already waiting to be sent, so this older one was dropped.",
                 "Une modification plus récente de cet élément attend déjà d'être envoyée ; celle-ci, plus "
                 "ancienne, a été abandonnée.");
    }
    QString retryFailed() const
    {
        return t("This item could not be put back in the queue. Try again.",
                 "Impossible de remettre cet élément dans la file d'envoi. Réessayez.");
    }

    // Store settings.
    QString storeSettings() const { return t("Store settings", "Paramètres de la boutique"); }
    QString noActiveStore() const { return t("No active store", "Aucune boutique active"); }
    QString selectOrCreate() const
    {
        return t("Select or create a store to continue.", "Sélectionnez ou créez une boutique pour continuer.");
    }
    QString switchStore() const { return t("Switch active store", "Changer de boutique active"); }
    QString addStore() const { return t("Add another store", "Ajouter une autre boutique"); }
    QString inviteCode() const { return t("Invite Code", "Code d'invitation"); }
    QString inviteCopied() const { return t("Invite code copied", "Code d'invitation copié"); }
    QString category() const { return t("Category", "Catégorie"); }
    QString city() const { return t("City", "Ville"); }
    QString access() const { return t("Access", "Accès"); }
    QString address() const { return t("Address", "Adresse"); }
    QString addressHint() const
    {
        return t("e.g. Commercial Avenue, opposite Ecobank", "ex. Commercial Avenue, face à Ecobank");
    }
    QString addressSaved() const { return t("Address saved", "Adresse enregistrée"); }
    QString unsavedAddress() const { return t("Address not saved", "Adresse non enregistrée"); }
    QString unsavedAddressText() const
    {
        // The question that keepEditing() and discardAddress() answer: the first keeps the typed
        // address on screen, the second leaves without it.
        return t("The address you typed has not been saved. Leave without it?",
                 "L'adresse saisie n'a pas été enregistrée. Quitter sans l'enregistrer ?");
    }
    QString keepEditing() const { return t("Keep editing", "Continuer la saisie"); }
    QString discardAddress() const { return t("Discard", "Abandonner"); }
    QString businessType() const { return t("Business type", "Type d'activité"); }
    QString whatSells() const { return t("What does this business sell?", "Que vend cette activité ?"); }
    QString businessTypeUpdated() const { return t("Business type updated", "Type d'activité mis à jour"); }
    QString businessTypeLabel(const QString &code) const
    {
        if (code == QLatin1String("service"))
            return t("Services only", "Services uniquement");
        if (code == QLatin1String("hybrid"))
            return t("Products and services", "Produits et services");
        // Any code other than "service" and "hybrid" ends here, an empty one included, so a store
        // with no type set is described as selling products only. A new business type needs its
        // own branch, or it will silently get this label.
        return t("Products only", "Produits uniquement");
    }
    QString categoryLabel(const QString &stored) const
    {
        // The labels for store categories are kept in CommonStrings. A temporary table is made
        // from this one's localizations, so the label comes out in the same language as the texts
        // around it.
        return CommonStrings(localizations()).storeCategoryLabel(stored);
    }
    QString accessLabel(const QString &stored) const
    {
        // The lower-case copy serves the comparisons alone, so "ReadOnly" and "READONLY" both
        // become "Read-only".
        const QString s = stored.toLower();
        if (s == QLatin1String("active"))
            return t("Active", "Actif");
        if (s == QLatin1String("readonly"))
            return t("Read-only", "Lecture seule");
        if (s == QLatin1String("primary"))
            return t("Primary", "Principal");
        // An unknown level is returned as stored, with its own capitals, not in the lower-case
        // form used for matching.
        return stored;
    }
    QString tax() const { return t("Tax / VAT", "Taxe / TVA"); }
    QString taxNotConfigured() const
    {
        return t("Not configured, tap to add a tax line to receipts.",
                 "Non configuré, appuyez pour ajouter une ligne de taxe aux reçus.");
    }
    QString taxSettings() const { return t("Tax / VAT settings", "Paramètres de taxe / TVA"); }
    QString taxExplanation() const
    {
        // Inclusive means that the tax line explains a part of the total and adds nothing to it: a
        // total of 1000 stays 1000 whatever the rate. Receipt code that added the tax on top would
        // contradict this sentence.
        return t("Tax is shown on receipts as inclusive (already part of the total). Stored on this device.",
                 "La taxe est affichée sur les reçus comme incluse (déjà comprise dans le total). Stockée sur cet "
                 "appareil.");
    }
    QString label() const { return t("Label", "Libellé"); }
    QString labelHint() const { return t("VAT", "TVA"); }
    QString rate() const { return t("Rate", "Taux"); }
    QString remove() const { return t("Remove", "Supprimer"); }
    QString save() const { return t("Save", "Enregistrer"); }
    // The limits are written into the text, so a change to the accepted range has to be made here
    // in both languages as well as in the check itself.
    QString rateError() const { return t("Enter a rate between 0 and 100.", "Entrez un taux entre 0 et 100."); }
    QString labelError() const
    {
        // Covers a rate entered without a label. The wording ties the requirement to the rate, so
        // leaving both blank is not what this message describes.
        return t("Label is required when a rate is set.", "Le libellé est requis lorsqu'un taux est défini.");
    }
    QString receiptPhone() const { return t("Show phone on receipts", "Afficher le téléphone sur les reçus"); }
    QString receiptPhoneSubtitle() const
    {
        return t("Print your phone number on shared receipts",
                 "Imprimer votre numéro de téléphone sur les reçus partagés");
    }
};
