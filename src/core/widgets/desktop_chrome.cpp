/*
 * Puts navigation around a page: a side bar on wide windows, a bottom bar on narrower ones.
 * DesktopChrome creates each bar when the window width first calls for it, then only shows or
 * hides it. The side bar reads its entries from a SidebarModel and makes them afresh when the
 * model, theme, language or parent changes. The bottom bar has a fixed set of buttons, and its
 * More button opens another side bar on the same model in a sheet. Unless the bottom bar was given
 * its own handler, a tap on a destination other than the current path ends in AppRouter::go.
 */
#include "core/widgets/desktop_chrome.h"

#include "core/widgets/kivo_icons.h"

#include "core/router/app_router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_tint.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

// A glyph of the toolkit's standard icons (Material Icons) by its name; a plain symbol of
// similar meaning only when that font is not loaded.
class NavIcon : public QWidget {
public:
    NavIcon(QString name, QString style, QColor color, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_style(std::move(style)), m_color(color)
    {
        setFixedSize(20, 20);
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(m_color);
        if (KivoIcons::drawMaterial(p, rect(), m_name, m_color))
            return;
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, fallback(m_name));
    }

private:
    static QString fallback(const QString &name)
    {
        static const QHash<QString, QString> symbols{
            {"dashboard", u"\u25A6"_qs},
            {"point_of_sale", u"\u25A4"_qs},
            {"inventory_2", u"\u25A3"_qs},
            {"receipt_long", u"\u2630"_qs},
            {"auto_graph", u"\u2197"_qs},
            {"contacts", u"\u263A"_qs},
            {"chat_bubble_outline", u"\u275D"_qs},
            {"swap_horiz", u"\u21C4"_qs},
            {"mic_none", u"\u266A"_qs},
            {"account_balance_wallet", u"\u00A4"_qs},
            {"money_off", u"\u2298"_qs},
            {"people_outline", u"\u2687"_qs},
            {"design_services", u"\u270E"_qs},
            {"handyman", u"\u2692"_qs},
            {"payments", u"$"_qs},
            {"assignment_ind", u"\u2611"_qs},
            {"emoji_events", u"\u2605"_qs},
            {"settings", u"\u2699"_qs},
            {"apps", u"\u2237"_qs},
        };
        // A name outside the table gets a bullet, so an entry with an unlisted icon still shows a
        // mark.
        return symbols.value(name, u"\u2022"_qs);
    }

    QString m_name, m_style;
    QColor m_color;
};

} // namespace

namespace {
// Entries are the same when they lead to the same places with the same icons (their labels
// follow the target's route).
bool sameEntry(const DesktopNavEntry &a, const DesktopNavEntry &b)
{
    return a.target == b.target && a.icon == b.icon && a.iconStyle == b.iconStyle;
}

bool sameSidebar(const SidebarItems &a, const SidebarItems &b)
{
    // The order matters: equal sizes are settled before std::equal, which is given no end for `b`,
    // and equal has_value() results make it valid to dereference b.settings once a.settings is
    // known to be set.
    if (a.storeName != b.storeName || a.entries.size() != b.entries.size() ||
        a.settings.has_value() != b.settings.has_value() || (a.settings && !sameEntry(*a.settings, *b.settings)))
        return false;
    return std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), sameEntry);
}
} // namespace

void SidebarModel::setItems(SidebarItems items)
{
    // A rebuild that changes nothing leaves the side bars as they stand.
    if (sameSidebar(items, m_items))
        return;
    // Stored before the signal, because the side bars read items() back from the model in their
    // rebuild.
    m_items = std::move(items);
    emit changed();
}

// ---------------------------------------------------------------------------------------

