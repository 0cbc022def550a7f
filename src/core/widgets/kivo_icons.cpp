/*
 * Maps the application's keys to glyphs and paints them from two icon fonts. Keys for categories,
 * badges and levels go through a Table to a KivoGlyph, and icon() wraps that in a cached QIcon
 * whose engine paints at any size, with a plain symbol when the line-icon font lacks the glyph.
 * Material names take another path: materialCodePoint() finds the character and drawMaterial()
 * paints it or reports false. Both paths load the bundled fonts on first use through
 * loadIconFonts(). Tables, font checks and the cache are function-local statics, built when first
 * needed.
 */
#include "core/widgets/kivo_icons.h"

#include "core/models/store_model.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <initializer_list>

namespace {

// One glyph and all the keys that lead to it. The list does not own its strings' array, so a Row
// is only good while makeTable() reads it and must not be stored.
struct Row {
    std::initializer_list<const char *> keys;
    KivoGlyph glyph;
};

// The fallback is UTF-32 text ending in a zero, so a symbol beyond 16 bits, such as U+1F4E6, can
// be written as one character and becomes a surrogate pair in the QString.
KivoGlyph glyph(const char *name, char32_t codePoint, const char32_t *fallback)
{
    return KivoGlyph{QString::fromLatin1(name), codePoint, QString::fromUcs4(fallback)};
}

// Glyphs shared between tables.
const KivoGlyph &wrench()
{
    // Built at the first call and reused by each table that shows this glyph, so a change here
    // reaches all of them.
    static const KivoGlyph g = glyph("wrench", 0xE5D4, U"\u2692");
    return g;
}
const KivoGlyph &inventory()
{
    static const KivoGlyph g = glyph("inventory", 0xE390, U"\U0001F4E6");
    return g;
}
const KivoGlyph &buildings()
{
    static const KivoGlyph g = glyph("buildings", 0xE102, U"\U0001F3DB");
    return g;
}
const KivoGlyph &startup()
{
    static const KivoGlyph g = glyph("startup", 0xEBAE, U"\u27A4");
    return g;
}

struct Table {
    QHash<QString, KivoGlyph> byKey;
    KivoGlyph fallback;

