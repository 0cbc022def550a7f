/*
 * Supplies labels and messages in the language of a widget's surroundings. `at` reads the language
 * once and returns a small value object; the getters then choose between the two wordings, plain
 * texts directly and counted ones by the number. Nothing else is kept, so an object made before a
 * language change goes on answering in the old language.
 */
#pragma once

#include "features/categories/domain/category_template.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>

// The fixed texts of the category screens and widgets, in English or French. The texts of a
// template itself (names, labels, hints) are its own and chosen by `pick`.
class CategoryTexts {
public:
    explicit CategoryTexts(bool french) : m_fr(french) {}
    // The language of the place `context` stands in (English without localisations).
    static bool frenchAt(const QObject *context)
    {
        const AppLocalizations *l = AppLocalizations::of(context);
        return l && l->isFrench();
    }
    static CategoryTexts at(const QObject *context) { return CategoryTexts(frenchAt(context)); }

    bool isFrench() const { return m_fr; }
    // The literals hold accented letters as UTF-8 bytes, so they are decoded as such on the way
    // into QString.
    QString t(const char *en, const char *fr) const { return QString::fromUtf8(m_fr ? fr : en); }
    // A counted text through the languages' plural rule.
    QString counted(qint64 n, const char *enOne, const char *enOther, const char *frOne, const char *frOther) const
    {
        // The rule follows m_fr, not the widget's present localisations, so the number form and
        // the other texts of this object stay in one language.
        return (m_fr ? AppLocalizations::french() : AppLocalizations::english())
            .plural(n, enOne, enOther, frOne, frOther);
    }
    // A template's own text: the French one when French is shown and it has one.
    static QString pick(bool french, const QString &en, const std::optional<QString> &fr)
    {
        // An empty French text counts as absent. The optional is tested before it is read, so the
        // order of the conditions matters.
        return french && fr && !fr->isEmpty() ? *fr : en;
    }

    QString groupTitle(CategoryFieldGroup g) const
    {
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // out a new group; the empty return below catches values outside the list.
        switch (g) {
        case CategoryFieldGroup::Identity:
            return t("Identification", "Identification");
        case CategoryFieldGroup::Details:
            return t("Details", "Détails");
        case CategoryFieldGroup::Physical:
            return t("Physical condition", "État physique");
        case CategoryFieldGroup::Functional:
            return t("Functional checks", "Tests fonctionnels");
        case CategoryFieldGroup::Provenance:
            return t("Provenance & warranty", "Provenance et garantie");
        case CategoryFieldGroup::Media:
            return t("Photos & notes", "Photos et notes");
        }
        return {};
    }
    QString typeLabel(CategoryFieldType type) const
    {
        using T = CategoryFieldType;
        // Same arrangement as groupTitle: a new field type needs its case here or shows an empty
        // label.
        switch (type) {
        case T::Text:
            return t("Short text", "Texte court");
        case T::LongText:
            return t("Long text", "Texte long");
        case T::Number:
            return t("Number", "Nombre");
        case T::Money:
            return t("Amount", "Montant");
        case T::Percent:
            return t("Percentage", "Pourcentage");
        case T::Select:
            return t("Pick one", "Choix unique");
        case T::MultiSelect:
            return t("Pick several", "Choix multiples");
        case T::Toggle:
            return t("Yes / no", "Oui / non");
        case T::Date:
            return t("Date", "Date");
        case T::Identifier:
            return t("Serial / IMEI", "Série / IMEI");
        case T::Photos:
            return t("Photo set", "Jeu de photos");
        }
        return {};
    }
    // The placeholder lets each language put the name where it belongs: "Phones details" but
    // "Détails Phones".
    QString detailsTitle(const QString &name) const { return t("%1 details", "Détails %1").arg(name); }
    QString fieldCount(int n) const { return counted(n, "%n field", "%n fields", "%n champ", "%n champs"); }
    // Needs no plural rule, because "mo" and "mois" serve one month and several alike: 12 gives
    // "12 mo warranty" or "Garantie 12 mois".
    QString warrantyChip(int months) const { return t("%1 mo warranty", "Garantie %1 mois").arg(months); }
    // The default warranty's length.
    QString warrantyMonths(int months) const { return counted(months, "%n month", "%n months", "%n mois", "%n mois"); }
    // Added to the name of a copied category.
    QString copySuffix() const { return t("(copy)", "(copie)"); }
    QString perUnit() const { return t("Per unit", "À l'unité"); }
    QString swap() const { return t("Swap", "Échange"); }
    QString save() const { return t("Save", "Enregistrer"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    // Whole sentences are counted, since the verb changes with the number as well as the noun.
    QString usage(int n) const
    {
        return counted(n, "%n product already uses it", "%n products already use it", "%n produit l'utilise déjà",
                       "%n produits l'utilisent déjà");
    }
    QString imeiNotNumeric() const { return t("An IMEI is digits only.", "Un IMEI ne contient que des chiffres."); }
    QString imeiWrongLength() const { return t("An IMEI is 15 digits.", "Un IMEI comporte 15 chiffres."); }
    QString imeiBadCheck() const
    {
        return t("That IMEI fails its check digit, so a digit is wrong.",
                 "Cet IMEI échoue au chiffre de contrôle : un chiffre est erroné.");
    }
    QString required() const { return t("Required", "Obligatoire"); }

private:
    bool m_fr;
};
