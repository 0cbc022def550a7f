/*
 * Builds the ordered entries of the owner's and the salesperson's More pages, and the widgets that
 * show them. Two free functions turn the current store, its rights and a few facts into a list of
 * items, in the order they are appended. The list widget compares that list with the one it holds
 * and, when they differ, replaces its tiles in a scrolling column. A tap passes from the pressable
 * through the tile's callback to the list, which first signals the route and then hands it to the
 * navigator.
 */
#include "features/dashboard/presentation/widgets/home_menu.h"

#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/presentation/dashboard_strings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The route is wrapped in a QVariant, so that a plain Place and a route struct such as
// EmployeeActivityRoute fit the same field of the item.
template <class Route> HomeMenuItem item(const char *icon, const QString &label, const Route &route, QRgb color)
{
    return HomeMenuItem{QString::fromLatin1(icon), label, QVariant::fromValue(route), QColor::fromRgba(color)};
}

// A standard icon in a square tinted with its colour.
class MenuIcon : public QWidget {
public:
    MenuIcon(QString name, QColor color, QWidget *parent) : QWidget(parent), m_name(std::move(name)), m_color(color)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(m_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // Insetting the 40 px square by 10 on each side leaves a centred 20 by 20 area for the
        // icon.
        KivoIcons::drawMaterial(p, QRectF(rect()).adjusted(10, 10, -10, -10), m_name, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

// The chevron at the end of a tile.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget *parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor grey = QColor::fromRgba(KivoColors::muted);
        // A true result ends the painting here. Otherwise the chevron is drawn by hand around the
        // centre (10, 10): from (7, 4) to the tip at (13, 10) and back to (7, 16).
        if (KivoIcons::drawMaterial(p, QRectF(rect()), QStringLiteral("chevron_right"), grey))
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = QRectF(rect()).center();
        p.drawPolyline(QPolygonF{{c.x() - 3, c.y() - 6}, {c.x() + 3, c.y()}, {c.x() - 3, c.y() + 6}});
    }
};

// The tile's card, in the theme's surface with its border.
class TileFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme is read while painting, so a theme change needs no stored colours updated
        // here, just a repaint.
        const bool dark = AppTheme::isDark(this);
        p.setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1));
        p.setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
        // The 1 px pen is centred on the outline, so the half pixel inset keeps the whole border
        // inside the widget instead of having its outer half cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

} // namespace

QList<HomeMenuItem> ownerMoreEntries(const std::optional<StoreModel> &store, const OwnerMoreFacts &facts,
                                     const DashboardStrings &s)
{
    const bool sellsProducts = !store || store->sellsProducts();
    const bool offersServices = store && store->offersServices();
    // Holds the store by reference and is called only within this function. With no store it
    // passes null on to the rights check rather than dereferencing the empty optional.
    auto granted = [&store](const QString &key) { return currentStoreGrants(store ? &*store : nullptr, key); };

    QList<HomeMenuItem> e;
    if (sellsProducts)
        e << item("inventory_2", s.inventory(), Place::inventory, KivoColors::deepBlue);
    // Independent of the product test above: a store that does both gets Inventory first and then
    // these three, while one offering only services starts with Services.
    if (offersServices) {
        e << item("design_services", s.services(), Place::services, KivoColors::violet);
        e << item("handyman", s.jobs(), Place::jobs, KivoColors::information);
        e << item("payments", s.commissions(), Place::commissions, KivoColors::success);
    }
    e << item("receipt_long", s.transactionsList(), Place::transactions, KivoColors::accent);
    e << item("auto_graph", s.analytics(), Place::analytics, KivoColors::success);
    e << item("receipt_long", s.expenses(), Place::expenses, KivoColors::warningDark);
    e << item("people_outline", s.employees(), Place::employees, KivoColors::information);
    e << item("contacts", s.customers(), Place::customers, KivoColors::violet);
    if (sellsProducts)
        e << item("chat_bubble_outline", s.assistantOrders(), Place::agentOrders, KivoColors::deepBlue);
    // Needs both the phones fact, which the caller looks up separately, and the right; the right
    // is not even asked for while the fact is false.
    if (facts.sellsPhones && granted(StorePermission::canSwap))
        e << item("swap_horiz", s.swap(), Place::swap, KivoColors::accent);
    if (sellsProducts)
        e << item("mic_none", s.addStockByVoice(), Place::voiceIntake, KivoColors::violet);
    if (granted(StorePermission::canInvoice))
        e << item("receipt_long", s.invoices(), Place::invoices, KivoColors::information);
    e << item("account_balance_wallet", s.outstandingCredits(), Place::outstandingCredits, KivoColors::failure);
    e << item("money_off", s.pendingIous(), Place::pendingChangeIous, KivoColors::warning);
    // The route carries the id itself, so the entry is left out when there is no id and also when
    // the id is an empty string.
    if (facts.employeeId && !facts.employeeId->isEmpty())
        e << item("badge", s.myActivity(), EmployeeActivityRoute{*facts.employeeId}, KivoColors::deepBlue);
    e << item("emoji_events", s.achievements(), Place::gamification, KivoColors::warning);
    e << item("settings", s.settings(), Place::settings, KivoColors::secondaryText);
    return e;
}

