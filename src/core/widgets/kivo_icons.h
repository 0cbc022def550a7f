#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;
struct StoreModel;

// One glyph of the application's line-icon font (regular weight): its name and its code
// point in that font. `fallback` is a common Unicode symbol of similar meaning, drawn
// when the icon font is not installed.
struct KivoGlyph {
    QString name;
    char32_t codePoint = 0;
    QString fallback;

    bool operator==(const KivoGlyph &other) const { return name == other.name && codePoint == other.codePoint; }
};

// Icons for four kinds of domain keys: a store's category, an expense's category, a badge
// and a merchant level. Every lookup takes a key and always returns an icon, falling back
// to the table's default glyph for an unknown key. Store categories, expense categories
// and levels compare the key in lower case; badge keys are compared exactly.
//
// Icons are built once per glyph and shared: equal keys give the identical icon
// (same cacheKey), and so do two keys of different tables that show the same glyph.
// The *Glyph lookups expose the table itself.
class KivoIcons {
public:
    static QIcon storeCategory(const QString &key);
    static QIcon expenseCategory(const QString &key);
    static QIcon gamificationBadge(const QString &key);
    static QIcon gamificationLevel(const QString &key);

    static KivoGlyph storeCategoryGlyph(const QString &key);
    static KivoGlyph expenseCategoryGlyph(const QString &key);
    static KivoGlyph gamificationBadgeGlyph(const QString &key);
    static KivoGlyph gamificationLevelGlyph(const QString &key);

    // The shared icon of a glyph.
    static QIcon icon(const KivoGlyph &glyph);

    // Loads the icon fonts built into the application into the font database, once: the
    // line-icon font Phosphor (regular, bold and fill) and the toolkit's standard icons,
    // Material Icons. True when all four are there.
    static bool loadIconFonts();

    // The family of the line-icon font (regular weight).
    static QString iconFontFamily();
    // Whether the line-icon font is loaded and draws this code point; otherwise icons draw
    // the glyph's fallback symbol in the default font.
    static bool iconFontCovers(char32_t codePoint);

    // The family of the toolkit's standard icons (the side bar, buttons and sync clouds).
    static QString materialFontFamily();
    // The code point of a standard icon by its name ("dashboard", "cloud_done" ...); 0 for a
    // name the application does not use.
    static char32_t materialCodePoint(const QString &name);
    // Draws the standard icon `name` centred in `box` in `color`; false (nothing drawn) when
    // its font is not loaded or does not hold it.
    static bool drawMaterial(QPainter &painter, const QRectF &box, const QString &name, const QColor &color);
    // The standard icon `name` as an icon of `size` points in `color` (empty when its font
    // does not hold it).
    static QIcon material(const QString &name, const QColor &color, int size = 20);
};

// The icon of the store's category: KivoIcons::storeCategory of its category.
QIcon categoryIcon(const StoreModel &store);