DesktopNavItem::DesktopNavItem(DesktopNavEntry e, const AppLocalizations &l10n, bool selected,
                               std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_entry(std::move(e)), m_selected(selected)
{
    setObjectName(QStringLiteral("navItem:") + m_entry.target);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    // Compact rows: every destination of a store that sells, serves and has phones fits a
    // window 800 high in either language.
    rowLayout->setContentsMargins(12, 6, 12, 6);
    rowLayout->setSpacing(12);
    const QColor iconColor = QColor::fromRgba(selected ? KivoColors::accent : KivoColors::secondaryText);
    rowLayout->addWidget(new NavIcon(m_entry.icon, m_entry.iconStyle, iconColor, row));
    // A label longer than the bar's room (French ones often are) wraps to a second line
    // rather than being cut; the item grows to hold it.
    m_label = new QLabel(row);
    m_label->setObjectName(QStringLiteral("navLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    QFont f = AppTextStyles::bodyMedium().font();
    f.setPixelSize(14);
    f.setWeight(selected ? QFont::Bold : QFont::Medium);
    m_label->setFont(f);
    m_label->setText(m_entry.labelIn(l10n));
    // The Ignored policy keeps a long label from asking for more width than the bar has; it takes
    // what the stretch gives it and wraps there.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rowLayout->addWidget(m_label, 1);

    m_pressable = new KivoPressable(row, this);
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(true);
    m_pressable->setOnTap(std::move(onTap));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pressable);

    // Items are made afresh for every selection, so each starts in its final colour.
    m_background = QColor::fromRgba(KivoColors::accent);
    // The selected entry gets a 10% accent tint. Others get alpha 0, so paintEvent() can draw the
    // rounded rectangle without checking the selection.
    m_background.setAlphaF(selected ? 0.10 : 0.0);

    // The colour is read once, here; a theme change reaches the label because the side bar then
    // replaces its items.
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, labelColor());
    m_label->setPalette(pal);
}

QString DesktopNavItem::label() const
{
    return m_label->text();
}

QColor DesktopNavItem::labelColor() const
{
    if (m_selected)
        return QColor::fromRgba(KivoColors::accent);
    return AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::textDark) : QColor::fromRgba(KivoColors::textLight);
}

void DesktopNavItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---------------------------------------------------------------------------------------

DesktopNavSidebar::DesktopNavSidebar(QString currentPath, SidebarSources sources, QWidget *parent)
    : QWidget(parent), m_currentPath(std::move(currentPath)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("desktopNavSidebar"));
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 16, 20, 12);
    headerLayout->setSpacing(4);
    m_brand = new QLabel(QStringLiteral("Kivo"), header);
    m_brand->setObjectName(QStringLiteral("sidebarBrand"));
    m_brand->setFont(AppTextStyles::heading2().font());
    QPalette brandPal = m_brand->palette();
    brandPal.setColor(QPalette::WindowText, QColor::fromRgba(KivoColors::accent));
    m_brand->setPalette(brandPal);
    headerLayout->addWidget(m_brand);
    m_storeName = new QLabel(header);
    m_storeName->setObjectName(QStringLiteral("sidebarStoreName"));
    m_storeName->setFont(AppTextStyles::caption().font());
    QPalette greyPal = m_storeName->palette();
    greyPal.setColor(QPalette::WindowText, QColor::fromRgba(KivoColors::secondaryText));
    m_storeName->setPalette(greyPal);
    m_storeName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerLayout->addWidget(m_storeName);
    layout->addWidget(header);

    // Both dividers share one object name, by which rebuild() finds them to set their colour for
    // the current theme.
    auto divider = [this] {
        auto *line = new QWidget(this);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        line->setObjectName(QStringLiteral("sidebarDivider"));
        return line;
    };
    layout->addWidget(divider());

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // When the entries do not fit the height, the application's scroll bar shows that more
    // follow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setObjectName(QStringLiteral("sidebarList"));
    // The list is made transparent so that the background painted by the side bar shows through.
    // The selectors name this scroll area and its direct descendants, which keeps the rule from
    // spreading to the widgets inside the entries.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#sidebarList, QScrollArea#sidebarList > QWidget > QWidget "
                                         "{ background: transparent; }"));
    m_scroll = scroll;
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    // The current destination is brought into view once the list has its size.
    m_list->installEventFilter(this);
    // The viewport is watched as well as the list, because a change in either size can decide
    // whether the current entry is in view.
    scroll->viewport()->installEventFilter(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 8, 12, 8);
    m_listLayout->setSpacing(2);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    layout->addWidget(divider());
    // Settings sits outside the scroll area, so it stays at the bottom while the entries above it
    // scroll.
    auto *settings = new QWidget(this);
    m_settingsLayout = new QVBoxLayout(settings);
    m_settingsLayout->setContentsMargins(12, 8, 12, 12);
    layout->addWidget(settings);

    // Without a model the bar still works, but shows no store name and no entries.
    if (m_sources)
        connect(m_sources.get(), &SidebarModel::changed, this, &DesktopNavSidebar::rebuild);
    WidgetChange::watch(this, WidgetChange::theme, [this] { rebuild(); });
    rebuild();
}

