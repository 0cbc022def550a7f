/*
 * Builds a home of two stacked pages, the sale screen and the More menu, with a rail at the side
 * on wide windows or a bottom bar below on the others. A tap in either bar comes back through
 * selectTab, which stores the tab in m_tab and hands it to the page stack and to the bars that
 * exist so far. Resizes and shows go through updateLayout, which creates a bar the first time it
 * is needed and afterwards only shows or hides it. Session changes rebuild the More menu and, once
 * the home has been shown, may start a store refresh.
 */
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"

#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_keys.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/dashboard/presentation/widgets/home_menu.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// ---- SalespersonMorePage ---------------------------------------------------------------

SalespersonMorePage::SalespersonMorePage(std::shared_ptr<const Session> session, std::shared_ptr<Navigator> navigator,
                                         QWidget *parent)
    : QWidget(parent), m_session(std::move(session))
{
    setObjectName(QStringLiteral("salespersonMorePage"));
    m_list = new HomeMenuList(false, std::move(navigator), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // The session is optional: without one nothing is followed, but the menu is still built once
    // below.
    if (m_session)
        connect(m_session.get(), &Session::changed, this, &SalespersonMorePage::rebuild);
    rebuild();
}

QVariantList SalespersonMorePage::routes() const
{
    return m_list->routes();
}

// Replaces the whole menu, since both the entries and their texts may differ: the entries depend
// on the current store, the texts on the language found from this widget.
void SalespersonMorePage::rebuild()
{
    const std::optional<StoreModel> store = sessionStore(m_session);
    m_list->setItems(salespersonMoreEntries(store, DashboardStrings::of(this)));
}

void SalespersonMorePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

// ---- SalespersonNavRail ----------------------------------------------------------------

namespace {

// Paints one rail destination: icon above label. It takes no input itself; the KivoPressable
// around it handles taps, and the rail pushes the selection and the label in through the setters,
// which repaint.
class RailFace : public QWidget {
public:
    RailFace(QString icon, bool disc, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)), m_disc(disc)
    {
        // The rail keeps a margin of 4 on each side, so the face takes 96 - 8 = 88 of its width.
        setFixedSize(SalespersonNavRail::kWidth - 8, 64);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    void setLabel(const QString &label)
    {
        m_label = label;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(KivoColors::accent);
        const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
        // On a face 88 wide the pill runs from x 16 to 72 and y 4 to 36, and the icon box below
        // from x 32 to 56 and y 8 to 32, so both share the centre (44, 20). Change one and the
        // other must follow.
        const QRectF indicator(width() / 2.0 - 28, 4, 56, 32);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(KivoColors::withOpacity(accent, 0.14));
            p.drawRoundedRect(indicator, 16, 16);
        }
        const QRectF iconBox(width() / 2.0 - 12, 8, 24, 24);
        // The disc variant looks the same selected or not, apart from the pill and the label: a
        // filled circle 28 across with a white 16 pixel glyph inside. The plain variant shows its
        // selection in the icon's colour as well.
        if (m_disc) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(iconBox.adjusted(-2, -2, 2, 2));
            KivoIcons::drawMaterial(p, iconBox.adjusted(4, 4, -4, -4), m_icon, Qt::white);
        } else {
            KivoIcons::drawMaterial(p, iconBox, m_icon, m_selected ? accent : grey);
        }
        QFont f = AppTextStyles::caption().font();
        f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(m_selected ? accent : grey);
        p.drawText(QRectF(0, 40, width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                   fontMetrics().elidedText(m_label, Qt::ElideRight, width()));
    }

private:
    QString m_icon;
    QString m_label;
    bool m_disc;
    bool m_selected = false;
};

} // namespace

