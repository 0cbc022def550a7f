/*
 * Builds the owner's home and keeps it in step with the window's width, the current store, the
 * theme and the language. The app bar only emits signals; the screen answers them by opening pages
 * through the navigator or by showing the store picker. Resize, show and tab changes all end in
 * updateLayout(), which picks the bars and the page from the width and the selected tab. Store
 * changes, the first show and returns from the sale screen all end in bindToCurrentStore(), which
 * does nothing until the screen has been shown once. Dependencies are tested before use because
 * several of them may be absent.
 */
#include "features/dashboard/presentation/screens/dashboard_screen.h"

#include "core/error/guarded.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/startup_mark.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_keys.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/dashboard/presentation/widgets/dashboard_body.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/owner_more_page.h"
#include "features/dashboard/presentation/widgets/store_picker_sheet.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using DashboardText::setTextColor;

namespace {

// Reads the theme at the moment of the call. Painting code gets the right colour on its next
// repaint, but a label coloured with it must be coloured again when the theme changes.
QColor inkOf(const QWidget *w)
{
    return QColor::fromRgba(AppTheme::isDark(w) ? KivoColors::textDark : KivoColors::textLight);
}

// A small rounded tile holding a standard icon, with an optional red dot at its top right.
class IconTile : public QWidget {
public:
    IconTile(QString icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(40, 40); }
    void setDot(bool dot)
    {
        m_dot = dot;
        // Only schedules a repaint, so setting the dot several times in one turn costs one
        // painting.
        update();
    }
    bool hasDot() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark(this);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::fillLight));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The inset of 10 on each side leaves the icon a 20 by 20 square in the 40 by 40 tile.
        KivoIcons::drawMaterial(p, QRectF(rect()).adjusted(10, 10, -10, -10), m_icon, inkOf(this));
        if (m_dot) {
            p.setBrush(QColor::fromRgba(KivoColors::failure));
            // On the 40 wide tile the centre is (31, 9) and the radius 4.5, so the dot covers 26.5
            // to 35.5 across and 4.5 to 13.5 down, inside the tile.
            p.drawEllipse(QPointF(width() - 9, 9), 4.5, 4.5);
        }
    }

private:
    QString m_icon;
    bool m_dot = false;
};

// The store category's icon in the accent.
class CategoryGlyph : public QWidget {
public:
    CategoryGlyph(QIcon icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The pixmap is asked for at the screen's pixel ratio to stay sharp: at ratio 2 the 22 by
        // 22 glyph is up to 44 by 44 pixels.
        QPixmap pm = m_icon.pixmap(size(), devicePixelRatioF());
        QPixmap tinted(pm.size());
        // The copy has the pixmap's size in device pixels, so it needs the same ratio; without it
        // a 44 pixel copy would be drawn 44 units wide and be cut off by the 22 unit widget.
        tinted.setDevicePixelRatio(pm.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            // The inner block ends this painter before the copy is drawn, since a pixmap should
            // not be drawn while a painter is still active on it.
            QPainter tp(&tinted);
            tp.drawPixmap(0, 0, pm);
            // SourceIn keeps the alpha already in the copy and takes the colour from the fill, so
            // the icon's shape stays and its own colours are replaced by the accent.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), QColor::fromRgba(KivoColors::accent));
        }
        p.drawPixmap(0, 0, tinted);
    }

private:
    QIcon m_icon;
};

class ArrowGlyph : public QWidget {
public:
    explicit ArrowGlyph(QWidget *parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        KivoIcons::drawMaterial(p, QRectF(rect()), QStringLiteral("keyboard_arrow_down"), inkOf(this));
    }
};

// Wraps a face in a button that keyboard and screen reader users can reach as well. The
// pressable's own haptic is turned off because the tap handler gives a light impact itself, before
// the action runs. The action must not be empty: it is called without a test.
KivoPressable *tilePressable(QWidget *face, QWidget *parent, const QString &name, std::function<void()> onTap)
{
    auto *pressable = new KivoPressable(face, parent);
    pressable->setPressedScale(0.97);
    pressable->setHaptic(false);
    pressable->setAccessibleName(name);
    pressable->setFocusPolicy(Qt::StrongFocus);
    pressable->setOnTap([onTap = std::move(onTap)] {
        KivoHaptics::lightImpact();
        onTap();
    });
    return pressable;
}

} // namespace

// ---- HomeAppBar ------------------------------------------------------------------------