// Brings the bar in line with the model and theme: store name first, then divider colours, then a
// fresh set of entries. It runs once from the constructor and again on each model or theme change.
void DesktopNavSidebar::rebuild()
{
    const QString name = m_sources ? m_sources->items().storeName : QString();
    m_storeName->setVisible(!name.isEmpty());
    // The 40 is the header's left and right margins of 20 each. The full name goes into the
    // tooltip, from which storeNameShown() reads it.
    m_storeName->setText(m_storeName->fontMetrics().elidedText(name, Qt::ElideRight, kWidth - 40));
    m_storeName->setToolTip(name);
    for (QWidget *line : findChildren<QWidget *>(QStringLiteral("sidebarDivider"))) {
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::dividerDark)
                                                              : QColor::fromRgba(KivoColors::borderLight));
        line->setPalette(pal);
    }
    populate();
    update();
}

// Replaces the entries and the settings item. Old items are deleted later, since one of them may
// be handling the tap that led here; hiding them makes the layouts give them no room in the
// meantime.
void DesktopNavSidebar::populate()
{
    for (const QPointer<DesktopNavItem> &item : m_items) {
        if (item) {
            item->hide();
            item->deleteLater();
        }
    }
    // Cleared at once, so items() never mixes outgoing entries with the new ones.
    m_items.clear();
    // No localizations may be found while the bar is not yet in its final place. English labels
    // then serve until a ParentChange or LanguageChange event populates the list again.
    const AppLocalizations *found = AppLocalizations::of(this);
    const AppLocalizations &l10n = found ? *found : AppLocalizations::english();
    auto make = [&](const DesktopNavEntry &e, QVBoxLayout *into) {
        // The tap handler keeps its own copy of the path, because `e` refers into the model, whose
        // items can be replaced while this entry exists.
        const QString target = e.target;
        auto *item = new DesktopNavItem(e, l10n, target == m_currentPath, [this, target] { navigate(target); });
        into->addWidget(item);
        m_items << item;
    };
    // The stretch that keeps entries at the top is the list's last item.
    if (QLayoutItem *stretch = m_listLayout->count() ? m_listLayout->itemAt(m_listLayout->count() - 1) : nullptr;
        stretch && stretch->spacerItem())
        delete m_listLayout->takeAt(m_listLayout->count() - 1);
    // An empty set to bind the reference to when there is no model; it must outlive the loop
    // below.
    const SidebarItems none;
    const SidebarItems &items = m_sources ? m_sources->items() : none;
    for (const DesktopNavEntry &e : items.entries)
        make(e, m_listLayout);
    // Entries are appended, so the previous stretch had to be taken out first. Left in place, it
    // would push the new entries down, and each rebuild would add one more.
    m_listLayout->addStretch(1);
    if (items.settings)
        make(*items.settings, m_settingsLayout);
    // The new items have no position yet, so the first attempt may fail; the flag stays set until
    // one succeeds.
    m_revealPending = true;
    revealCurrent();
}

// Scrolls the current entry into view once per populate(). While the viewport has no height or the
// entry does not yet fit inside it, the method returns with m_revealPending still set, and
// eventFilter() arranges another try. Clearing the flag at the end matters: otherwise a later
// resize would undo the user's own scrolling.
void DesktopNavSidebar::revealCurrent()
{
    if (!m_revealPending || m_scroll->viewport()->height() <= 0)
        return;
    QWidget *view = m_scroll->viewport();
    for (DesktopNavItem *item : items()) {
        // The settings item has a different parent and needs no scrolling. When it is the current
        // one, or nothing is selected, the loop finds no match and the reveal counts as done.
        if (!item->isSelected() || item->parentWidget() != m_list)
            continue;
        m_scroll->ensureWidgetVisible(item, 0, 8);
        // Until the list is laid out at its size the entry is not where it will be: again
        // after the next layout.
        if (!view->rect().contains(QRect(item->mapTo(view, QPoint(0, 0)), item->size())))
            return;
        break;
    }
    m_revealPending = false;
}