    // An unknown key gives the table's fallback glyph, so callers need no check for a missing
    // entry.
    KivoGlyph lookup(const QString &key) const { return byKey.value(key, fallback); }
};

// Flattens the rows into one hash entry per key, each with its own copy of the glyph. A key listed
// twice keeps the glyph of its later row.
Table makeTable(std::initializer_list<Row> rows, KivoGlyph fallback)
{
    Table t;
    for (const Row &row : rows)
        for (const char *key : row.keys)
            t.byKey.insert(QString::fromLatin1(key), row.glyph);
    t.fallback = std::move(fallback);
    return t;
}

// Keys here must be in lower case, because storeCategoryGlyph() lowers what it is given before the
// lookup; a key with a capital would never be found.
const Table &storeCategories()
{
    static const Table t = makeTable(
        {
            {{"grocery", "supermarket"}, glyph("shopping-cart", 0xE41E, U"\U0001F6CD")},
            {{"electronics", "tech"}, glyph("desktop", 0xE560, U"\U0001F5A5")},
            {{"clothing", "fashion", "boutique"}, glyph("t-shirt", 0xE670, U"T")},
            {{"pharmacy", "health"}, glyph("pill", 0xE700, U"\u2695")},
            {{"restaurant", "food"}, glyph("cooking-pot", 0xE764, U"\u2668")},
            {{"hardware", "tools"}, wrench()},
            {{"services", "barber", "salon"}, glyph("services", 0xEAE0, U"\u2702")},
            {{"beauty", "cosmetics"}, glyph("sparkle", 0xE6A2, U"\u2726")},
        },
        glyph("storefront", 0xE470, U"\u2302"));
    return t;
}

// Lower-case keys again: "Fuel" is looked up as "fuel" and gives the car, while a key not listed
// gives "other-expense".
const Table &expenseCategories()
{
    static const Table t = makeTable(
        {
            {{"rent"}, buildings()},
            {{"electricity", "utilities"}, glyph("lightning", 0xE2DE, U"\u26A1")},
            {{"transport", "fuel"}, glyph("car", 0xE112, U"\u26DF")},
            {{"inventory", "restock"}, inventory()},
            {{"maintenance", "repairs"}, wrench()},
            {{"salary", "wages"}, glyph("salary", 0xE78E, U"\U0001F4B0")},
            {{"marketing", "ads"}, glyph("marketing", 0xE324, U"\u2709")},
            {{"taxes", "insurance"}, glyph("taxes", 0xE23A, U"%")},
            {{"equipment"}, glyph("equipment", 0xE4B4, U"\u2699")},
        },
        glyph("other-expense", 0xE3EC, U"\u2630"));
    return t;
}

// Badges of one family share a glyph, so "sales_10" and "sales_1000" look the same here. A new
// step of a family must be added as a key, or it falls to the default badge.
const Table &badges()
{
    static const Table t = makeTable(
        {
            {{"first_sale"}, glyph("first-sale", 0xE582, U"\u2714")},
            {{"sales_10", "sales_100", "sales_500", "sales_1000"}, glyph("sales-count", 0xE418, U"\U0001F4C8")},
            {{"revenue_1k", "revenue_10k", "revenue_100k", "revenue_1m"}, glyph("revenue", 0xE76E, U"\u00A4")},
            {{"streak_7", "streak_30", "streak_100"}, glyph("streak", 0xE242, U"\u2604")},
            {{"inventory_master"}, inventory()},
            {{"expense_tracker"}, glyph("expense-tracker", 0xE68A, U"\u270E")},
            {{"night_owl"}, glyph("night-owl", 0xE58E, U"\u263E")},
            {{"early_bird"}, glyph("early-bird", 0xE474, U"\u263C")},
            {{"multi_store"}, buildings()},
            {{"loyal_customers"}, glyph("loyal-customers", 0xE68E, U"\u2764")},
        },
        glyph("default-badge", 0xE606, U"\u272A"));
    return t;
}

// The fallback is the first level's glyph, so an unknown level looks like "startup".
const Table &levels()
{
    static const Table t = makeTable(
        {
            {{"startup"}, startup()},
            {{"growing"}, glyph("growing", 0xE6DA, U"\u2618")},
            {{"established"}, glyph("established", 0xE91A, U"\u2B22")},
            {{"thriving"}, glyph("thriving", 0xE614, U"\u2B50")},
            {{"elite"}, glyph("elite", 0xE3FE, U"\u265B")},
        },
        startup());
    return t;
}

// Paints one glyph at any size: from the line-icon font when it is installed, else the
// glyph's fallback symbol in the default font, in the palette's text colour.
class GlyphIconEngine final : public QIconEngine {
public:
    explicit GlyphIconEngine(KivoGlyph glyph) : m_glyph(std::move(glyph)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QFont font;
        QString text;
        // Checked for each glyph at paint time, not just for the font, so one missing character
        // falls back alone while the others still come from the font.
        if (KivoIcons::iconFontCovers(m_glyph.codePoint)) {
            font = QFont(KivoIcons::iconFontFamily());
            // The length 1 is needed, as a single code point has no closing zero to stop at.
            text = QString::fromUcs4(&m_glyph.codePoint, 1);
        } else {
            text = m_glyph.fallback;
        }
        // The glyph takes 80% of the height, leaving some air around it: 24 pixels give int(19.2)
        // = 19. The lower bound of 1 is there because Qt refuses a pixel size of 0.
        font.setPixelSize(qMax(1, int(rect.height() * 0.8)));
        // Read from the application at each paint, not stored, so the icon follows a palette
        // change. A palette set on a single widget has no effect here.
        const QPalette palette = QGuiApplication::palette();
        // Only the disabled mode has its own colour; selected and active icons are painted like
        // normal ones.
        const QColor colour = mode == QIcon::Disabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                                                      : palette.color(QPalette::Active, QPalette::WindowText);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignCenter, text);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap's content is undefined, so it is cleared before the text is drawn over it.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon calls this when it needs its own copy of the engine, and it then owns the returned
    // object.
    QIconEngine *clone() const override { return new GlyphIconEngine(m_glyph); }
    QString key() const override { return QStringLiteral("KivoGlyph"); }
    QString iconName() override { return m_glyph.name; }

private:
    KivoGlyph m_glyph;
};

} // namespace