// The rail never selects by itself on a tap: it calls onTap, and the owner answers with
// setSelected. An owner that ignores the call leaves the old destination highlighted.
SalespersonNavRail::SalespersonNavRail(int selected, std::function<void(int)> onTap, QWidget *parent)
    : QWidget(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("salespersonRail"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 12, 4, 12);
    column->setSpacing(12);
    // The group sits near the top (a twentieth of the free height above it).
    column->addStretch(1);
    // The order here is the index passed to onTap and must match the labels in retranslate and the
    // values of the screen's Tab enum. Only the first entry gets the disc.
    const char *icons[] = {"point_of_sale", "grid_view"};
    for (int i = 0; i < 2; ++i) {
        auto *face = new RailFace(QString::fromLatin1(icons[i]), i == 0, nullptr);
        auto *item = new KivoPressable(face, this);
        item->setObjectName(QStringLiteral("railItem:%1").arg(i));
        item->setPressedScale(0.97);
        item->setFocusPolicy(Qt::StrongFocus);
        item->setOnTap([onTap, i] {
            KivoHaptics::lightImpact();
            onTap(i);
        });
        column->addWidget(item, 0, Qt::AlignHCenter);
        m_items << item;
    }
    column->addStretch(19);
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
    retranslate();
    setSelected(selected);
}

// The cast relies on the constructor wrapping a RailFace in each item. An index outside the list
// leaves no destination highlighted.
void SalespersonNavRail::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_items.size(); ++i)
        static_cast<RailFace *>(m_items[i]->child())->setSelected(i == index);
}

// Sets each text twice, once for painting and once as the accessible name, because the label is
// drawn by hand and is not a text widget that assistive tools could read.
void SalespersonNavRail::retranslate()
{
    const DashboardStrings s = DashboardStrings::of(this);
    const QString labels[] = {s.pointOfSale(), s.more()};
    for (int i = 0; i < m_items.size(); ++i) {
        static_cast<RailFace *>(m_items[i]->child())->setLabel(labels[i]);
        m_items[i]->setAccessibleName(labels[i]);
    }
}

void SalespersonNavRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).bottomNav.background);
}

void SalespersonNavRail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The strings are looked up from the widget, so a new parent can mean another language. The
    // rail gets such a change when the screen's row layout takes it over.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

// ---- SalespersonDashboardScreen --------------------------------------------------------

SalespersonDashboardScreen::SalespersonDashboardScreen(Dependencies deps, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("salespersonDashboardScreen"));
    // A home holds tabs, each a screen of its own: Return in the sale screen's search (where a
    // scanner ends each code) must not press a button of the home, nor Escape leave it.
    KivoKeys::markForm(this, false);
    auto *frame = new QWidget;
    m_row = new QHBoxLayout(frame);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_column = new QWidget(frame);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(m_column);
    m_sale = m_deps.saleScreen ? m_deps.saleScreen() : nullptr;
    // Without a builder, or when it returns null, an empty page takes the sale screen's place, so
    // the More page still lands at index 1.
    if (!m_sale)
        m_sale = new QWidget;
    // The order of these two addWidget calls matters: the Tab values serve directly as stack
    // indexes, 0 for the sale screen and 1 for More.
    m_pages->addWidget(m_sale);
    m_more = new SalespersonMorePage(m_deps.session, m_deps.navigator, m_pages);
    m_pages->addWidget(m_more);
    column->addWidget(m_pages, 1);
    m_row->addWidget(m_column, 1);
    setBody(frame);
    // The store may become known only after the first frame (a sign-in hands the store list
    // over as the home opens): its refresh is asked for then.
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] {
            if (m_firstFrameSeen)
                refreshCurrentStore();
        });
    updateLayout();
}

// Asks isHidden and not isVisible, so the answer follows what updateLayout chose even while the
// window itself is not on screen yet. False until the rail is first needed.
bool SalespersonDashboardScreen::showsRail() const
{
    return m_rail && !m_rail->isHidden();
}

bool SalespersonDashboardScreen::showsBottomBar() const
{
    return m_bottomBar && !m_bottomBar->isHidden();
}

QWidget *SalespersonDashboardScreen::currentPage() const
{
    return m_pages->currentWidget();
}