// Several resize and layout events can queue several calls; once one succeeds, the rest find
// m_revealPending cleared and return at once. The events themselves are passed on, not consumed.
bool DesktopNavSidebar::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the list lays its entries out: look once that is done.
    if (m_revealPending && (watched == m_list || watched == m_scroll->viewport()) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(this, &DesktopNavSidebar::revealCurrent, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Feedback comes before the path check, so tapping the current entry is still felt although it
// leads nowhere. With no router found, nothing further happens.
void DesktopNavSidebar::navigate(const QString &target)
{
    KivoHaptics::selectionClick();
    if (target == m_currentPath)
        return;
    if (AppRouter *router = AppRouter::of(this))
        router->go(target);
}

// The entries in display order, with settings last if there is one. Items already destroyed have
// turned into null QPointers and are left out.
QList<DesktopNavItem *> DesktopNavSidebar::items() const
{
    QList<DesktopNavItem *> out;
    for (const QPointer<DesktopNavItem> &item : m_items) {
        if (item)
            out << item;
    }
    return out;
}

QStringList DesktopNavSidebar::entryTargets() const
{
    QStringList out;
    for (DesktopNavItem *item : items())
        out << item->entry().target;
    return out;
}

// Gives the full name, not the elided text on screen. isHidden() reports whether the label itself
// was hidden, so the answer is also right before the window is shown.
QString DesktopNavSidebar::storeNameShown() const
{
    return m_storeName->isHidden() ? QString() : m_storeName->toolTip();
}

void DesktopNavSidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::surfaceDark) : QColor(Qt::white));
}