KivoGlyph KivoIcons::storeCategoryGlyph(const QString &key)
{
    return storeCategories().lookup(key.toLower());
}

KivoGlyph KivoIcons::expenseCategoryGlyph(const QString &key)
{
    return expenseCategories().lookup(key.toLower());
}

// Unlike the other three lookups, this one keeps the key's case: "first_sale" is found,
// "First_Sale" gives the default badge.
KivoGlyph KivoIcons::gamificationBadgeGlyph(const QString &key)
{
    return badges().lookup(key);
}

KivoGlyph KivoIcons::gamificationLevelGlyph(const QString &key)
{
    return levels().lookup(key.toLower());
}

QIcon KivoIcons::storeCategory(const QString &key)
{
    return icon(storeCategoryGlyph(key));
}

QIcon KivoIcons::expenseCategory(const QString &key)
{
    return icon(expenseCategoryGlyph(key));
}

QIcon KivoIcons::gamificationBadge(const QString &key)
{
    return icon(gamificationBadgeGlyph(key));
}

QIcon KivoIcons::gamificationLevel(const QString &key)
{
    return icon(gamificationLevelGlyph(key));
}

// The cache is keyed by code point alone, so glyphs with the same code point share the icon made
// first, along with its name and fallback symbol. Two glyphs meant to differ therefore need
// different code points.
QIcon KivoIcons::icon(const KivoGlyph &glyph)
{
    static QHash<char32_t, QIcon> cache;
    auto it = cache.find(glyph.codePoint);
    // The QIcon takes ownership of the engine, so nothing else deletes it.
    if (it == cache.end())
        it = cache.insert(glyph.codePoint, QIcon(new GlyphIconEngine(glyph)));
    return *it;
}

// A plain function at global scope, because Q_INIT_RESOURCE cannot be used inside a namespace. It
// registers the resource file explicitly, which is needed when the resources are linked in from a
// static library.
static void initIconFontResources()
{
    Q_INIT_RESOURCE(icon_fonts);
}

// The work runs once, at the first call, and its outcome is kept: a failed load is not tried
// again. The font database needs a QGuiApplication, so the first call has to come after that is
// created.
bool KivoIcons::loadIconFonts()
{
    static const bool loaded = [] {
        initIconFontResources();
        int ok = 0;
        for (const char *file : {":/fonts/icons/Phosphor.ttf", ":/fonts/icons/Phosphor-Bold.ttf",
                                 ":/fonts/icons/Phosphor-Fill.ttf", ":/fonts/icons/MaterialIcons-Regular.ttf"}) {
            // A negative id means the font could not be added. The loop goes on after a failure,
            // so the remaining fonts are still registered.
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
                ++ok;
            else
                qWarning().noquote() << "[KivoIcons] the icon font" << file << "could not be loaded";
        }
        // Must equal the number of files in the list above; a font added there without raising it
        // would make the result false.
        return ok == 4;
    }();
    return loaded;
}

QString KivoIcons::iconFontFamily()
{
    return QStringLiteral("Phosphor");
}

bool KivoIcons::iconFontCovers(char32_t codePoint)
{
    // The result is ignored on purpose here: even if another font failed, the family checked below
    // may be present.
    loadIconFonts();
    // Looked up once, after the fonts are loaded; asking earlier would store a false that stays
    // for the whole run.
    static const bool installed = QFontDatabase::families().contains(iconFontFamily());
    // Without this, Qt would silently put another font in place of the missing family, and the
    // metrics below would answer for that one.
    if (!installed)
        return false;
    return QFontMetrics(QFont(iconFontFamily())).inFontUcs4(codePoint);
}

