/*
 * Checks that category, badge and level keys resolve to the right glyph and icon, and that those
 * icons really draw from the icon font. The table tests carry the lookup functions themselves as
 * row data, so one test body serves four pairs of glyph and icon lookups. The lookup tests compare
 * code points, names and cache keys; the later ones rasterise icons and compare pixels with a
 * reference drawing. The last tests cover the fonts beneath: their families, and the Material
 * glyphs looked up by name.
 */
#include "core/widgets/kivo_icons.h"
#include "support/test_main.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <functional>

using GlyphLookup = std::function<KivoGlyph(const QString &)>;
using IconLookup = std::function<QIcon(const QString &)>;
// QTest keeps row values as meta-types, so both function types must be declared here, at global
// scope, before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(GlyphLookup)
Q_DECLARE_METATYPE(IconLookup)

namespace {

// Pairs the two lookups of one key family, so that a row can check that the icon belongs to the
// glyph found for the same key.
struct Table {
    const char *name;
    GlyphLookup glyph;
    IconLookup icon;
};

// These constants only store function addresses; no lookup runs, and so no font or icon is
// touched, before the tests start.
const Table kStore{"store", &KivoIcons::storeCategoryGlyph, &KivoIcons::storeCategory};
const Table kExpense{"expense", &KivoIcons::expenseCategoryGlyph, &KivoIcons::expenseCategory};
const Table kBadge{"badge", &KivoIcons::gamificationBadgeGlyph, &KivoIcons::gamificationBadge};
const Table kLevel{"level", &KivoIcons::gamificationLevelGlyph, &KivoIcons::gamificationLevel};

// Adds one row to the lookups test. Leaving out glyphName stores an empty string, which makes
// lookups() skip the name and compare the code point alone.
void row(const Table &table, const char *key, uint codePoint, const char *glyphName = nullptr)
{
    // The table's name goes into the row's tag because keys repeat across tables. Values are
    // streamed in the column order of lookups_data(), with exactly the column types.
    QTest::addRow("%s %s", table.name, key) << table.glyph << table.icon << QString::fromUtf8(key) << codePoint
                                            << (glyphName ? QString::fromLatin1(glyphName) : QString());
}

// True as soon as one pixel is not fully transparent. A null icon gives an empty image, so neither
// loop runs and the result is false.
bool hasVisiblePixels(const QIcon &icon)
{
    // The loops use the image's own dimensions, since the pixmap need not come back as exactly 32
    // by 32 pixels.
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class TestKivoIcons : public QObject {
    Q_OBJECT
private slots:
    void lookups_data()
    {
        // The order of these columns must match the order in which row() streams its values.
        QTest::addColumn<GlyphLookup>("glyph");
        QTest::addColumn<IconLookup>("icon");
        QTest::addColumn<QString>("key");
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<QString>("glyphName");

        // Store categories: lower-cased, then exact.
        row(kStore, "grocery", 0xE41E, "shopping-cart");
        row(kStore, "supermarket", 0xE41E, "shopping-cart");
        // Keys that repeat a glyph already named above give only the code point, here 0xE41E as
        // for "grocery".
        row(kStore, "GroCery", 0xE41E);
        row(kStore, "SUPERMARKET", 0xE41E);
        // Nothing is trimmed: the leading space makes this an unknown key, which gets the
        // storefront instead of the shopping cart.
        row(kStore, " grocery", 0xE470, "storefront");
        row(kStore, "electronics", 0xE560, "desktop");
        row(kStore, "tech", 0xE560);
        row(kStore, "clothing", 0xE670, "t-shirt");
        row(kStore, "fashion", 0xE670);
        row(kStore, "boutique", 0xE670);
        row(kStore, "pharmacy", 0xE700, "pill");
        row(kStore, "health", 0xE700);
        row(kStore, "restaurant", 0xE764, "cooking-pot");
        row(kStore, "food", 0xE764);
        row(kStore, "hardware", 0xE5D4, "wrench");
        row(kStore, "tools", 0xE5D4);
        row(kStore, "services", 0xEAE0, "services");
        row(kStore, "barber", 0xEAE0);
        row(kStore, "salon", 0xEAE0);
        row(kStore, "beauty", 0xE6A2, "sparkle");
        row(kStore, "cosmetics", 0xE6A2);
        row(kStore, "general", 0xE470, "storefront");
        // An unknown key gets the same glyph as "general", and so does the empty key below.
        row(kStore, "bookshop", 0xE470, "storefront");
        row(kStore, "", 0xE470);

        // Expense categories: lower-cased, then exact.
        row(kExpense, "rent", 0xE102, "buildings");
        row(kExpense, "electricity", 0xE2DE, "lightning");
        row(kExpense, "utilities", 0xE2DE);
        row(kExpense, "transport", 0xE112, "car");
        row(kExpense, "fuel", 0xE112);
        row(kExpense, "inventory", 0xE390, "inventory");
        row(kExpense, "restock", 0xE390);
        row(kExpense, "maintenance", 0xE5D4, "wrench");
        row(kExpense, "repairs", 0xE5D4);
        row(kExpense, "salary", 0xE78E, "salary");
        row(kExpense, "Salary", 0xE78E);
        row(kExpense, "wages", 0xE78E);
        row(kExpense, "marketing", 0xE324, "marketing");
        row(kExpense, "ads", 0xE324);
        row(kExpense, "taxes", 0xE23A, "taxes");
        row(kExpense, "insurance", 0xE23A);
        row(kExpense, "equipment", 0xE4B4, "equipment");
        // Close to "salary" but not equal to it, so the exact match fails and the key gets the
        // glyph of "other".
        row(kExpense, "salaries", 0xE3EC, "other-expense");
        row(kExpense, "supplies", 0xE3EC);
        row(kExpense, "other", 0xE3EC);

        // Badges: exact, case included.
        row(kBadge, "first_sale", 0xE582, "first-sale");
        // One capital is enough to miss "first_sale" and land on the default badge, unlike in the
        // other three tables.
        row(kBadge, "First_sale", 0xE606, "default-badge");
        row(kBadge, "sales_10", 0xE418, "sales-count");
        row(kBadge, "sales_100", 0xE418);
        row(kBadge, "sales_500", 0xE418);
        row(kBadge, "sales_1000", 0xE418);
        row(kBadge, "revenue_1k", 0xE76E, "revenue");
        row(kBadge, "revenue_10k", 0xE76E);
        row(kBadge, "revenue_100k", 0xE76E);
        row(kBadge, "revenue_1m", 0xE76E);
        row(kBadge, "streak_7", 0xE242, "streak");
        row(kBadge, "streak_30", 0xE242);
        row(kBadge, "streak_100", 0xE242);
        row(kBadge, "inventory_master", 0xE390, "inventory");
        row(kBadge, "expense_tracker", 0xE68A, "expense-tracker");
        row(kBadge, "night_owl", 0xE58E, "night-owl");
        row(kBadge, "early_bird", 0xE474, "early-bird");
        row(kBadge, "multi_store", 0xE102, "buildings");
        row(kBadge, "loyal_customers", 0xE68E, "loyal-customers");
        // Only the listed counts match, not the "sales_" prefix: 50 is none of 10, 100, 500 and
        // 1000, so this is the default badge.
        row(kBadge, "sales_50", 0xE606, "default-badge");

        // Levels: lower-cased, then exact; unknown levels are startup.
        row(kLevel, "startup", 0xEBAE, "startup");
        row(kLevel, "StartUp", 0xEBAE);
        row(kLevel, "STARTUP", 0xEBAE);
        row(kLevel, "growing", 0xE6DA, "growing");
        row(kLevel, "established", 0xE91A, "established");
        row(kLevel, "thriving", 0xE614, "thriving");
        row(kLevel, "Elite", 0xE3FE, "elite");
        row(kLevel, "legendary", 0xEBAE, "startup");
    }
    void lookups()
    {
        QFETCH(GlyphLookup, glyph);
        QFETCH(IconLookup, icon);
        QFETCH(QString, key);
        QFETCH(uint, codePoint);
        QFETCH(QString, glyphName);

        const KivoGlyph g = glyph(key);
        // The cast is needed because QCOMPARE wants both sides of one type and the column holds a
        // uint.
        QCOMPARE(uint(g.codePoint), codePoint);
        if (!glyphName.isEmpty())
            QCOMPARE(g.name, glyphName);
        QVERIFY(!g.fallback.isEmpty());

        // The icon is the shared icon of that glyph: equal keys give the identical icon.
        const QIcon a = icon(key);
        const QIcon b = icon(key);
        // Must come before the cache keys are compared: null icons all have the key 0, so two of
        // them would pass as identical.
        QVERIFY(!a.isNull());
        QCOMPARE(a.cacheKey(), b.cacheKey());
        QCOMPARE(a.cacheKey(), KivoIcons::icon(g).cacheKey());
    }

    // Icons are shared per glyph, not per table: "hardware" and "repairs" both resolve to 0xE5D4
    // and must give one icon.
    void sharedGlyphsShareTheIcon()
    {
        QCOMPARE(KivoIcons::storeCategory(QStringLiteral("hardware")).cacheKey(),
                 KivoIcons::expenseCategory(QStringLiteral("repairs")).cacheKey());
        QCOMPARE(KivoIcons::expenseCategory(QStringLiteral("inventory")).cacheKey(),
                 KivoIcons::gamificationBadge(QStringLiteral("inventory_master")).cacheKey());
        QCOMPARE(KivoIcons::expenseCategory(QStringLiteral("rent")).cacheKey(),
                 KivoIcons::gamificationBadge(QStringLiteral("multi_store")).cacheKey());
        // The counter-check: 0xE41E and 0xE470 are different glyphs, so a lookup that returned one
        // icon for everything would fail here.
        QVERIFY(KivoIcons::storeCategory(QStringLiteral("grocery")).cacheKey() !=
                KivoIcons::storeCategory(QStringLiteral("general")).cacheKey());
    }

    void iconsDrawSomething_data()
    {
        QTest::addColumn<IconLookup>("icon");
        QTest::addColumn<QString>("key");
        // The explicit IconLookup matters: a bare function pointer would not match the column's
        // type. The literal key is stored as a QString.
        QTest::newRow("storefront") << IconLookup(&KivoIcons::storeCategory) << "general";
        QTest::newRow("pill") << IconLookup(&KivoIcons::storeCategory) << "pharmacy";
        QTest::newRow("lightning") << IconLookup(&KivoIcons::expenseCategory) << "electricity";
        QTest::newRow("default badge") << IconLookup(&KivoIcons::gamificationBadge) << "unknown";
        QTest::newRow("elite") << IconLookup(&KivoIcons::gamificationLevel) << "elite";
    }
    void iconsDrawSomething()
    {
        QFETCH(IconLookup, icon);
        QFETCH(QString, key);
        QVERIFY(hasVisiblePixels(icon(key)));
        const QIcon i = icon(key);
        // For the disabled state only the existence of a pixmap is asked; its pixels are not
        // looked at.
        QVERIFY(!i.pixmap(QSize(16, 16), QIcon::Disabled).isNull());
    }

    // ---- the icon fonts ----------------------------------------------------------------

    void bothIconFontsAreLoaded()
    {
        // Loading comes first, because the family list read next is a snapshot and would miss
        // fonts added after it.
        QVERIFY(KivoIcons::loadIconFonts());
        const QStringList families = QFontDatabase::families();
        for (const char *family : {"Phosphor", "Phosphor-Bold", "Phosphor-Fill", "Material Icons"})
            QVERIFY2(families.contains(QLatin1String(family)), family);
        QCOMPARE(KivoIcons::iconFontFamily(), QStringLiteral("Phosphor"));
        QCOMPARE(KivoIcons::materialFontFamily(), QStringLiteral("Material Icons"));
    }

    // An icon draws its glyph of the line-icon font, not its stand-in symbol.
    void iconsDrawTheirFontGlyph_data()
    {
        // Both lookups in a row must come from the same family, since the test draws icon(key) and
        // compares it with glyph(key).
        QTest::addColumn<IconLookup>("icon");
        QTest::addColumn<GlyphLookup>("glyph");
        QTest::addColumn<QString>("key");
        QTest::newRow("storefront") << IconLookup(&KivoIcons::storeCategory)
                                    << GlyphLookup(&KivoIcons::storeCategoryGlyph) << "general";
        QTest::newRow("shopping cart") << IconLookup(&KivoIcons::storeCategory)
                                       << GlyphLookup(&KivoIcons::storeCategoryGlyph) << "grocery";
        QTest::newRow("wrench") << IconLookup(&KivoIcons::expenseCategory)
                                << GlyphLookup(&KivoIcons::expenseCategoryGlyph) << "repairs";
        QTest::newRow("streak") << IconLookup(&KivoIcons::gamificationBadge)
                                << GlyphLookup(&KivoIcons::gamificationBadgeGlyph) << "streak_7";
        QTest::newRow("elite") << IconLookup(&KivoIcons::gamificationLevel)
                               << GlyphLookup(&KivoIcons::gamificationLevelGlyph) << "elite";
    }
    void iconsDrawTheirFontGlyph()
    {
        QFETCH(IconLookup, icon);
        QFETCH(GlyphLookup, glyph);
        QFETCH(QString, key);
        const KivoGlyph g = glyph(key);
        // Checked before any drawing, so that a glyph the font lacks is reported as such and not
        // as a pixel mismatch.
        QVERIFY(KivoIcons::iconFontCovers(g.codePoint));
        const QImage drawn = icon(key).pixmap(QSize(40, 40)).toImage();
        // The reference drawing: text centred in a 40 pixel square at a font size of 32, four
        // fifths of the side. Size, alignment, hint and pen must all agree with how the icon is
        // drawn, as the comparison below allows no tolerance.
        auto render = [](const QFont &base, const QString &text) {
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised pixels, so without this the comparison would depend
            // on leftover memory.
            image.fill(Qt::transparent);
            QPainter p(&image);
            QFont f = base;
            f.setPixelSize(32);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(f);
            p.setPen(QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
            p.drawText(image.rect(), Qt::AlignCenter, text);
            return image;
        };
        // Images of different formats never compare equal, hence the conversion to the format
        // render() uses.
        QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 render(QFont(KivoIcons::iconFontFamily()), QString::fromUcs4(&g.codePoint, 1)));
        QVERIFY(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied) != render(QFont(), g.fallback));
    }

    // The Material glyphs the side bar, the buttons and the sync clouds draw are in the font.
    void materialGlyphsAreInTheFont_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"dashboard", "point_of_sale", "inventory_2", "receipt_long", "settings", "arrow_back", "backspace",
              "cloud_done", "cloud_upload", "cloud_off", "cloud_queue", "add", "delete_outline", "error_outline"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void materialGlyphsAreInTheFont()
    {
        QFETCH(QString, name);
        const char32_t codePoint = KivoIcons::materialCodePoint(name);
        // Two separate conditions: the name must have a code point, 0 counting as none, and the
        // font must then hold a glyph for it.
        QVERIFY(codePoint != 0);
        QVERIFY(QFontMetrics(QFont(KivoIcons::materialFontFamily())).inFontUcs4(codePoint));
    }
};

// The moc file is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
KIVO_TEST_MAIN(TestKivoIcons)
#include "tst_kivo_icons.moc"
