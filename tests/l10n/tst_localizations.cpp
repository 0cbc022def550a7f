/*
 * Checks the English and French text tables and the way an object finds its language. Locale names
 * and QLocale values are resolved to one shared AppLocalizations object per language, small string
 * tables are built on that object, and their texts are compared with literal sentences for both
 * languages. Counted texts go through the plural rule, first in a sample table and then in the
 * tables of the features. The last test walks scopes attached to a widget tree and to the
 * application object. That application scope is the state shared between tests, so it is removed
 * after each one.
 */
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/employees/presentation/employees_strings.h"
#include "features/gamification/presentation/gamification_strings.h"
#include "features/sales/presentation/sales_strings.h"
#include "features/settings/presentation/settings_strings.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QObject>
#include <QWidget>
#include <memory>

namespace {

// A feature string table, written the way every feature writes its own.
class SampleStrings : public StringTable {
public:
    using StringTable::StringTable;
    // t() takes the English text first and the French second; the language the table was built
    // with picks one.
    QString checkout() const { return t("Checkout", "Encaisser"); }
    QString itemsInCart(qint64 n) const
    {
        // The order is English singular, English plural, French singular, French plural. The
        // chosen form has %n replaced by the count, so 3 gives "3 items in the cart" or "3
        // articles dans le panier". Swapping two arguments still compiles and shows up only as a
        // wrong text.
        return plural(n, "%n item in the cart", "%n items in the cart", "%n article dans le panier",
                      "%n articles dans le panier");
    }
    QString deleteProduct() const { return t("Delete product?", "Supprimer le produit ?"); }
};

} // namespace