QString KivoIcons::materialFontFamily()
{
    return QStringLiteral("Material Icons");
}

// Returns 0 for a name not in the table. Some names stand in more than one group, such as
// "check_circle" and "expand_more", with equal values; the hash keeps one entry per name, so a new
// value has to be written at each place.
char32_t KivoIcons::materialCodePoint(const QString &name)
{
    // The code points of the Material Icons font for the names the application draws.
    static const QHash<QString, char32_t> codePoints{
        {QStringLiteral("dashboard"), 0xE871},
        {QStringLiteral("point_of_sale"), 0xF17E},
        {QStringLiteral("inventory_2"), 0xE1A1},
        {QStringLiteral("receipt_long"), 0xEF6E},
        {QStringLiteral("auto_graph"), 0xE4FB},
        {QStringLiteral("contacts"), 0xE0BA},
        {QStringLiteral("chat_bubble_outline"), 0xE0CB},
        {QStringLiteral("swap_horiz"), 0xE8D4},
        {QStringLiteral("mic_none"), 0xE02A},
        {QStringLiteral("account_balance_wallet"), 0xE850},
        {QStringLiteral("money_off"), 0xE25C},
        {QStringLiteral("people_outline"), 0xE7FC},
        {QStringLiteral("design_services"), 0xF10A},
        {QStringLiteral("handyman"), 0xF10B},
        {QStringLiteral("payments"), 0xEF63},
        {QStringLiteral("assignment_ind"), 0xE85E},
        {QStringLiteral("emoji_events"), 0xEA23},
        {QStringLiteral("settings"), 0xE8B8},
        {QStringLiteral("arrow_back"), 0xE5C4},
        {QStringLiteral("backspace"), 0xE14A},
        {QStringLiteral("cloud_done"), 0xE2BF},
        {QStringLiteral("cloud_upload"), 0xE2C3},
        {QStringLiteral("cloud_off"), 0xE2C1},
        {QStringLiteral("cloud_queue"), 0xE2C2},
        // The credit book and the change notes.
        {QStringLiteral("lock"), 0xE897},
        {QStringLiteral("check_circle"), 0xE86C},
        {QStringLiteral("check"), 0xE5CA},
        {QStringLiteral("receipt"), 0xE8B0},
        // The product list and the product form.
        {QStringLiteral("search"), 0xE8B6},
        {QStringLiteral("mic"), 0xE029},
        {QStringLiteral("mic_off"), 0xE02B},
        {QStringLiteral("stop"), 0xE047},
        {QStringLiteral("upload_file"), 0xE9FC},
        {QStringLiteral("refresh"), 0xE5D5},
        {QStringLiteral("delete_outline"), 0xE92E},
        {QStringLiteral("shopping_bag"), 0xF1CC},
        {QStringLiteral("add"), 0xE145},
        {QStringLiteral("add_a_photo"), 0xE439},
        {QStringLiteral("photo_library"), 0xE413},
        {QStringLiteral("calculate"), 0xEA5F},
        {QStringLiteral("calendar_today"), 0xE935},
        {QStringLiteral("trending_up"), 0xE8E5},
        {QStringLiteral("trending_down"), 0xE8E3},
        {QStringLiteral("analytics"), 0xEF3E},
        {QStringLiteral("inventory"), 0xE179},
        {QStringLiteral("close"), 0xE5CD},
        {QStringLiteral("edit"), 0xE3C9},
        {QStringLiteral("grid_view"), 0xE9B0},
        {QStringLiteral("error_outline"), 0xE001},
        {QStringLiteral("devices"), 0xE1B1},
        {QStringLiteral("info_outline"), 0xE88F},
        {QStringLiteral("label_outline"), 0xE893},
        {QStringLiteral("sell"), 0xF05B},
        {QStringLiteral("tune"), 0xE429},
        {QStringLiteral("category"), 0xE574},
        {QStringLiteral("straighten"), 0xE41C},
        // The team screens.
        {QStringLiteral("person_add"), 0xE7FE},
        {QStringLiteral("person"), 0xE7FD},
        {QStringLiteral("wifi_off"), 0xE648},
        {QStringLiteral("insights"), 0xF092},
        {QStringLiteral("password"), 0xF042},
        {QStringLiteral("person_off"), 0xE510},
        {QStringLiteral("save"), 0xE161},
        {QStringLiteral("send"), 0xE163},
        {QStringLiteral("warning_amber"), 0xF083},
        {QStringLiteral("more_vert"), 0xE5D4},
        {QStringLiteral("content_copy"), 0xE14D},
        {QStringLiteral("person_remove"), 0xEF66},
        {QStringLiteral("apps"), 0xE5C3},
        {QStringLiteral("notifications_none"), 0xE7F5},
        {QStringLiteral("chevron_right"), 0xE5CC},
        {QStringLiteral("keyboard_arrow_down"), 0xE313},
        {QStringLiteral("check_circle"), 0xE86C},
        {QStringLiteral("psychology"), 0xEA4A},
        {QStringLiteral("badge"), 0xEA67},
        {QStringLiteral("storefront"), 0xEA12},
        // The transactions list, its date filter and its sheets.
        {QStringLiteral("receipt"), 0xE8B0},
        {QStringLiteral("assignment_return"), 0xE860},
        {QStringLiteral("share"), 0xE80D},
        {QStringLiteral("print"), 0xE8AD},
        {QStringLiteral("event_busy"), 0xE614},
        {QStringLiteral("date_range"), 0xE916},
        {QStringLiteral("today"), 0xE8DF},
        {QStringLiteral("history"), 0xE889},
        {QStringLiteral("view_week"), 0xE8F3},
        {QStringLiteral("event"), 0xE878},
        {QStringLiteral("event_note"), 0xE616},
        {QStringLiteral("edit_calendar"), 0xE742},
        {QStringLiteral("chevron_left"), 0xE5CB},
        {QStringLiteral("image"), 0xE3F4},
        {QStringLiteral("phone"), 0xE0CD},
        {QStringLiteral("location_on"), 0xE0C8},
        {QStringLiteral("list"), 0xE896},
        {QStringLiteral("qr_code"), 0xEF6B},
        {QStringLiteral("verified_user"), 0xE8E8},
        {QStringLiteral("notes"), 0xE26C},
        {QStringLiteral("favorite"), 0xE87D},
        {QStringLiteral("auto_awesome"), 0xE65F},
        {QStringLiteral("drag_handle"), 0xE25D},
        {QStringLiteral("add_photo_alternate"), 0xE43E},
        {QStringLiteral("restart_alt"), 0xF053},
        // The invoice book.
        {QStringLiteral("account_balance"), 0xE84F},
        {QStringLiteral("place"), 0xE55F},
        {QStringLiteral("info"), 0xE88E},
        {QStringLiteral("remove"), 0xE15B},
        {QStringLiteral("phone_android"), 0xE324},
        // The settings screens.
        {QStringLiteral("sync"), 0xE627},
        {QStringLiteral("logout"), 0xE9BA},
        {QStringLiteral("store"), 0xE8D1},
        {QStringLiteral("percent"), 0xEB58},
        {QStringLiteral("star"), 0xE838},
        {QStringLiteral("palette"), 0xE40A},
        {QStringLiteral("language"), 0xE894},
        {QStringLiteral("help_outline"), 0xE8FD},
        {QStringLiteral("support_agent"), 0xF0E2},
        {QStringLiteral("bug_report"), 0xE868},
        {QStringLiteral("privacy_tip"), 0xF0DC},
        {QStringLiteral("description"), 0xE873},
        {QStringLiteral("add_business"), 0xE729},
        {QStringLiteral("download"), 0xF090},
        // The data export's formats.
        {QStringLiteral("picture_as_pdf"), 0xE415},
        {QStringLiteral("table_chart"), 0xE265},
        // The product detail screen and its stock histories.
        {QStringLiteral("warning"), 0xE002},
        {QStringLiteral("add_box"), 0xE146},
        {QStringLiteral("sync_alt"), 0xEA18},
        {QStringLiteral("monitor_heart"), 0xEAA2},
        {QStringLiteral("error"), 0xE000},
        {QStringLiteral("cancel"), 0xE5C9},
        {QStringLiteral("all_inclusive"), 0xEB3D},
        {QStringLiteral("qr_code_2"), 0xE00A},
        {QStringLiteral("flash_on"), 0xE3E7},
        {QStringLiteral("image_not_supported"), 0xF116},
        // Engagement: the streak, the badges, the empty notification centre, the help tiles.
        {QStringLiteral("local_fire_department"), 0xEF55},
        {QStringLiteral("bolt"), 0xEA0B},
        {QStringLiteral("military_tech"), 0xEA3F},
        {QStringLiteral("notifications_off"), 0xE7F6},
        {QStringLiteral("expand_more"), 0xE5CF},
        {QStringLiteral("expand_less"), 0xE5CE},
        {QStringLiteral("hourglass_empty"), 0xE88B},
        {QStringLiteral("move_to_inbox"), 0xE168},
        {QStringLiteral("remove_circle_outline"), 0xE15D},
        {QStringLiteral("flag"), 0xE153},
        {QStringLiteral("undo"), 0xE166},
        // The device screens: stock advisor, device lookup, stale stock and store worth.
        {QStringLiteral("hourglass_bottom"), 0xEA5C},
        {QStringLiteral("schedule"), 0xE8B5},
        {QStringLiteral("arrow_forward"), 0xE5C8},
        {QStringLiteral("chat"), 0xE0B7},
        {QStringLiteral("search_off"), 0xEA76},
        {QStringLiteral("smartphone"), 0xE32C},
        {QStringLiteral("bar_chart"), 0xE26B},
        {QStringLiteral("remove_moderator"), 0xE9D4},
        {QStringLiteral("shield"), 0xE9E0},
        {QStringLiteral("block"), 0xE14B},
        {QStringLiteral("qr_code_scanner"), 0xF206},
        {QStringLiteral("expand_more"), 0xE5CF},
        {QStringLiteral("expand_less"), 0xE5CE},
    };
    return codePoints.value(name, 0);
}