// The single place where the tab changes. Any index other than moreTab counts as the point of
// sale, so 7 selects tab 0. A bar that does not exist yet is skipped; it reads m_tab when it is
// created.
void SalespersonDashboardScreen::selectTab(int index)
{
    m_tab = index == moreTab ? moreTab : pointOfSaleTab;
    if (m_rail)
        m_rail->setSelected(int(m_tab));
    if (m_bottomBar)
        m_bottomBar->setCurrentItem(m_tab == moreTab ? DesktopNavBottomBar::more : DesktopNavBottomBar::pointOfSale);
    m_pages->setCurrentIndex(int(m_tab));
}

// Safe to call repeatedly: each bar is created once, starting on the current tab, and is then only
// shown or hidden. Crossing the width limit therefore keeps the tab and leaves both pages
// untouched.
void SalespersonDashboardScreen::updateLayout()
{
    const bool wide = isWideContext(this);
    if (wide && !m_rail) {
        m_rail = new SalespersonNavRail(
            int(m_tab), [this](int i) { selectTab(i); }, this);
        m_divider = new QWidget(this);
        m_divider->setObjectName(QStringLiteral("railDivider"));
        m_divider->setFixedWidth(1);
        m_divider->setAutoFillBackground(true);
        // Positions 0 and 1 put the rail and its divider in front of the column, which the
        // constructor has already added to the row.
        m_row->insertWidget(0, m_rail);
        m_row->insertWidget(1, m_divider);
    }
    if (!wide && !m_bottomBar) {
        m_bottomBar = new DesktopNavBottomBar(
            {DesktopNavBottomBar::pointOfSale, DesktopNavBottomBar::more},
            m_tab == moreTab ? DesktopNavBottomBar::more : DesktopNavBottomBar::pointOfSale,
            [this](DesktopNavBottomBar::Item item) {
                selectTab(item == DesktopNavBottomBar::more ? moreTab : pointOfSaleTab);
            },
            m_column);
        static_cast<QVBoxLayout *>(m_column->layout())->addWidget(m_bottomBar);
    }
    // The divider is created together with the rail, so testing the rail covers both.
    if (m_rail) {
        m_rail->setVisible(wide);
        m_divider->setVisible(wide);
        QPalette pal = m_divider->palette();
        pal.setColor(QPalette::Window,
                     QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight));
        m_divider->setPalette(pal);
    }
    if (m_bottomBar)
        m_bottomBar->setVisible(!wide);
    m_pages->setCurrentIndex(int(m_tab));
}

void SalespersonDashboardScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    updateLayout();
}

// The layout is settled again on each show, but the refresh is scheduled on the first one only.
void SalespersonDashboardScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    updateLayout();
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // A zero timer runs once control is back in the event loop, so the refresh does not hold up
    // the show event.
    QTimer::singleShot(0, this, &SalespersonDashboardScreen::refreshCurrentStore);
}

// Called after the first show and on each later session change, so most of its work is deciding
// that nothing is due: no session, no callback, no known store, or the store asked for last.
void SalespersonDashboardScreen::refreshCurrentStore()
{
    if (!m_deps.session || !m_deps.refreshStore)
        return;
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    if (!store || store->id.isEmpty() || store->id == m_refreshedStoreId)
        return;
    // Noted before the call, so a session change raised during the refresh does not start it
    // again. Only the last id is kept: going from store A to B and back to A asks three times.
    m_refreshedStoreId = store->id;
    m_deps.refreshStore(store->id);
}

void SalespersonDashboardScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    // Moved into a window of another language: every piece built before the move (the bars,
    // the pages) reads its texts again; the event reaches them all.
    if (event->type() == QEvent::ParentChange) {
        QEvent language(QEvent::LanguageChange);
        // QWidget passes a language change on to its children, so one event sent here is enough.
        // It also comes back to this method, where only a parent change enters the branch, so it
        // does not repeat.
        QCoreApplication::sendEvent(this, &language);
    }
}