class TestLocalizations : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even when a check failed
    // halfway. Without it, a scope set on the application would outlive its test and be found by
    // later lookups that expect none.
    void cleanup() { AppLocalizations::removeScope(QCoreApplication::instance()); }

    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // for each row.
    void lookupByLanguageCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << "en" << false;
        QTest::newRow("en_US") << "en_US" << false;
        QTest::newRow("fr") << "fr" << true;
        QTest::newRow("fr_CA") << "fr_CA" << true;
        // A hyphen must separate language and territory as well as an underscore does.
        QTest::newRow("fr-FR") << "fr-FR" << true;
    }
    void lookupByLanguageCode()
    {
        QFETCH(QString, name);
        QFETCH(bool, french);
        const AppLocalizations &byName = lookupAppLocalizations(name);
        QCOMPARE(byName.isFrench(), french);
        QCOMPARE(byName.localeName(), french ? QStringLiteral("fr") : QStringLiteral("en"));
        // The pointer form of dynamic_cast gives null for the wrong type, so each row proves which
        // concrete class came back and, with the next check, which did not.
        QCOMPARE(bool(dynamic_cast<const AppLocalizationsFr *>(&byName)), french);
        QCOMPARE(bool(dynamic_cast<const AppLocalizationsEn *>(&byName)), !french);
        const AppLocalizations &byLocale = lookupAppLocalizations(QLocale(name));
        // Addresses are compared, not contents: the lookup by name, the lookup by QLocale and the
        // delegate must all hand out the same object for a language.
        QCOMPARE(&byLocale, &byName);
        QVERIFY(AppLocalizationsDelegate::isSupported(QLocale(name)));
        QCOMPARE(&AppLocalizationsDelegate::load(QLocale(name)), &byName);
    }

    void unsupportedLanguagesFailNamingTheLocale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("de") << "de";
        QTest::newRow("es_ES") << "es_ES";
        QTest::newRow("empty") << "";
        // Names are matched with their case: "fr" is found, while "FR" must throw.
        QTest::newRow("FR upper case") << "FR";
    }
    void unsupportedLanguagesFailNamingTheLocale()
    {
        QFETCH(QString, name);
        try {
            lookupAppLocalizations(name);
            // Reached only if the lookup returned normally; QFAIL then records the failure and
            // leaves the function.
            QFAIL("an unsupported locale must fail");
        } catch (const UnsupportedLocaleError &e) {
            // The name is searched for with its quotes, so for "de" the message must hold the
            // quoted word, and a "de" inside some other word does not count. The message itself is
            // printed on failure.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1Char('"') + name + QLatin1Char('"')), e.what());
        }
    }

    void delegate()
    {
        QVERIFY(!AppLocalizationsDelegate::isSupported(QLocale(QLocale::German, QLocale::Germany)));
        // Belgium is in none of the lookup rows: support depends on the language, whatever the
        // territory.
        QVERIFY(AppLocalizationsDelegate::isSupported(QLocale(QLocale::French, QLocale::Belgium)));
        QVERIFY(!AppLocalizationsDelegate::shouldReload());
        QVERIFY_THROWS_EXCEPTION(UnsupportedLocaleError, lookupAppLocalizations(QLocale(QLocale::German)));
    }

    void textsFollowTheLanguage()
    {
        const SampleStrings en(AppLocalizations::english());
        const SampleStrings fr(AppLocalizations::french());
        QCOMPARE(en.checkout(), QStringLiteral("Checkout"));
        QCOMPARE(fr.checkout(), QStringLiteral("Encaisser"));
        QCOMPARE(en.itemsInCart(3), QStringLiteral("3 items in the cart"));
        QCOMPARE(fr.itemsInCart(3), QStringLiteral("3 articles dans le panier"));
        QCOMPARE(fr.deleteProduct(), QString::fromUtf8("Supprimer le produit ?"));
        QVERIFY(fr.isFrench());
        QVERIFY(!en.isFrench());
        QCOMPARE(fr.localizations().localeName(), QStringLiteral("fr"));
        // UTF-8 texts arrive intact.
        QCOMPARE(AppLocalizations::french().text("Receipt", "Reçu"),
                 QString(QStringLiteral("Re") + QChar(0xE7) + QStringLiteral("u")));
    }

    // Counted texts follow each language's plural rule: English singular for 1 only, French
    // for 0 and 1.
    void pluralForms_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        // The LL suffix matters: the column is qint64 and Qt Test requires the streamed type to
        // match, which a plain int would not.
        QTest::newRow("0") << 0LL << "0 items in the cart"
                           << "0 article dans le panier";
        QTest::newRow("1") << 1LL << "1 item in the cart"
                           << "1 article dans le panier";
        QTest::newRow("2") << 2LL << "2 items in the cart"
                           << "2 articles dans le panier";
        // The whole number decides, not its last digit: 1001 ends in 1 yet is plural in both
        // languages. The digits are also expected without a thousands separator.
        QTest::newRow("1001") << 1001LL << "1001 items in the cart"
                              << "1001 articles dans le panier";
    }
    void pluralForms()
    {
        QFETCH(qint64, count);
        QFETCH(QString, english);
        QFETCH(QString, french);
        QCOMPARE(SampleStrings(AppLocalizations::english()).itemsInCart(count), english);
        QCOMPARE(SampleStrings(AppLocalizations::french()).itemsInCart(count), french);
        QCOMPARE(AppLocalizations::english().isSingular(count), count == 1);
        QCOMPARE(AppLocalizations::french().isSingular(count), count < 2);
    }

    // The features' counted texts go through the plural rule: one and two in both languages.
    void countedTextsOfTheFeatures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("english"); // for 0, 1, 2
        QTest::addColumn<QStringList>("french");
        // The row's label only appears in the test output; the first value is the key that picks
        // the method to call in the test below.
        QTest::newRow("home's low stock") << "left" << QStringList{"0 left", "1 left", "2 left"}
                                          << QStringList{"0 restant", "1 restant", "2 restants"};
        QTest::newRow("sale screen, no unit")
            << "pieces" << QStringList{"0 pieces left", "1 piece left", "2 pieces left"}
            << QStringList{"0 pièce restante", "1 pièce restante", "2 pièces restantes"};
        // The English wording is the same for every count here, while French still changes from
        // "jour" to "jours" at 2.
        QTest::newRow("streak") << "streak" << QStringList{"0 day streak", "1 day streak", "2 day streak"}
                                << QStringList{"Série de 0 jour", "Série de 1 jour", "Série de 2 jours"};
        QTest::newRow("badges") << "badges"
                                << QStringList{"0 badges earned, keep going!", "1 badge earned, keep going!",
                                               "2 badges earned, keep going!"}
                                << QStringList{"0 badge gagné, continuez !", "1 badge gagné, continuez !",
                                               "2 badges gagnés, continuez !"};
        // The verb changes with the noun in English, "1 item is" against "2 items are", so whole
        // sentences are given as plural forms.
        QTest::newRow("waiting to sync") << "pending"
                                         << QStringList{"0 items are waiting to sync.", "1 item is waiting to sync.",
                                                        "2 items are waiting to sync."}
                                         << QStringList{"0 élément en attente de synchronisation.",
                                                        "1 élément en attente de synchronisation.",
                                                        "2 éléments en attente de synchronisation."};
        QTest::newRow("active stores") << "stores"
                                       << QStringList{"0 active stores", "1 active store", "2 active stores"}
                                       << QStringList{"0 boutique active", "1 boutique active", "2 boutiques actives"};
        QTest::newRow("ratings") << "ratings" << QStringList{"0 ratings", "1 rating", "2 ratings"}
                                 << QStringList{"0 note", "1 note", "2 notes"};
        QTest::newRow("member's units") << "units" << QStringList{"0 units", "1 unit", "2 units"}
                                        << QStringList{"0 unité", "1 unité", "2 unités"};
        QTest::newRow("last active") << "lastActive"
                                     << QStringList{"Last active: 0 days ago", "Last active: 1 day ago",
                                                    "Last active: 2 days ago"}
                                     << QStringList{"Dernière activité : il y a 0 jour",
                                                    "Dernière activité : il y a 1 jour",
                                                    "Dernière activité : il y a 2 jours"};
    }
    void countedTextsOfTheFeatures()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, english);
        QFETCH(QStringList, french);
        auto counted = [&text](const AppLocalizations &l, qint64 n) -> QString {
            if (text == QLatin1String("left"))
                return DashboardStrings(l).left(n);
            if (text == QLatin1String("pieces"))
                return SalesStrings(l).piecesLeft(n);
            if (text == QLatin1String("streak"))
                return GamificationStrings(l).streakDays(n);
            if (text == QLatin1String("badges"))
                return GamificationStrings(l).badgesEarned(n);
            if (text == QLatin1String("pending"))
                return SettingsStrings(l).pendingLine(n);
            if (text == QLatin1String("stores"))
                return SettingsStrings(l).activeStores(n);
            if (text == QLatin1String("ratings"))
                return SettingsStrings(l).ratings(n);
            if (text == QLatin1String("units"))
                return EmployeesStrings(l).units(n);
            if (text == QLatin1String("lastActive"))
                return AuthEntryStrings(l).lastActiveDaysAgo(n);
            // A key without a branch gives a null string, which matches no expected text, so a new
            // row fails until its method is added above.
            return {};
        };
        // n is both the count and the index into the expected lists, so each list needs three
        // entries. For "left", n = 1 compares with "1 left" and then "1 restant".
        for (qint64 n = 0; n < 3; ++n) {
            QCOMPARE(counted(AppLocalizations::english(), n), english.at(n));
            QCOMPARE(counted(AppLocalizations::french(), n), french.at(n));
        }
    }

    void commonTexts()
    {
        QCOMPARE(CommonStrings(AppLocalizations::english()).unknownProduct(), QStringLiteral("Unknown Product"));
        // French expects the same English words, so translating this text means changing this
        // check too.
        QCOMPARE(CommonStrings(AppLocalizations::french()).unknownProduct(), QStringLiteral("Unknown Product"));
    }

    void localeForFormatting()
    {
        // Only the language is checked; the territory of the formatting locale is left open.
        QCOMPARE(AppLocalizations::french().locale().language(), QLocale::French);
        QCOMPARE(AppLocalizations::english().locale().language(), QLocale::English);
    }

    void ofFindsTheNearestScope()
    {
        // The chain is field, section, root. The root is owned here and deletes the other two as
        // its children, so they are kept as plain pointers.
        auto root = std::make_unique<QWidget>();
        auto *section = new QWidget(root.get());
        auto *field = new QWidget(section);
        auto orphan = std::make_unique<QObject>();

        // Null is the answer when no scope is found, which holds only while the application has
        // none either.
        QCOMPARE(AppLocalizations::of(field), nullptr);
        QCOMPARE(AppLocalizations::of(orphan.get()), nullptr);
        QCOMPARE(AppLocalizations::of(nullptr), nullptr);

        // Neither the widgets nor the orphan have the application as a parent, yet both find its
        // scope: it is the fallback once the parent chain is exhausted.
        AppLocalizations::provide(QCoreApplication::instance(), AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(orphan.get()), &AppLocalizations::english());

        // A scope on the root now wins over the application's for the root and all below it, while
        // the orphan, outside the tree, keeps English.
        AppLocalizations::provide(root.get(), AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(root.get()), &AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(orphan.get()), &AppLocalizations::english());

        // The nearer scope hides the root's for the field, but lookups go upwards only, so the
        // root itself stays French.
        AppLocalizations::provide(section, AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(root.get()), &AppLocalizations::french());

        // Removing the scope uncovers the next one up, so the field reads French from the root
        // again.
        AppLocalizations::removeScope(section);
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::french());

        // A scope can be replaced when the language changes.
        AppLocalizations::provide(root.get(), AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
    }
};

// The moc output is included after this line because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
KIVO_TEST_MAIN(TestLocalizations)
#include "tst_localizations.moc"