// Returns true only if the glyph was painted. All checks come before the painter is touched, so
// after a false the caller can draw its own version on an unchanged painter.
bool KivoIcons::drawMaterial(QPainter &painter, const QRectF &box, const QString &name, const QColor &color)
{
    const char32_t codePoint = materialCodePoint(name);
    // loadIconFonts() is true only when all four files loaded, so a missing line-icon font also
    // sends callers to their fallback drawing.
    if (codePoint == 0 || !loadIconFonts())
        return false;
    QFont font(materialFontFamily());
    // The shorter side decides, so the glyph fits a box that is not square: 24 x 18 gives 18
    // pixels.
    font.setPixelSize(qMax(1, qRound(qMin(box.width(), box.height()))));
    // A font that lacks the character would draw an empty box or a substitute, so this counts as
    // not drawn.
    if (!QFontMetrics(font).inFontUcs4(codePoint))
        return false;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    painter.restore();
    return true;
}

// Makes a fixed-colour icon, unlike icon(), whose colour follows the palette. The result is not
// cached, and a name that cannot be drawn gives a fully transparent icon.
QIcon KivoIcons::material(const QString &name, const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    // Set before the painter starts, so painting uses logical units: size 24 gives 48 x 48 real
    // pixels, while the box below stays 24 x 24.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawMaterial(painter, QRectF(0, 0, size, size), name, color);
    // Ends painting before the pixmap is handed to the icon, as a pixmap should not be copied
    // while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// A category that is not in the table, whatever its text, gives the storefront icon.
QIcon categoryIcon(const StoreModel &store)
{
    return KivoIcons::storeCategory(store.category);
}
