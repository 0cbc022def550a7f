/*
 * Defines the five built-in category templates with their English and French texts, and hands them
 * out as a list or one at a time by id. Each make function starts from base, which fills in the
 * properties of the template itself, and then lists the fields through FieldBuilder, whose chained
 * calls add the optional parts of a field. The set is built once, at first use, and is kept until
 * the program ends, which is why a lookup can return a plain pointer into it.
 */
#include "features/categories/domain/builtin_categories.h"

namespace {

using namespace Qt::StringLiterals;
using T = CategoryFieldType;
using G = CategoryFieldGroup;

// Severity is left at 0 where there is nothing to judge, such as a storage size or a colour of
// accessory. In the condition lists it rises with the damage: a perfect screen is 0, a scratched
// one 1, a cracked corner 2 and a spider crack 3.
CategoryFieldOption opt(const QString &value, const QString &en, const QString &fr, int severity = 0)
{
    return CategoryFieldOption{value, en, fr, severity};
}

// A small builder so the tables below read like the catalogue they describe.
struct FieldBuilder {
    // The field under construction. What the chain does not set keeps the default of
    // CategoryField.
    CategoryField f;

    // Takes the parts that all fields in the tables have; the rest is optional and goes through
    // the calls below.
    FieldBuilder(const QString &key, const QString &en, const QString &fr, T type, G group, const QString &icon)
    {
        f.key = key;
        f.labelEn = en;
        f.labelFr = fr;
        f.type = type;
        f.group = group;
        f.iconKey = icon;
    }
    // Like the other setters it returns the builder itself, so calls can be chained on a
    // temporary. That temporary lives until the end of the whole expression, long enough for the
    // finished field to be copied out.
    FieldBuilder &required()
    {
        f.isRequired = true;
        return *this;
    }
    // The starting value is text whatever the type of the field: "100" for a percentage, "false"
    // for a toggle, "new" for a choice. For a choice it has to be the value of one of the options,
    // not its label.
    FieldBuilder &seed(const QString &value)
    {
        f.defaultValue = value;
        return *this;
    }
    // Takes both languages together, so that a text cannot be given in one and forgotten in the
    // other.
    FieldBuilder &hint(const QString &en, const QString &fr)
    {
        f.hintEn = en;
        f.hintFr = fr;
        return *this;
    }
    // Kept apart from the hint; a field may have both, as the IMEI does.
    FieldBuilder &help(const QString &en, const QString &fr)
    {
        f.helpEn = en;
        f.helpFr = fr;
        return *this;
    }
    // The unit differs by language: storage on a computer reads "GB" in English and "Go" in
    // French.
    FieldBuilder &unit(const QString &en, const QString &fr)
    {
        f.suffix = en;
        f.suffixFr = fr;
        return *this;
    }
    // Stores the two numbers as given; what they limit depends on the field. A phone's warranty
    // runs from 0 to 60 months, while the IMEI has 15 and 15, which goes with its hint of 15
    // digits. Fields without this call keep the defaults of CategoryField.
    FieldBuilder &bounds(int min, int max)
    {
        f.minValue = min;
        f.maxValue = max;
        return *this;
    }
    // Replaces the whole list, so a second call would drop the first one's options. The list is
    // taken by value and moved, which spares a second copy.
    FieldBuilder &options(QList<CategoryFieldOption> list)
    {
        f.options = std::move(list);
        return *this;
    }
    // Deliberately not explicit: it lets a chain stand directly as an element of a template's
    // field list. It hands out a copy, so the field does not depend on the builder.
    operator CategoryField() const { return f; }
};

// The arguments go by position, and the two flags stand side by side: swapping them still
// compiles. In the phones call the tail "12, true, true, 0" means 12 months of warranty, units
// tracked, eligible for swaps, sort order 0.
CategoryTemplate base(const char *id, const QString &nameEn, const QString &nameFr, const QString &taglineEn,
                      const QString &taglineFr, const QString &icon, quint32 color, int warranty, bool tracksUnits,
                      bool swapEligible, int sortOrder)
{
    CategoryTemplate t;
    // Read as Latin-1, so an id has to stay within those characters.
    t.id = QString::fromLatin1(id);
    t.nameEn = nameEn;
    t.nameFr = nameFr;
    t.taglineEn = taglineEn;
    t.taglineFr = taglineFr;
    t.iconKey = icon;
    t.colorValue = color;
    // This mark makes CategoryTemplateRepository::save refuse the template; a store changes a
    // built-in by working on a clone, which is a template of its own.
    t.isBuiltIn = true;
    t.defaultWarrantyMonths = warranty;
    t.tracksUnits = tracksUnits;
    t.swapEligible = swapEligible;
    t.sortOrder = sortOrder;
    return t;
}

// The most detailed template, and the one built-in that is eligible for swaps. Its required fields
// are the IMEI, the screen, the back, the frame and the photos; the other condition fields may be
// left open.
CategoryTemplate makePhones()
{
    CategoryTemplate t = base(BuiltInCategoryIds::phones, u"Phones & Electronics"_s, u"Téléphones et électronique"_s,
                              u"IMEI, condition checklist, warranty"_s, u"IMEI, état détaillé, garantie"_s, u"phone"_s,
                              0xff3b82f6u, 12, true, true, 0);
    // The fields stand group by group: identity, physical, functional, provenance, media. Severity
    // reaches its highest value, 4, for an activation lock that is still on, above any physical
    // damage at 3. An unknown state has a weight of its own: 2 for an activation lock not checked,
    // 1 for an unknown network lock. A fingerprint reader that was never fitted counts 0, unlike
    // one that does not work (3). The warranty's starting value "12" repeats the 12 months passed
    // to base, so a change to one calls for the same change to the other.
    t.fields = {
        FieldBuilder(u"imei"_s, u"IMEI"_s, u"IMEI"_s, T::Identifier, G::Identity, u"barcode"_s)
            .required()
            .bounds(15, 15)
            .hint(u"Scan or type 15 digits"_s, u"Scannez ou saisissez 15 chiffres"_s)
            .help(u"Checked against the Kivo network and the stolen-device list."_s,
                  u"Vérifié sur le réseau Kivo et la liste des appareils volés."_s),
        FieldBuilder(u"model"_s, u"Model"_s, u"Modèle"_s, T::Text, G::Identity, u"phone"_s)
            .hint(u"iPhone 13, Tecno Spark 10"_s, u"iPhone 13, Tecno Spark 10"_s),
        FieldBuilder(u"storage"_s, u"Storage"_s, u"Stockage"_s, T::Select, G::Identity, u"memory"_s)
            .options({opt(u"32"_s, u"32 GB"_s, u"32 Go"_s), opt(u"64"_s, u"64 GB"_s, u"64 Go"_s),
                      opt(u"128"_s, u"128 GB"_s, u"128 Go"_s), opt(u"256"_s, u"256 GB"_s, u"256 Go"_s),
                      opt(u"512"_s, u"512 GB"_s, u"512 Go"_s), opt(u"1024"_s, u"1 TB"_s, u"1 To"_s),
                      opt(u"2048"_s, u"2 TB"_s, u"2 To"_s)}),
        FieldBuilder(u"color"_s, u"Colour"_s, u"Couleur"_s, T::Text, G::Identity, u"palette"_s)
            .hint(u"Blue, Midnight, Starlight"_s, u"Bleu, Minuit, Lumière stellaire"_s),
        FieldBuilder(u"cond_screen"_s, u"Screen"_s, u"Écran"_s, T::Select, G::Physical, u"screen"_s)
            .required()
            .options({opt(u"perfect"_s, u"Perfect"_s, u"Parfait"_s, 0),
                      opt(u"scratched"_s, u"Scratched"_s, u"Rayé"_s, 1),
                      opt(u"cracked_corner"_s, u"Cracked, corner"_s, u"Fissuré, coin"_s, 2),
                      opt(u"cracked_spider"_s, u"Cracked, spider"_s, u"Fissuré, toile"_s, 3),
                      opt(u"cracked_full"_s, u"Cracked, full"_s, u"Fissuré, complet"_s, 3)}),
        FieldBuilder(u"cond_back"_s, u"Back"_s, u"Face arrière"_s, T::Select, G::Physical, u"phone"_s)
            .required()
            .options({opt(u"perfect"_s, u"Perfect"_s, u"Parfait"_s, 0),
                      opt(u"scratched"_s, u"Scratched"_s, u"Rayé"_s, 1),
                      opt(u"cracked"_s, u"Cracked"_s, u"Fissurée"_s, 2),
                      opt(u"replaced"_s, u"Replaced"_s, u"Remplacée"_s, 2)}),
        FieldBuilder(u"cond_frame"_s, u"Frame & body"_s, u"Châssis et coque"_s, T::Select, G::Physical, u"ruler"_s)
            .required()
            .options({opt(u"perfect"_s, u"Perfect"_s, u"Parfait"_s, 0),
                      opt(u"minor_dents"_s, u"Minor dents"_s, u"Petites bosses"_s, 1),
                      opt(u"heavy_dents"_s, u"Heavy dents"_s, u"Grosses bosses"_s, 2),
                      opt(u"bent"_s, u"Bent"_s, u"Tordu"_s, 3)}),
        FieldBuilder(u"cond_camera"_s, u"Camera lens"_s, u"Objectif photo"_s, T::Select, G::Physical, u"camera"_s)
            .options({opt(u"perfect"_s, u"Perfect"_s, u"Parfait"_s, 0),
                      opt(u"scratched"_s, u"Scratched"_s, u"Rayé"_s, 1),
                      opt(u"cracked"_s, u"Cracked"_s, u"Fissuré"_s, 2)}),
        FieldBuilder(u"cond_buttons"_s, u"Buttons"_s, u"Boutons"_s, T::Select, G::Physical, u"power"_s)
            .options({opt(u"all_working"_s, u"All working"_s, u"Tous fonctionnels"_s, 0),
                      opt(u"some_faulty"_s, u"Some faulty"_s, u"Certains défectueux"_s, 2)}),
        FieldBuilder(u"cond_port"_s, u"Charging port"_s, u"Port de charge"_s, T::Select, G::Physical, u"power"_s)
            .options({opt(u"working"_s, u"Working"_s, u"Fonctionnel"_s, 0),
                      opt(u"loose"_s, u"Loose"_s, u"Instable"_s, 1),
                      opt(u"faulty"_s, u"Faulty"_s, u"Défectueux"_s, 3)}),
        FieldBuilder(u"battery_health"_s, u"Battery health"_s, u"Santé de la batterie"_s, T::Percent, G::Functional,
                     u"battery"_s)
            .seed(u"100"_s)
            .unit(u"%"_s, u"%"_s)
            .bounds(0, 100),
        FieldBuilder(u"biometrics"_s, u"Face ID / fingerprint"_s, u"Face ID / empreinte"_s, T::Select, G::Functional,
                     u"fingerprint"_s)
            .options({opt(u"working"_s, u"Working"_s, u"Fonctionne"_s, 0),
                      opt(u"not_working"_s, u"Not working"_s, u"Ne fonctionne pas"_s, 3),
                      opt(u"not_fitted"_s, u"Not fitted"_s, u"Non équipé"_s, 0)}),
        FieldBuilder(u"network_lock"_s, u"Network lock"_s, u"Verrouillage réseau"_s, T::Select, G::Functional,
                     u"lock"_s)
            .options({opt(u"unlocked"_s, u"Unlocked"_s, u"Déverrouillé"_s, 0),
                      opt(u"carrier_locked"_s, u"Carrier locked"_s, u"Verrouillé opérateur"_s, 2),
                      opt(u"unknown"_s, u"Unknown"_s, u"Inconnu"_s, 1)}),
        FieldBuilder(u"activation_lock"_s, u"iCloud / Google (FRP) lock"_s, u"Verrouillage iCloud / Google (FRP)"_s,
                     T::Select, G::Functional, u"lock"_s)
            .options({opt(u"clean"_s, u"Clean, signed out"_s, u"Propre, déconnecté"_s, 0),
                      opt(u"locked"_s, u"Locked, do not accept"_s, u"Verrouillé, ne pas accepter"_s, 4),
                      opt(u"not_checked"_s, u"Not checked"_s, u"Non vérifié"_s, 2)}),
        FieldBuilder(u"water_damage"_s, u"Water damage indicator tripped"_s, u"Témoin de dégât des eaux déclenché"_s,
                     T::Toggle, G::Functional, u"water"_s)
            .seed(u"false"_s),
        FieldBuilder(u"accessories"_s, u"Box & accessories included"_s, u"Boîte et accessoires inclus"_s,
                     T::MultiSelect, G::Provenance, u"box"_s)
            .options({opt(u"box"_s, u"Original box"_s, u"Boîte d'origine"_s),
                      opt(u"charger"_s, u"Charger"_s, u"Chargeur"_s), opt(u"cable"_s, u"Cable"_s, u"Câble"_s),
                      opt(u"earphones"_s, u"Earphones"_s, u"Écouteurs"_s), opt(u"case"_s, u"Case"_s, u"Coque"_s)}),
        FieldBuilder(u"source"_s, u"Purchase source"_s, u"Provenance"_s, T::Select, G::Provenance, u"tag"_s)
            .seed(u"new"_s)
            .options({opt(u"new"_s, u"New"_s, u"Neuf"_s), opt(u"traded_in"_s, u"Traded in"_s, u"Repris"_s),
                      opt(u"refurbished"_s, u"Refurbished"_s, u"Reconditionné"_s)}),
        FieldBuilder(u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, T::Number, G::Provenance, u"shield"_s)
            .seed(u"12"_s)
            .unit(u"months"_s, u"mois"_s)
            .bounds(0, 60)
            .help(u"Pre-filled from the category default. Change it per device."_s,
                  u"Pré-rempli depuis la catégorie. Modifiable par appareil."_s),
        FieldBuilder(u"repair_history"_s, u"Known repair history"_s, u"Historique de réparation connu"_s, T::LongText,
                     G::Provenance, u"repair"_s)
            .hint(u"Screen replaced Jan 2026, battery swapped…"_s,
                  u"Écran remplacé en janv. 2026, batterie changée…"_s),
        FieldBuilder(u"photos"_s, u"Device photos"_s, u"Photos de l'appareil"_s, T::Photos, G::Media, u"camera"_s)
            .required()
            .help(u"Front, back and screen-on are required. Add damage close-ups."_s,
                  u"Face, dos et écran allumé requis. Ajoutez les dégâts."_s)
            .options({opt(u"front"_s, u"Front"_s, u"Face"_s), opt(u"back"_s, u"Back"_s, u"Dos"_s),
                      opt(u"screen_on"_s, u"Screen on"_s, u"Écran allumé"_s),
                      opt(u"damage"_s, u"Damage close-up"_s, u"Gros plan dégâts"_s)}),
        FieldBuilder(u"condition_note"_s, u"Condition note"_s, u"Note sur l'état"_s, T::LongText, G::Media, u"note"_s)
            .hint(u"Anything the tags above don't cover"_s, u"Ce que les étiquettes ne couvrent pas"_s),
    };
    return t;
}

// Accessories are not tracked unit by unit, and no field is required. The default warranty is 0
// months, given both to base and as the starting value of the warranty field.
CategoryTemplate makeAccessories()
{
    CategoryTemplate t = base(BuiltInCategoryIds::accessories, u"Phone accessories"_s, u"Accessoires téléphone"_s,
                              u"Chargers, cases, earphones"_s, u"Chargeurs, coques, écouteurs"_s, u"headphones"_s,
                              0xff8b5cf6u, 0, false, false, 1);
    // Charger, cable, case and earphones use the same values as the list of included accessories
    // of a phone, but the two lists are separate: a change here does not reach the other. The
    // warranty stops at 24 months instead of 60.
    t.fields = {
        FieldBuilder(u"accessory_type"_s, u"Type"_s, u"Type"_s, T::Select, G::Identity, u"headphones"_s)
            .options({opt(u"charger"_s, u"Charger"_s, u"Chargeur"_s), opt(u"cable"_s, u"Cable"_s, u"Câble"_s),
                      opt(u"case"_s, u"Case"_s, u"Coque"_s), opt(u"earphones"_s, u"Earphones"_s, u"Écouteurs"_s),
                      opt(u"screen_protector"_s, u"Screen protector"_s, u"Protection d'écran"_s),
                      opt(u"power_bank"_s, u"Power bank"_s, u"Batterie externe"_s)}),
        FieldBuilder(u"compatibility"_s, u"Works with"_s, u"Compatible avec"_s, T::Text, G::Details, u"phone"_s)
            .hint(u"iPhone, USB-C, universal"_s, u"iPhone, USB-C, universel"_s),
        FieldBuilder(u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, T::Number, G::Details, u"shield"_s)
            .seed(u"0"_s)
            .unit(u"months"_s, u"mois"_s)
            .bounds(0, 24),
    };
    return t;
}

// Computers are tracked unit by unit like phones but are not eligible for swaps. The serial number
// is neither required nor bounded, in contrast to the IMEI of a phone.
CategoryTemplate makeComputers()
{
    CategoryTemplate t = base(BuiltInCategoryIds::computers, u"Laptops & computers"_s, u"Ordinateurs portables"_s,
                              u"Serial number, specs, warranty"_s, u"Numéro de série, specs, garantie"_s, u"laptop"_s,
                              0xff0f3460u, 12, true, false, 2);
    // The key "storage" also exists for phones, but there it is a choice among fixed sizes and
    // here a number with a unit, so code that reads it must look at the field's type. One overall
    // condition replaces the separate checks of a phone: new and like new both count 0, used 1,
    // for parts 3.
    t.fields = {
        FieldBuilder(u"serial"_s, u"Serial number"_s, u"Numéro de série"_s, T::Identifier, G::Identity, u"barcode"_s),
        FieldBuilder(u"model"_s, u"Model"_s, u"Modèle"_s, T::Text, G::Identity, u"laptop"_s)
            .hint(u"MacBook Air M2, HP EliteBook"_s, u"MacBook Air M2, HP EliteBook"_s),
        FieldBuilder(u"ram"_s, u"RAM"_s, u"RAM"_s, T::Number, G::Identity, u"memory"_s).unit(u"GB"_s, u"Go"_s),
        FieldBuilder(u"storage"_s, u"Storage"_s, u"Stockage"_s, T::Number, G::Identity, u"memory"_s)
            .unit(u"GB"_s, u"Go"_s),
        FieldBuilder(u"cond_overall"_s, u"Overall condition"_s, u"État général"_s, T::Select, G::Physical, u"laptop"_s)
            .options({opt(u"new"_s, u"New"_s, u"Neuf"_s, 0), opt(u"like_new"_s, u"Like new"_s, u"Comme neuf"_s, 0),
                      opt(u"used"_s, u"Used"_s, u"Utilisé"_s, 1),
                      opt(u"for_parts"_s, u"For parts"_s, u"Pour pièces"_s, 3)}),
        FieldBuilder(u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, T::Number, G::Details, u"shield"_s)
            .seed(u"12"_s)
            .unit(u"months"_s, u"mois"_s)
            .bounds(0, 60),
    };
    return t;
}

// No warranty field goes with the default of 0 months, and units are not tracked.
CategoryTemplate makeGroceries()
{
    CategoryTemplate t =
        base(BuiltInCategoryIds::groceries, u"Groceries & food"_s, u"Alimentation"_s, u"Expiry date and batch"_s,
             u"Date de péremption et lot"_s, u"grocery"_s, 0xff10b981u, 0, false, false, 3);
    // Both fields are optional and have no starting value. The batch number is text, not a number,
    // so letters and leading zeros can be kept.
    t.fields = {
        FieldBuilder(u"brand"_s, u"Brand"_s, u"Marque"_s, T::Text, G::Identity, u"tag"_s),
        FieldBuilder(u"batch"_s, u"Batch number"_s, u"Numéro de lot"_s, T::Text, G::Details, u"barcode"_s),
    };
    return t;
}

// Built like the groceries: no warranty, no tracked units, no required field.
CategoryTemplate makeFashion()
{
    CategoryTemplate t =
        base(BuiltInCategoryIds::fashion, u"Clothing & shoes"_s, u"Vêtements et chaussures"_s,
             u"Size, colour, material"_s, u"Taille, couleur, matière"_s, u"fashion"_s, 0xffe94560u, 0, false, false, 4);
    // The size is free text because letter sizes such as "M" and numbers such as "42" share one
    // field. The key "color" is the one phones use, here without a hint.
    t.fields = {
        FieldBuilder(u"size"_s, u"Size"_s, u"Taille"_s, T::Text, G::Identity, u"ruler"_s)
            .hint(u"S, M, L, 42"_s, u"S, M, L, 42"_s),
        FieldBuilder(u"color"_s, u"Colour"_s, u"Couleur"_s, T::Text, G::Identity, u"palette"_s),
        FieldBuilder(u"material"_s, u"Material"_s, u"Matière"_s, T::Text, G::Details, u"fashion"_s),
    };
    return t;
}

// The one place that decides which built-ins exist: a new make function has no effect until it is
// added to this list. The order here matches the sort orders 0 to 4 given to base, and it is the
// order in which callers get the templates.
const QList<CategoryTemplate> &shared()
{
    // A static inside the function is built at the first call, and C++ guarantees that this
    // happens once even when threads arrive together. Being const, it does not change afterwards.
    static const QList<CategoryTemplate> list{makePhones(), makeAccessories(), makeComputers(), makeGroceries(),
                                              makeFashion()};
    return list;
}

} // namespace

// Returns a copy that shares its data until it is changed. CategoryTemplateRepository::all appends
// a store's own templates to such a copy, and the shared list stays as it was.
QList<CategoryTemplate> builtInCategories()
{
    return shared();
}

// The pointer stays valid until the static list is destroyed at program exit, and the caller must
// not delete it. Null means that no built-in has this id, which is how the repository tells a
// built-in from a store's own template.
const CategoryTemplate *builtInCategoryById(const QString &id)
{
    // An empty id names no category, so it is answered before the list is built or searched.
    if (id.isEmpty())
        return nullptr;
    // Walks the static list by reference: the address returned has to belong to an element that
    // outlives this call, which a local copy of a template would not.
    for (const CategoryTemplate &t : shared()) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}
