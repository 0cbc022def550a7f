/*
 * Turns named text styles into Qt fonts, colours and line heights. The style functions combine a
 * family name with fixed metrics, and the KivoTextStyle methods convert that plain data when a
 * widget needs it. Family names are looked up once and cached for the life of the process, so the
 * first style requested also registers the bundled fonts and must come after the application
 * object exists.
 */
#include "core/theme/app_text_styles.h"

#include "core/theme/app_theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>

// Stays outside any namespace because Q_INIT_RESOURCE declares an external function that would
// otherwise get the wrong qualified name and fail to link.
static void initThemeResources()
{
    Q_INIT_RESOURCE(theme);
}

namespace {
struct LoadedFamilies {
    QString outfit;
    QString dmMono;
    QString dmMonoMedium;
    bool bundled = false;
};

// The static initialiser runs once, even with concurrent first callers. Later calls return the
// same names, so a failed load is not retried.
const LoadedFamilies &families()
{
    static const LoadedFamilies loaded = [] {
        initThemeResources();
        LoadedFamilies f;
        int ok = 0;
        auto add = [&](const char *path) -> QString {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            // A file that fails to register yields an empty name and is left out of the count.
            if (id < 0)
                return {};
            ++ok;
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            return names.isEmpty() ? QString() : names.first();
        };
        // The last file that loads names the family, so one missing weight does not discard
        // Outfit.
        for (const char *p : {":/fonts/outfit-400.woff", ":/fonts/outfit-500.woff", ":/fonts/outfit-600.woff",
                              ":/fonts/outfit-700.woff"}) {
            const QString name = add(p);
            if (!name.isEmpty())
                f.outfit = name;
        }
        f.dmMono = add(":/fonts/dm-mono-400.woff");
        f.dmMonoMedium = add(":/fonts/dm-mono-500.woff");
        // Four Outfit files plus two DM Mono files; with five loaded this is false, though the
        // families may still be usable.
        f.bundled = ok == 6;
        if (f.outfit.isEmpty())
            f.outfit = QStringLiteral("Noto Sans");
        if (f.dmMono.isEmpty())
            f.dmMono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        // Must follow the fallback above, so that medium inherits a name already filled in.
        if (f.dmMonoMedium.isEmpty())
            f.dmMonoMedium = f.dmMono;
        return f;
    }();
    return loaded;
}
} // namespace

namespace AppFonts {
QString inter()
{
    static const QString family = [] {
        const QStringList all = QFontDatabase::families();
        return all.contains(QStringLiteral("Inter")) ? QStringLiteral("Inter") : QStringLiteral("Noto Sans");
    }();
    return family;
}
QString outfit()
{
    return families().outfit;
}
QString dmMono(int weight)
{
    // The weight picks a family here: 400 gives the regular one, 500 and 700 the medium one.
    return weight >= 500 ? families().dmMonoMedium : families().dmMono;
}
bool bundledFontsLoaded()
{
    return families().bundled;
}
} // namespace AppFonts

QFont KivoTextStyle::font() const
{
    QFont f(family);
    // Pixel sizes are whole and must be above zero: 13.6 becomes 14, and 0.3 rounds to 0 and is
    // raised to 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QColor KivoTextStyle::resolvedColor(const QWidget *context) const
{
    if (color)
        return *color;
    return AppTheme::of(context).textColor;
}

// For example, heading2 gives 24 × 1.25 = 30; currency sets no height, so it uses the font's own
// spacing.
double KivoTextStyle::lineHeight() const
{
    if (height)
        return size * *height;
    return QFontMetricsF(font()).lineSpacing();
}

namespace AppTextStyles {
namespace {
KivoTextStyle make(const QString &family, double size, int weight, std::optional<double> height, Color color)
{
    KivoTextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.height = height;
    s.color = color;
    return s;
}
} // namespace

KivoTextStyle heading1(Color c)
{
    return make(AppFonts::outfit(), 32, 700, 1.2, c);
}
KivoTextStyle heading2(Color c)
{
    return make(AppFonts::outfit(), 24, 700, 1.25, c);
}
KivoTextStyle heading3(Color c)
{
    return make(AppFonts::outfit(), 20, 600, 1.3, c);
}
KivoTextStyle heading4(Color c)
{
    return make(AppFonts::outfit(), 18, 600, 1.3, c);
}
KivoTextStyle bodyLarge(Color c)
{
    return make(AppFonts::inter(), 16, 400, 1.5, c);
}
KivoTextStyle bodyMedium(Color c)
{
    return make(AppFonts::inter(), 14, 400, 1.5, c);
}
KivoTextStyle bodySmall(Color c)
{
    return make(AppFonts::inter(), 12, 400, 1.5, c);
}
KivoTextStyle label(Color c)
{
    return make(AppFonts::inter(), 14, 500, 1.4, c);
}
KivoTextStyle labelSmall(Color c)
{
    return make(AppFonts::inter(), 12, 500, 1.4, c);
}
KivoTextStyle caption(Color c)
{
    return make(AppFonts::inter(), 11, 400, 1.4, c);
}
KivoTextStyle button(Color c)
{
    return make(AppFonts::inter(), 16, 600, 1.25, c ? c : Color(QColor::fromRgba(0xFFFFFFFF)));
}
KivoTextStyle currency(double fontSize, Color c)
{
    // Outfit, not DM Mono: DM Mono draws its zero slashed, which reads as "Ø" in small amounts.
    return make(AppFonts::outfit(), fontSize, 700, {}, c);
}
KivoTextStyle mono(double fontSize, Color c)
{
    // Family and weight are both set to 500 here; withWeight() on the result changes only the
    // weight, not the family.
    KivoTextStyle s = make(AppFonts::dmMono(500), fontSize, 500, {}, c);
    s.letterSpacing = 2.0;
    return s;
}
} // namespace AppTextStyles