HomeAppBar::HomeAppBar(std::shared_ptr<const Session> session, NotificationCubit *notifications, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_notifications(notifications)
{
    setObjectName(QStringLiteral("homeAppBar"));
    setFixedHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    const DashboardStrings s = DashboardStrings::of(this);

    auto *bellFace = new IconTile(QStringLiteral("notifications_none"), nullptr);
    m_bell = tilePressable(bellFace, this, s.notifications(), [this] { emit notificationsRequested(); });
    m_bell->setObjectName(QStringLiteral("notificationBell"));
    m_settings = tilePressable(new IconTile(QStringLiteral("settings"), nullptr), this, s.settings(),
                               [this] { emit settingsRequested(); });
    m_settings->setObjectName(QStringLiteral("settingsButton"));

    // The title sits in the middle: the actions' width is kept free on the left as well.
    auto *leftPad = new QWidget(this);
    // Two tiles of 40 and the gap of 8 between them make 88. It must follow the size of IconTile
    // and the row's spacing, or the title drifts off the middle.
    leftPad->setFixedWidth(2 * 40 + 8);
    row->addWidget(leftPad);
    row->addStretch(1);
    m_titleHolder = new QWidget(this);
    auto *holder = new QHBoxLayout(m_titleHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_titleHolder);
    row->addStretch(1);
    row->addWidget(m_bell);
    row->addWidget(m_settings);

    if (m_session)
        connect(m_session.get(), &Session::changed, this, &HomeAppBar::rebuildTitle);
    if (m_notifications) {
        // The dot needs a loaded state as well as a count above zero, so a count from before
        // loading never lights it. The same function serves each state change and is called once
        // below, for the state that is already there.
        auto dot = [this, bellFace] {
            const NotificationState &n = m_notifications->state();
            bellFace->setDot(n.loaded && n.unreadCount > 0);
        };
        connect(m_notifications, &StateHolderBase::stateChanged, this, dot);
        dot();
    }
    // The title's labels get their colour when they are built, so a new theme means building the
    // title again; update() repaints the bar's background.
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        rebuildTitle();
        update();
    });
    rebuildTitle();
}

// The full text, even where the label on screen shortens a long store name.
QString HomeAppBar::titleText() const
{
    return m_title;
}

// Reads the dot from the tile itself rather than from the notification state, so it tells what is
// really painted.
bool HomeAppBar::showsUnreadDot() const
{
    auto *tile = m_bell ? dynamic_cast<IconTile *>(m_bell->child()) : nullptr;
    return tile && tile->hasDot();
}

// Empties the holder and builds either a plain label or the tappable store title, so at most one
// of m_plainTitle and m_storeTitle is set. Session changes, theme changes and language changes all
// lead here.
void HomeAppBar::rebuildTitle()
{
    auto *holder = static_cast<QHBoxLayout *>(m_titleHolder->layout());
    while (QLayoutItem *item = holder->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once because deleteLater() acts only when control is back in the event
            // loop; until then the old title would show beside the new one. Deleting it directly
            // could destroy a widget whose own handler is still running.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; deleting it does not delete the
        // widget it held.
        delete item;
    }
    // Cleared before anything new is built, so that storeTitle() cannot return a widget waiting
    // for deletion.
    m_storeTitle = nullptr;
    m_plainTitle = nullptr;
    const DashboardStrings s = DashboardStrings::of(this);
    const std::optional<StoreModel> store = sessionStore(m_session);
    if (!store) {
        m_title = s.dashboard();
        m_plainTitle = new QLabel(m_title, m_titleHolder);
        m_plainTitle->setObjectName(QStringLiteral("homeTitle"));
        m_plainTitle->setFont(AppTextStyles::heading3().font());
        setTextColor(m_plainTitle, inkOf(this));
        holder->addWidget(m_plainTitle);
        return;
    }
    m_title = store->name;
    auto *face = new QWidget;
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    row->addWidget(new CategoryGlyph(categoryIcon(*store), face));
    auto *name = new KivoElidedLabel(store->name, face);
    name->setObjectName(QStringLiteral("homeTitle"));
    name->setFont(AppTextStyles::heading3().font());
    // Caps the name at 360 so that a long one is shortened instead of pushing the bell and the
    // settings button aside.
    name->setMaximumWidth(360);
    setTextColor(name, inkOf(this));
    row->addWidget(name);
    row->addWidget(new ArrowGlyph(face));
    m_storeTitle = tilePressable(face, m_titleHolder, store->name, [this] { emit storePickerRequested(); });
    m_storeTitle->setObjectName(QStringLiteral("storeTitle"));
    holder->addWidget(m_storeTitle);
}

void HomeAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).appBar.background);
}

void HomeAppBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuildTitle();
}