// Only the entries carry translated text, so populate() is enough here; the store name and divider
// colours do not depend on the language.
void DesktopNavSidebar::changeEvent(QEvent *event)
{
    // A new language, or a new place whose language may differ.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        populate();
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------

DesktopNavBottomBar::DesktopNavBottomBar(QString currentPath, SidebarSources sources, QWidget *parent)
    : QWidget(parent), m_currentPath(std::move(currentPath)),
      m_sources(std::move(sources)), m_shown{dashboard, pointOfSale, more}
{
    // The match is exact: a path such as "/dashboard/x" selects More, like any other path that is
    // neither of these two.
    if (m_currentPath == QLatin1String("/dashboard"))
        m_current = dashboard;
    else if (m_currentPath == QLatin1String("/pos"))
        m_current = pointOfSale;
    else
        m_current = more;
    build();
}

// For a caller that handles taps itself: `onTap` receives the item, and the current path and model
// stay unset.
DesktopNavBottomBar::DesktopNavBottomBar(QList<Item> items, Item current, TapHandler onTap, QWidget *parent)
    : QWidget(parent), m_shown(std::move(items)), m_current(current), m_onTap(std::move(onTap))
{
    build();
}

// Builds one button per entry of m_shown. m_items, m_labels and m_icons grow in step with it, so
// index i means the same button in all four lists; the selection, translation and lookup methods
// depend on that.
void DesktopNavBottomBar::build()
{
    setObjectName(QStringLiteral("desktopNavBottomBar"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    struct Spec {
        const char *icon;
        const char *style;
    };
    // Indexed by the Item value, not by position in m_shown, so the rows must keep the order of
    // the enum, as must the texts in retranslate().
    const Spec specs[] = {{"dashboard", "outlined"}, {"point_of_sale", "rounded"}, {"apps", "rounded"}};
    for (const Item item : std::as_const(m_shown)) {
        const Spec &spec = specs[int(item)];
        auto *face = new QWidget;
        auto *column = new QVBoxLayout(face);
        column->setContentsMargins(4, 2, 4, 2);
        column->setSpacing(2);
        QWidget *icon = nullptr;
        if (item == pointOfSale) {
            // A white till on a round accent disc, selected or not.
            auto *disc = new KivoTint(face);
            disc->setObjectName(QStringLiteral("posDisc"));
            disc->setFixedSize(28, 28);
            disc->setFill(QColor::fromRgba(KivoColors::accent));
            disc->setRadius(14);
            auto *discRow = new QHBoxLayout(disc);
            // Margins of 4 on each side leave 28 − 8 = 20, exactly the fixed size of a NavIcon;
            // the radius of 14 is half the side and makes the square a circle.
            discRow->setContentsMargins(4, 4, 4, 4);
            discRow->addWidget(
                new NavIcon(QString::fromLatin1(spec.icon), QString::fromLatin1(spec.style), QColor(Qt::white), disc));
            icon = disc;
        } else {
            icon = new NavIcon(QString::fromLatin1(spec.icon), QString::fromLatin1(spec.style),
                               QColor::fromRgba(KivoColors::secondaryText), face);
        }
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *label = new KivoElidedLabel(QString(), face);
        label->setObjectName(QStringLiteral("bottomNavLabel"));
        label->setAlignment(Qt::AlignHCenter);
        // With the label's own width ignored and an equal stretch for each button, a long text
        // such as "Tableau de bord" does not widen its button at the expense of the others.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
        auto *pressable = new KivoPressable(face, this);
        pressable->setObjectName(QStringLiteral("bottomNav:%1").arg(int(item)));
        pressable->setPressedScale(0.97);
        pressable->setFocusPolicy(Qt::StrongFocus);
        pressable->setOnTap([this, item] { tapped(item); });
        row->addWidget(pressable, 1);
        m_items << pressable;
        m_labels << label;
        m_icons << icon;
    }
    // A repaint is enough for a new theme: paintEvent() reads the background and line colours
    // afresh, while the label and icon colours are the same in light and dark.
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
    applySelection();
    retranslate();
}

// Changes the highlight only. m_currentPath stays as it was, and tapped() goes by that path rather
// than by the highlighted item. An item that is not among the shown ones leaves no button
// highlighted.
void DesktopNavBottomBar::setCurrentItem(Item item)
{
    if (item == m_current)
        return;
    m_current = item;
    applySelection();
}

void DesktopNavBottomBar::applySelection()
{
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
    for (int i = 0; i < m_shown.size(); ++i) {
        const bool selected = m_shown[i] == m_current;
        QFont f = AppTextStyles::caption().font();
        f.setWeight(selected ? QFont::Bold : QFont::Medium);
        m_labels[i]->setFont(f);
        QPalette pal = m_labels[i]->palette();
        pal.setColor(QPalette::WindowText, selected ? accent : grey);
        m_labels[i]->setPalette(pal);
        // The cast fails for the point of sale button, whose icon is the disc around the glyph, so
        // its white till is not recoloured.
        if (auto *icon = dynamic_cast<NavIcon *>(m_icons[i]))
            icon->setColor(selected ? accent : grey);
        // Gives assistive technology the selection, which is otherwise shown only by colour and
        // weight.
        m_items[i]->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
}

// Returns null for an item this bar was not built with.
KivoPressable *DesktopNavBottomBar::pressable(Item item) const
{
    const qsizetype i = m_shown.indexOf(item);
    return i < 0 ? nullptr : m_items.value(i);
}

QString DesktopNavBottomBar::label(Item item) const
{
    const qsizetype i = m_shown.indexOf(item);
    return i < 0 ? QString() : m_labels.value(i)->fullText();
}

void DesktopNavBottomBar::retranslate()
{
    const AppLocalizations *l10n = AppLocalizations::of(this);
    const bool french = l10n && l10n->isFrench();
    // Ordered by Item value and looked up that way, so a bar showing only some items still gets
    // the right names. Without localizations the texts are English.
    const QStringList texts =
        french
            ? QStringList{QStringLiteral("Tableau de bord"), QStringLiteral("Point de vente"), QStringLiteral("Plus")}
            : QStringList{QStringLiteral("Dashboard"), QStringLiteral("Point of Sale"), QStringLiteral("More")};
    for (int i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->setFullText(texts.value(int(m_shown[i])));
        m_items[i]->setAccessibleName(texts.value(int(m_shown[i])));
    }
}

// A handler passed to the constructor takes over completely, More included; otherwise More opens
// the sheet and the other two go through the router.
void DesktopNavBottomBar::tapped(Item item)
{
    KivoHaptics::lightImpact();
    if (m_onTap) {
        m_onTap(item);
        return;
    }
    if (item == more) {
        openMore();
        return;
    }
    const QString target = item == dashboard ? QStringLiteral("/dashboard") : QStringLiteral("/pos");
    // Compares paths, not the highlight, so tapping the destination already open does not navigate
    // to it again.
    if (target == m_currentPath)
        return;
    if (AppRouter *router = AppRouter::of(this))
        router->go(target);
}

// Does nothing while m_moreSheet is set, so repeated taps do not stack sheets.
void DesktopNavBottomBar::openMore()
{
    if (m_moreSheet)
        return;
    // Every destination, as the side bar of wide windows lists them, in a sheet.
    auto *content = new KivoSheetContent(this);
    content->setObjectName(QStringLiteral("moreSheet"));
    content->body()->setContentsMargins(0, 24, 0, 0);
    // Given the same path and model, this list highlights the same destination as a side bar
    // would, and follows model changes while the sheet is open.
    auto *list = new DesktopNavSidebar(m_currentPath, m_sources, content);
    // The side bar's constructor fixes its width, which sets both the minimum and the maximum;
    // both are released so the list can fill the sheet.
    list->setMinimumWidth(0);
    list->setMaximumWidth(QWIDGETSIZE_MAX);
    content->body()->addWidget(list);
    m_moreSheet = list;
    // The sheet is the receiver of the connection made below, so Qt drops that connection when the
    // sheet is destroyed.
    KivoBottomSheet *sheet = content->open(this);
    if (!sheet)
        return;
    // Going anywhere closes it.
    if (AppRouter *router = AppRouter::of(this))
        connect(router, &AppRouter::locationChanged, sheet, &KivoBottomSheet::dismiss);
}

void DesktopNavBottomBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const KivoBottomNavTheme &t = AppTheme::of(this).bottomNav;
    p.fillRect(rect(), t.background);
    // Drawn after the background, or the fill would cover this one-pixel line along the top edge.
    p.fillRect(QRect(0, 0, width(), 1), AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::dividerDark)
                                                               : QColor::fromRgba(KivoColors::borderLight));
}

void DesktopNavBottomBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------------------

DesktopChrome::DesktopChrome(QString currentPath, QWidget *child, SidebarSources sources, QWidget *parent)
    : QWidget(parent), m_currentPath(std::move(currentPath)), m_sources(std::move(sources)), m_child(child)
{
    setObjectName(QStringLiteral("desktopChrome"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row holds the side bar, its divider and the page, in that order; the bottom bar goes
    // below it in the column. The row's stretch gives the page whatever height the bar leaves.
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    column->addLayout(m_row, 1);
    if (child)
        m_row->addWidget(child, 1);
    // This first choice may be made before the frame is in its window; the show and resize events
    // repeat it with the width in force then.
    updateMode();
}

// A bar exists only after its mode has been used, hence the null check. isHidden() makes the
// answer independent of whether the window is on screen yet.
bool DesktopChrome::showsSidebar() const
{
    return m_sidebar && !m_sidebar->isHidden();
}

bool DesktopChrome::showsBottomBar() const
{
    return m_bottomBar && !m_bottomBar->isHidden();
}

// Chooses the bar by the width of the window, not of this widget: 899 gives the bottom bar, 900
// the side bar. Bars are created once and kept, so crossing the limit and back finds the side bar
// as it was left.
void DesktopChrome::updateMode()
{
    const bool wide = isWideContext(this);
    if (wide && !m_sidebar) {
        m_sidebar = new DesktopNavSidebar(m_currentPath, m_sources, this);
        m_divider = new QWidget(this);
        m_divider->setObjectName(QStringLiteral("chromeDivider"));
        m_divider->setFixedWidth(1);
        m_divider->setAutoFillBackground(true);
        // The page is already in the row, so the bar and divider are inserted at 0 and 1 to stand
        // on its left.
        m_row->insertWidget(0, m_sidebar);
        m_row->insertWidget(1, m_divider);
    }
    if (!wide && !m_bottomBar) {
        m_bottomBar = new DesktopNavBottomBar(m_currentPath, m_sources, this);
        // The cast relies on the constructor having installed a QVBoxLayout as this widget's
        // layout.
        static_cast<QVBoxLayout *>(layout())->addWidget(m_bottomBar);
    }
    // The divider is created together with the side bar, so this check covers both pointers.
    if (m_sidebar) {
        QPalette pal = m_divider->palette();
        pal.setColor(QPalette::Window, AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::dividerDark)
                                                              : QColor::fromRgba(KivoColors::borderLight));
        m_divider->setPalette(pal);
        m_sidebar->setVisible(wide);
        m_divider->setVisible(wide);
    }
    if (m_bottomBar)
        m_bottomBar->setVisible(!wide);
}

void DesktopChrome::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The frame and its screen are built before they reach the window; once there, their
    // texts follow the language in force there (a language change reaches every child).
    if (event->type() == QEvent::ParentChange) {
        // sendEvent() delivers at once, so an event on the stack is enough. QWidget passes
        // LanguageChange on to its children, and the nested call to this method does not repeat
        // the step, because its event type is no longer ParentChange.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(this, &change);
    }
}

void DesktopChrome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMode();
}

// By now the frame is in its window, so a mode chosen during construction is corrected even if no
// resize follows.
void DesktopChrome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMode();
}
