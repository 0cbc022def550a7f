#pragma once

#include <QIcon>
#include <QString>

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

    // The family of the line-icon font.
    static QString iconFontFamily();
    // Whether the line-icon font is installed and draws this code point; otherwise icons
    // draw the glyph's fallback symbol in the default font.
    static bool iconFontCovers(char32_t codePoint);
};

// The icon of the store's category: KivoIcons::storeCategory of its category.
QIcon categoryIcon(const StoreModel &store);