// ---- DashboardScreen -------------------------------------------------------------------

DashboardScreen::DashboardScreen(Dependencies deps, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("dashboardScreen"));
    // A home holds tabs, each a screen of its own: Return in the sale screen's search (where a
    // scanner ends each code) must not press a button of the home, nor Escape leave it.
    KivoKeys::markForm(this, false);
    auto *frame = new QWidget;
    m_row = new QHBoxLayout(frame);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);

    // The side bar (on a desktop) stays at the window's edge; the column beside it keeps to
    // the home's width.
    m_column = new QWidget(frame);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    KivoPage::keepToContentWidth(m_column, DashboardBody::kMaxScreenWidth);
    m_appBar = new HomeAppBar(m_deps.session, m_deps.notifications, m_column);
    connect(m_appBar, &HomeAppBar::storePickerRequested, this, &DashboardScreen::showStorePicker);
    connect(m_appBar, &HomeAppBar::settingsRequested, this, [this] { open(Place::settings); });
    connect(m_appBar, &HomeAppBar::notificationsRequested, this, [this] {
        // The return handler may run after the notification cubit is gone, hence the guarded
        // pointer. Reading the count again on return lets the bell's dot follow what was read
        // meanwhile, through the cubit's state change.
        QPointer<NotificationCubit> notifications = m_deps.notifications;
        open(Place::notifications, [notifications] {
            if (notifications)
                Guarded::startDetached(notifications->loadUnreadCount());
        });
    });
    column->addWidget(m_appBar);

    m_pages = new QStackedWidget(m_column);
    m_body = new DashboardBody({m_deps.cubit.get(), m_deps.figures, m_deps.session, m_deps.navigator}, m_pages);
    // Holds index 1 of the stack so that the More page keeps index 2. It is not meant to be seen:
    // onNavTap() pushes the sale screen and never selects this tab.
    m_posPlaceholder = new QWidget(m_pages);
    m_posPlaceholder->setObjectName(QStringLiteral("posRedirect"));
    m_more = new OwnerMorePage({m_deps.stock, m_deps.session, m_deps.navigator}, m_pages);
    // The pages must be added in the order of the Tab values, since updateLayout() uses the tab as
    // the stack's index.
    m_pages->addWidget(m_body);
    m_pages->addWidget(m_posPlaceholder);
    m_pages->addWidget(m_more);
    column->addWidget(m_pages, 1);
    m_row->addWidget(m_column, 1);
    setBody(frame);

    // Every store state binds the figures to that state's current store.
    if (m_deps.stores)
        m_deps.stores->onChange(this, [this] { bindToCurrentStore(); });
    updateLayout();
    StartupMark::reach("home-built");
}

DashboardScreen::~DashboardScreen()
{
    // The cubit is held by a shared pointer, so it may outlive the screen if someone else holds
    // it; closing it stops its watching in any case.
    if (m_deps.cubit)
        m_deps.cubit->close();
}

bool DashboardScreen::showsSidebar() const
{
    // isHidden() tells whether the bar itself was hidden; isVisible() would also be false while
    // the window is not on screen yet.
    return m_sidebar && !m_sidebar->isHidden();
}

bool DashboardScreen::showsBottomBar() const
{
    return m_bottomBar && !m_bottomBar->isHidden();
}

QWidget *DashboardScreen::currentPage() const
{
    return m_pages->currentWidget();
}

// Can be run any number of times. Each bar is built the first time its layout is needed and
// afterwards only shown or hidden. The selected tab is left alone: with More selected, widening
// the window shows the dashboard and narrowing it again brings More back.
void DashboardScreen::updateLayout()
{
    m_desktop = isWideWidth(width());
    if (m_desktop && !m_sidebar) {
        m_sidebar = new DesktopNavSidebar(m_deps.sidebarLocation, m_deps.sidebar, this);
        m_divider = new QWidget(this);
        m_divider->setObjectName(QStringLiteral("homeDivider"));
        m_divider->setFixedWidth(1);
        m_divider->setAutoFillBackground(true);
        // The side bar and its divider go in front of the column, which was added to the row
        // earlier.
        m_row->insertWidget(0, m_sidebar);
        m_row->insertWidget(1, m_divider);
    }
    if (!m_desktop && !m_bottomBar) {
        // Tab values and the bar's items are cast into each other here and in selectTab(), so
        // their numbers must stay equal.
        m_bottomBar = new DesktopNavBottomBar(
            {DesktopNavBottomBar::dashboard, DesktopNavBottomBar::pointOfSale, DesktopNavBottomBar::more},
            DesktopNavBottomBar::Item(int(m_tab)), [this](DesktopNavBottomBar::Item item) { onNavTap(int(item)); },
            m_column);
        static_cast<QVBoxLayout *>(m_column->layout())->addWidget(m_bottomBar);
    }
    if (m_sidebar) {
        m_sidebar->setVisible(m_desktop);
        m_divider->setVisible(m_desktop);
        QPalette pal = m_divider->palette();
        pal.setColor(QPalette::Window,
                     QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight));
        m_divider->setPalette(pal);
    }
    if (m_bottomBar)
        m_bottomBar->setVisible(!m_desktop);
    // The wide layout always shows the dashboard; the narrow one the selected tab.
    m_pages->setCurrentIndex(m_desktop ? int(dashboardTab) : int(m_tab));
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    updateLayout();
}

void DashboardScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    updateLayout();
    // The layout is checked at every show, but the first binding is scheduled only once.
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // Bound once the first frame is on screen.
    QTimer::singleShot(0, this, &DashboardScreen::bindToCurrentStore);
}

// Store states that arrive before the first show are dropped here without loss, because the
// binding scheduled by showEvent() reads the session afresh. Without a current store an empty id
// is passed on, which leaves the last binding as it was.
void DashboardScreen::bindToCurrentStore()
{
    if (!m_firstFrameSeen || !m_deps.session)
        return;
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    bindDashboardToStore(store ? store->id : QString());
}

void DashboardScreen::bindDashboardToStore(const QString &storeId)
{
    if (storeId.isEmpty())
        return;
    // The cubit ignores a store it already watches, so repeated calls are cheap, while the refresh
    // is asked for each time. Binding first means the cubit is watching before the refresh starts.
    if (m_deps.cubit)
        m_deps.cubit->bindStore(storeId);
    if (m_deps.refreshStore)
        m_deps.refreshStore(storeId);
}

void DashboardScreen::selectTab(Tab tab)
{
    // Set before updateLayout(), which reads it to choose the page.
    m_tab = tab;
    if (m_bottomBar)
        m_bottomBar->setCurrentItem(DesktopNavBottomBar::Item(int(tab)));
    updateLayout();
}

void DashboardScreen::onNavTap(int index)
{
    if (index == pointOfSaleTab) {
        // The sale screen is pushed; the selected tab stays.
        QPointer<DashboardScreen> self = this;
        // The screen may be gone when the sale screen returns, so the handler holds a guarded
        // pointer instead of a bare this.
        open(Place::pos, [self] {
            if (self)
                self->bindToCurrentStore();
        });
        // Puts the bar's mark back on the page still shown: tapping the sale item from More leaves
        // item 2 marked, not 1.
        if (m_bottomBar)
            m_bottomBar->setCurrentItem(DesktopNavBottomBar::Item(int(m_tab)));
        return;
    }
    // Whatever is neither the sale screen nor More falls back to the dashboard. Tapping the
    // dashboard item binds again even when it is already selected, which also asks for a refresh.
    selectTab(index == moreTab ? moreTab : dashboardTab);
    if (index == dashboardTab)
        bindToCurrentStore();
}

void DashboardScreen::showStorePicker()
{
    // One picker at a time. The guarded pointer becomes null when the sheet is deleted, and only
    // then can another be opened.
    if (m_picker)
        return;
    auto *sheet = new StorePickerSheet(m_deps.session, m_deps.stores, this);
    m_picker = sheet;
    connect(sheet, &StorePickerSheet::createStoreRequested, this, [this] { open(Place::addStore); });
    sheet->open(this);
}

// Does nothing without a navigator. The page's result is dropped; onReturn only learns that the
// page came back. An empty onReturn takes the other branch, since calling an empty function would
// throw.
void DashboardScreen::open(Place place, std::function<void()> onReturn)
{
    if (!m_deps.navigator)
        return;
    if (onReturn)
        m_deps.navigator->open(this, place, [onReturn = std::move(onReturn)](const QVariant &) { onReturn(); });
    else
        m_deps.navigator->open(this, place);
}

StorePickerSheet *DashboardScreen::storePicker() const
{
    return m_picker.data();
}

void DashboardScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    // Moved into a window of another language: every piece built before the move (the bars,
    // the pages) reads its texts again; the event reaches them all.
    if (event->type() == QEvent::ParentChange) {
        // sendEvent() delivers before it returns, so the event can live on the stack. It comes
        // back into this method as a LanguageChange, which fails the test above, so it is not sent
        // again.
        QEvent language(QEvent::LanguageChange);
        QCoreApplication::sendEvent(this, &language);
    }
}