QList<HomeMenuItem> salespersonMoreEntries(const std::optional<StoreModel> &store, const DashboardStrings &s)
{
    auto granted = [&store](const QString &key) { return currentStoreGrants(store ? &*store : nullptr, key); };
    QList<HomeMenuItem> e;
    e << item("receipt_long", s.transactionsList(), Place::transactions, KivoColors::accent);
    if (granted(StorePermission::canManageInventory))
        e << item("inventory_2", s.inventory(), Place::inventory, KivoColors::deepBlue);
    // Either right is enough, so a member who may collect credit but not record it still reaches
    // the list. The change IOUs below follow the same pattern.
    if (granted(StorePermission::canRecordCredit) || granted(StorePermission::canCollectCredit))
        e << item("account_balance_wallet", s.outstandingCredits(), Place::outstandingCredits, KivoColors::failure);
    if (granted(StorePermission::canIssueIou) || granted(StorePermission::canSettleIou))
        e << item("money_off", s.pendingIous(), Place::pendingChangeIous, KivoColors::warning);
    e << item("settings", s.settings(), Place::salespersonSettings, KivoColors::secondaryText);
    return e;
}

// ---------------------------------------------------------------------------------------

HomeMenuTile::HomeMenuTile(HomeMenuItem menuItem, std::function<void()> onTap, bool entrance, QWidget *parent)
    : QWidget(parent), m_item(std::move(menuItem)), m_entrance(entrance)
{
    // The object name contains the label as displayed, so finding a tile by name depends on the
    // language; HomeMenuList::tile() finds it by route instead.
    setObjectName(QStringLiteral("menuTile:") + m_item.label);
    auto *face = new TileFace;
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new MenuIcon(m_item.icon, m_item.color, face));
    auto *label = new KivoElidedLabel(m_item.label, face);
    label->setFont(AppTextStyles::label().font());
    // An ignored width hint lets the layout make the label narrower than its text, which is then
    // elided instead of widening the tile. The stretch of 1 gives it the spare room and keeps the
    // chevron at the end.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    row->addWidget(new Chevron(face));
    // The text colour is stored in the label's palette and would stay as set, so this runs once
    // now and again on each theme change. The update also repaints the face, which picks its own
    // colours.
    auto recolor = [this, label] {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, AppTextStyles::label().resolvedColor(this));
        label->setPalette(pal);
        update();
    };
    recolor();
    WidgetChange::watch(this, WidgetChange::theme, recolor);

    m_pressable = new KivoPressable(face, this);
    m_pressable->setPressedScale(0.97);
    // The tap handler below gives the tick itself, so the pressable's own haptic is switched off.
    m_pressable->setHaptic(false);
    m_pressable->setAccessibleName(m_item.label);
    m_pressable->setFocusPolicy(Qt::StrongFocus);
    // The callback is moved into the handler and may be empty; calling an empty std::function
    // would throw, hence the check.
    m_pressable->setOnTap([onTap = std::move(onTap)] {
        KivoHaptics::lightImpact();
        if (onTap)
            onTap();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pressable);
}

void HomeMenuTile::playEntrance()
{
    KivoEntrance entrance;
    entrance.durationMs = 250;
    entrance.slideFraction = 0.04;
    entrance.curve = QEasingCurve(QEasingCurve::OutCubic);
    // Played on the pressable inside, not on the tile, which is the widget the list's column lays
    // out.
    playKivoEntrance(m_pressable, entrance);
}

void HomeMenuTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared before playing, so hiding and showing the page again does not repeat the
    // entrance.
    if (m_entrance) {
        m_entrance = false;
        playEntrance();
    }
}

// ---------------------------------------------------------------------------------------

HomeMenuList::HomeMenuList(bool entrance, std::shared_ptr<Navigator> navigator, QWidget *parent)
    : QWidget(parent), m_entrance(entrance), m_navigator(std::move(navigator))
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeMenuScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, so with the horizontal bar off long labels are elided
    // rather than scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(8);
    // The stretch takes the height left over and so keeps a short list at the top. setItems()
    // inserts tiles by index from 0, which leaves it last.
    column->addStretch(1);
    scroll->setWidget(m_column);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void HomeMenuList::setItems(const QList<HomeMenuItem> &items)
{
    // An equal list keeps its tiles, so frequent calls neither rebuild the column nor replay the
    // entrances.
    if (items == m_items && !m_tiles.isEmpty())
        return;
    m_items = items;
    auto *column = static_cast<QVBoxLayout *>(m_column->layout());
    // Deletion is deferred because this can run inside the tap of one of these tiles. Hiding them
    // takes them off the screen and out of the layout's space at once. They keep their layout
    // slots until deleted: with three old and two new tiles, the new ones sit at 0 and 1, the old
    // ones at 2 to 4 and the stretch at 5.
    for (HomeMenuTile *tile : std::as_const(m_tiles)) {
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    int at = 0;
    for (const HomeMenuItem &entry : items) {
        // Copied so that the tile's callback owns its route and does not depend on the caller's
        // list.
        const QVariant route = entry.route;
        auto *tile = new HomeMenuTile(
            entry, [this, route] { open(route); }, m_entrance, m_column);
        column->insertWidget(at++, tile);
        m_tiles << tile;
    }
}

QVariantList HomeMenuList::routes() const
{
    QVariantList out;
    for (const HomeMenuItem &i : m_items)
        out << i.route;
    return out;
}

// Gives the first tile with an equal route, or null when the current entries do not include it.
HomeMenuTile *HomeMenuList::tile(const QVariant &route) const
{
    for (HomeMenuTile *t : m_tiles)
        if (t->item().route == route)
            return t;
    return nullptr;
}

void HomeMenuList::open(const QVariant &route)
{
    // Listeners run before the navigator, and without a navigator the signal is all that happens.
    // The route refers to the copy inside the tapped tile's callback, another reason why
    // setItems() defers deletion.
    emit opened(route);
    if (m_navigator)
        m_navigator->open(this, route);
}
