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
    QString checkout() const { return t("Checkout", "Encaisser"); }
    QString itemsInCart(qint64 n) const
    {
        return plural(n, "%n item in the cart", "%n items in the cart", "%n article dans le panier",
                      "%n articles dans le panier");
    }
    QString deleteProduct() const { return t("Delete product?", "Supprimer le produit ?"); }
};

} // namespace

class TestLocalizations : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppLocalizations::removeScope(QCoreApplication::instance()); }

    void lookupByLanguageCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << "en" << false;
        QTest::newRow("en_US") << "en_US" << false;
        QTest::newRow("fr") << "fr" << true;
        QTest::newRow("fr_CA") << "fr_CA" << true;
        QTest::newRow("fr-FR") << "fr-FR" << true;
    }
    void lookupByLanguageCode()
    {
        QFETCH(QString, name);
        QFETCH(bool, french);
        const AppLocalizations &byName = lookupAppLocalizations(name);
        QCOMPARE(byName.isFrench(), french);
        QCOMPARE(byName.localeName(), french ? QStringLiteral("fr") : QStringLiteral("en"));
        QCOMPARE(bool(dynamic_cast<const AppLocalizationsFr *>(&byName)), french);
        QCOMPARE(bool(dynamic_cast<const AppLocalizationsEn *>(&byName)), !french);
        const AppLocalizations &byLocale = lookupAppLocalizations(QLocale(name));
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
        QTest::newRow("FR upper case") << "FR";
    }
    void unsupportedLanguagesFailNamingTheLocale()
    {
        QFETCH(QString, name);
        try {
            lookupAppLocalizations(name);
            QFAIL("an unsupported locale must fail");
        } catch (const UnsupportedLocaleError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1Char('"') + name + QLatin1Char('"')), e.what());
        }
    }

    void delegate()
    {
        QVERIFY(!AppLocalizationsDelegate::isSupported(QLocale(QLocale::German, QLocale::Germany)));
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
        QTest::newRow("0") << 0LL << "0 items in the cart"
                           << "0 article dans le panier";
        QTest::newRow("1") << 1LL << "1 item in the cart"
                           << "1 article dans le panier";
        QTest::newRow("2") << 2LL << "2 items in the cart"
                           << "2 articles dans le panier";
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

    void commonTexts()
    {
        QCOMPARE(CommonStrings(AppLocalizations::english()).unknownProduct(), QStringLiteral("Unknown Product"));
        QCOMPARE(CommonStrings(AppLocalizations::french()).unknownProduct(), QStringLiteral("Unknown Product"));
    }

    void localeForFormatting()
    {
        QCOMPARE(AppLocalizations::french().locale().language(), QLocale::French);
        QCOMPARE(AppLocalizations::english().locale().language(), QLocale::English);
    }

    void ofFindsTheNearestScope()
    {
        auto root = std::make_unique<QWidget>();
        auto *section = new QWidget(root.get());
        auto *field = new QWidget(section);
        auto orphan = std::make_unique<QObject>();

        QCOMPARE(AppLocalizations::of(field), nullptr);
        QCOMPARE(AppLocalizations::of(orphan.get()), nullptr);
        QCOMPARE(AppLocalizations::of(nullptr), nullptr);

        AppLocalizations::provide(QCoreApplication::instance(), AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(orphan.get()), &AppLocalizations::english());

        AppLocalizations::provide(root.get(), AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(root.get()), &AppLocalizations::french());
        QCOMPARE(AppLocalizations::of(orphan.get()), &AppLocalizations::english());

        AppLocalizations::provide(section, AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(root.get()), &AppLocalizations::french());

        AppLocalizations::removeScope(section);
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::french());

        // A scope can be replaced when the language changes.
        AppLocalizations::provide(root.get(), AppLocalizations::english());
        QCOMPARE(AppLocalizations::of(field), &AppLocalizations::english());
    }
};

KIVO_TEST_MAIN(TestLocalizations)
#include "tst_localizations.moc"
