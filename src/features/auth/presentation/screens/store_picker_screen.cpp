/*
 * Lists the session's stores as cards, switches to the tapped one and goes to the dashboard when
 * that switch ends with a loaded list. A store change reaches onStoreState, which runs rebuild to
 * match the cards to the list, then refresh to match callbacks, spinners and the veil to the
 * switching state. A tap records the id in m_switchingTo and starts switchTo; onStoreState clears
 * the id on success, and the end of the coroutine clears it otherwise. m_switchingScreen is
 * refresh's copy of the holder's own switching flag.
 */
#include "features/auth/presentation/screens/store_picker_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/session/session.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// StoreCard's sizeHint and paintEvent both rely on the padding and the icon size, so the reserved
// height and the drawing change together.
constexpr int kCardPadding = 20;
constexpr int kIconSize = 32;
constexpr int kEntranceMs = 280;

QIcon plusIcon()
{
    // The strokes run from 8 to 32 and cross at 20, the middle of the 40 px pixmap, which leaves
    // room for the round caps.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 8), QPointF(20, 32));
    p.drawLine(QPointF(8, 20), QPointF(32, 20));
    return QIcon(pm);
}

// The dark veil over the picker while a switch runs, with the loader in its middle.
class SwitchOverlay : public QWidget {
public:
    // Sits in no layout, so the picker has to place and raise it. Lying on top, it also receives
    // the clicks aimed at the cards beneath.
    explicit SwitchOverlay(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("storePickerOverlay"));
        auto *layout = new QGridLayout(this);
        layout->addWidget(new KivoLoading(36, this), 0, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(KivoColors::dimmed));
    }
};

} // namespace

// ---------------------------------------------------------------------------------------

StoreCard::StoreCard(StoreModel store, QWidget *parent) : QWidget(parent), m_store(std::move(store))
{
    // The name carries the id given at construction and is not updated by setStore.
    setObjectName(QStringLiteral("storeCard_") + m_store.id);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_store.name);
    m_spinner.setStartValue(0.0);
    m_spinner.setEndValue(360.0);
    // One turn takes 900 ms, repeated until setSwitching stops it.
    m_spinner.setDuration(900);
    m_spinner.setLoopCount(-1);
    connect(&m_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Takes newer data for the same store. The id must stay the same, because the object name and the
// tap callback were made with it; rebuild ensures this by matching cards on the id.
void StoreCard::setStore(const StoreModel &store)
{
    m_store = store;
    setAccessibleName(m_store.name);
    updateGeometry();
    update();
}

void StoreCard::setSwitching(bool switching)
{
    // refresh calls this for all cards on every change, so an unchanged value returns before a
    // needless repaint.
    if (m_switching == switching)
        return;
    m_switching = switching;
    if (m_switching && KivoMotion::of(this).enabled())
        m_spinner.start();
    else
        m_spinner.stop();
    update();
}

void StoreCard::setLastActiveText(const QString &text)
{
    // An empty text removes the third line, which changes the height, so the layout has to ask for
    // the size again.
    m_lastActive = text;
    updateGeometry();
    update();
}

// Takes the taller of the icon and two or three text lines, plus the padding above and below.
// Rounding up keeps a fractional line height from being cut: text 45.5 px high gives 85.5, so the
// card gets 86.
QSize StoreCard::sizeHint() const
{
    double text = AppTextStyles::heading4().lineHeight() + AppTextStyles::bodySmall().lineHeight();
    if (!m_lastActive.isEmpty())
        text += AppTextStyles::caption().lineHeight();
    return QSize(320, int(std::ceil(qMax(double(kIconSize), text) + 2 * kCardPadding)));
}

QSize StoreCard::minimumSizeHint() const
{
    // The width may shrink to 200, since paintEvent elides long texts, but the height may not, or
    // the lines would no longer fit.
    return QSize(200, sizeHint().height());
}

void StoreCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const KivoThemeData &theme = AppTheme::of(this);
    const bool dark = theme.isDark();
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    // Inset by half the 0.5 px pen, so the border is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 0.5));
    p.setBrush(theme.card.color);
    p.drawRoundedRect(r, 16, 16);
    // Keyboard focus sits on the pressable holding the card.
    if (AppStyle::showsFocusFrame(parentWidget())) {
        p.setPen(QPen(accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
    }

    // The category glyph, in the accent colour.
    const KivoGlyph glyph = KivoIcons::storeCategoryGlyph(m_store.category);
    const QRectF iconRect(kCardPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    QFont iconFont;
    QString iconText;
    // When the icon font lacks the glyph, iconFont stays the default font and draws the fallback
    // text instead. The size set below applies to both.
    if (KivoIcons::iconFontCovers(glyph.codePoint)) {
        iconFont = QFont(KivoIcons::iconFontFamily());
        iconText = QString::fromUcs4(&glyph.codePoint, 1);
    } else {
        iconText = glyph.fallback;
    }
    iconFont.setPixelSize(int(kIconSize * 0.8));
    p.setFont(iconFont);
    p.setPen(accent);
    p.drawText(iconRect, Qt::AlignCenter, iconText);

    // The end: a spinner while switching, else a chevron.
    const double endSize = 20;
    const QRectF end(width() - kCardPadding - endSize, (height() - endSize) / 2.0, endSize, endSize);
    if (m_switching) {
        p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A card that is switching with a stopped spinner means motion is off; the arc is then
        // drawn still, at angle 0.
        const double angle = m_spinner.state() == QAbstractAnimation::Running ? m_spinner.currentValue().toDouble() : 0;
        // Qt counts arcs in sixteenths of a degree, anticlockwise when positive, so the minus sign
        // makes the spinner turn clockwise. At 90 degrees the start is -1440; the span of 4320 is
        // three quarters of the circle.
        p.drawArc(end.adjusted(1, 1, -1, -1), int(-angle * 16), 270 * 16);
    } else {
        QPainterPath chevron;
        chevron.moveTo(end.center().x() - 3, end.center().y() - 6);
        chevron.lineTo(end.center().x() + 3, end.center().y());
        chevron.lineTo(end.center().x() - 3, end.center().y() + 6);
        p.setPen(QPen(QColor::fromRgba(KivoColors::muted), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
    }

    // The text column.
    const double left = iconRect.right() + 16;
    const double textWidth = end.left() - 12 - left;
    const KivoTextStyle nameStyle = AppTextStyles::heading4();
    const KivoTextStyle cityStyle = AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText));
    const KivoTextStyle lastStyle = AppTextStyles::caption(QColor::fromRgba(KivoColors::muted));
    // Adds up the same lines as sizeHint, to centre the block vertically.
    double total = nameStyle.lineHeight() + cityStyle.lineHeight();
    if (!m_lastActive.isEmpty())
        total += lastStyle.lineHeight();
    double y = (height() - total) / 2.0;
    // Captures y by reference and moves it down by one line per call, so the order of the calls is
    // the order on the card.
    auto line = [&](const KivoTextStyle &style, const QString &text) {
        const QFont f = style.font();
        p.setFont(f);
        p.setPen(style.resolvedColor(this));
        p.drawText(QRectF(left, y, textWidth, style.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(text, Qt::ElideRight, textWidth));
        y += style.lineHeight();
    };
    line(nameStyle, m_store.name);
    line(cityStyle, m_store.city);
    if (!m_lastActive.isEmpty())
        line(lastStyle, m_lastActive);
}

// ---------------------------------------------------------------------------------------

StorePickerScreen::StorePickerScreen(std::shared_ptr<Navigator> navigator, std::shared_ptr<const Session> session,
                                     StoreActions &stores, LocaleCubit *locale, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_session(std::move(session)), m_stores(&stores), m_locale(locale)
{
    setObjectName(QStringLiteral("storePickerScreen"));
    setBlockEntrances(false);
    setTopPadding(0);
    m_column = column();
    m_column->addSpacing(40);
    m_title = new AuthLabel(AppTextStyles::heading1(), AuthTone::primary, this);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("storePickerTitle"));
    m_column->addWidget(m_title);
    m_column->addSpacing(24);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    // Room for the pressed cards' shrink and the focus ring.
    m_listLayout->setContentsMargins(2, 2, 2, 2);
    m_listLayout->setSpacing(12);
    // The stretch at the end takes the spare height and keeps the cards at the top; rebuild
    // removes it and adds it again.
    m_listLayout->addStretch(1);
    // Hands ownership of the list to the scroll area and switches on the list's background fill,
    // so the fill has to be cleared after this call.
    m_scroll->setWidget(m_list);
    // The scroll area paints its content in the window colour; the page shows through instead.
    m_list->setAutoFillBackground(false);
    // The scroll area takes the spare height, which keeps the create button at the bottom.
    m_column->addWidget(m_scroll, 1);
    m_column->addSpacing(16);

    m_create = new KivoButton(QString(), {}, this);
    m_create->setObjectName(QStringLiteral("storePickerCreate"));
    m_create->setOutlined(true);
    m_create->setIcon(plusIcon());
    m_column->addWidget(m_create);

    m_overlay = new SwitchOverlay(this);
    m_overlay->hide();
    m_overlayFade.setStartValue(0.0);
    m_overlayFade.setEndValue(1.0);
    m_overlayFade.setDuration(200);
    connect(&m_overlayFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { kivoTransformEffect(m_overlay)->setOpacity(v.toDouble()); });

    m_stores->onChange(this, [this] { onStoreState(); });
    if (m_locale)
        connect(m_locale, &StateHolderBase::stateChanged, this, &StorePickerScreen::retranslate);
    finishSetup();
    // rebuild comes first, because new cards have no tap callback until refresh gives them one.
    rebuild();
    refresh();
}

// Counts full periods of 24 hours, not calendar days: 23 hours ago is still today, and 47 hours
// ago is one day.
QString StorePickerScreen::lastActiveText(const QDateTime &when, const QDateTime &now, const AuthEntryStrings &strings)
{
    const qint64 micros = when.msecsTo(now) * 1000;
    const qint64 days = micros / 86'400'000'000LL;
    // A time ahead of the clock (a skewed device) counts as today rather than "-n days".
    if (days <= 0)
        return strings.activeToday();
    return strings.lastActiveDaysAgo(days);
}

QList<StoreCard *> StorePickerScreen::cards() const
{
    QList<StoreCard *> out;
    // The cast relies on rebuild, which gives each of these pressables a StoreCard as its child.
    for (KivoPressable *b : m_cardButtons)
        out.append(static_cast<StoreCard *>(b->child()));
    return out;
}

// Returns null when no card shows that store.
KivoPressable *StorePickerScreen::cardButton(const QString &storeId) const
{
    for (KivoPressable *b : m_cardButtons) {
        if (static_cast<StoreCard *>(b->child())->store().id == storeId)
            return b;
    }
    return nullptr;
}

bool StorePickerScreen::overlayShown() const
{
    // isVisible also depends on the parents, so this is false while the screen itself is not on
    // show.
    return m_overlay->isVisible();
}

void StorePickerScreen::onStoreState()
{
    if (!m_stores)
        return;
    // Needs a finished switch and a list that is present; an empty list still counts as present.
    const bool switched = !m_stores->isSwitching() && m_session && m_session->stores();
    rebuild();
    refresh();
    if (switched && m_switchingTo) {
        // Set by a tap on this screen, so a switch started elsewhere does not navigate from here.
        // Clearing it first also leaves switchTo nothing to undo when it resumes.
        m_switchingTo.reset();
        refresh();
        goTo(Place::dashboard);
    }
}

// Brings the cards in line with the session's list, reusing them by store id. An absent session or
// list is treated as an empty one.
void StorePickerScreen::rebuild()
{
    const QList<StoreModel> stores =
        m_session ? m_session->stores().value_or(QList<StoreModel>()) : QList<StoreModel>();
    // Store changes also arrive when just the switching flag moved; an unchanged list needs no
    // work.
    if (stores == m_shown && m_cardButtons.size() == stores.size())
        return;
    // Cards whose store is still listed are kept (no second entrance); the others go.
    QHash<QString, KivoPressable *> old;
    for (KivoPressable *b : m_cardButtons)
        old.insert(static_cast<StoreCard *>(b->child())->store().id, b);
    m_cardButtons.clear();
    // Deletes the layout items, the stretch included, but not the buttons, which remain children
    // of m_list.
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    for (const StoreModel &store : stores) {
        // take removes the entry, so what is left in old after the loop are the stores no longer
        // listed.
        KivoPressable *button = old.take(store.id);
        if (button) {
            static_cast<StoreCard *>(button->child())->setStore(store);
        } else {
            auto *card = new StoreCard(store);
            button = new KivoPressable(card, m_list);
            button->setObjectName(QStringLiteral("storeCardButton_") + store.id);
            button->setPressedScale(0.97);
            button->setHaptic(true);
            const int ms = KivoMotion::of(this).d(kEntranceMs);
            // A duration of 0 skips the effect, and the card stands in place at once.
            if (ms > 0) {
                // Fades in and rises 12 px.
                auto *entrance = new QVariantAnimation(button);
                entrance->setStartValue(0.0);
                entrance->setEndValue(1.0);
                entrance->setDuration(ms);
                entrance->setEasingCurve(KivoCurves::easeOut());
                // Opacity and offset follow the same value: at 0.25 the card is a quarter opaque
                // and 9 px below its place.
                connect(entrance, &QVariantAnimation::valueChanged, button, [button](const QVariant &v) {
                    const double t = v.toDouble();
                    KivoTransformEffect *e = kivoTransformEffect(button);
                    e->setOpacity(t);
                    e->setTranslation(QPointF(0, 12 * (1 - t)));
                });
                // Hides the card before the first tick, or it could flash at full strength.
                kivoTransformEffect(button)->setOpacity(0);
                // Deletes itself at the end; as a child of the button it also goes if the card is
                // removed sooner.
                entrance->start(QAbstractAnimation::DeleteWhenStopped);
            }
        }
        m_listLayout->addWidget(button);
        m_cardButtons.append(button);
    }
    m_listLayout->addStretch(1);
    // Deleted from the event loop, so a button whose own handler is still running is not destroyed
    // under it.
    for (KivoPressable *gone : std::as_const(old))
        gone->deleteLater();
    m_shown = stores;
    // Keyboard order follows the list, then the button.
    QWidget *previous = nullptr;
    for (KivoPressable *b : m_cardButtons) {
        if (previous)
            setTabOrder(previous, b);
        previous = b;
    }
    if (previous)
        setTabOrder(previous, m_create);
    // Gives new and updated cards their last-active line, which setStore leaves alone.
    retranslate();
}

// Derives the whole look from m_switchingTo and the holder's flag, so it can be called after any
// change and repeated without harm.
void StorePickerScreen::refresh()
{
    m_switchingScreen = m_stores && m_stores->isSwitching();
    for (KivoPressable *b : m_cardButtons) {
        auto *card = static_cast<StoreCard *>(b->child());
        // The callbacks capture the id by value and not the card, which a rebuild may have removed
        // by the time the timer fires.
        const QString id = card->store().id;
        // Marks the tapped card even before the holder reports the switch.
        card->setSwitching(m_switchingTo && *m_switchingTo == id);
        if (m_switchingScreen)
            b->setOnTap({});
        else
            // Run after the tap: the switch replaces the cards' callbacks, this one too.
            b->setOnTap([this, id] { QTimer::singleShot(0, this, [this, id] { onCardTapped(id); }); });
    }
    if (m_switchingScreen)
        m_create->setOnPressed({});
    else
        m_create->setOnPressed([this] { createNewStore(); });

    // isHidden tells whether the veil itself was hidden, whereas isVisible would also be false
    // while the page is not shown, and the fade would start again.
    if (m_switchingScreen && m_overlay->isHidden()) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
        const int ms = KivoMotion::of(this).d(200);
        if (ms > 0) {
            m_overlayFade.setDuration(ms);
            kivoTransformEffect(m_overlay)->setOpacity(0);
            m_overlayFade.start();
        }
    } else if (!m_switchingScreen && !m_overlay->isHidden()) {
        m_overlayFade.stop();
        m_overlay->hide();
    }
}

void StorePickerScreen::onCardTapped(QString storeId)
{
    // The tap arrives one event-loop turn late, so a switch may have begun meanwhile; a second
    // queued tap ends here.
    if (m_switchingScreen || m_switchingTo || !m_stores)
        return;
    KivoHaptics::mediumImpact();
    // Set before the switch starts, since onStoreState may run during its first steps and
    // navigates only when the id is there.
    m_switchingTo = storeId;
    refresh();
    Guarded::startDetached(switchTo(storeId));
}

// The id is taken by value, because a reference could dangle once the coroutine is suspended.
QCoro::Task<> StorePickerScreen::switchTo(QString storeId)
{
    QPointer<StorePickerScreen> self = this;
    StoreActions *stores = m_stores;
    auto switching = stores->add(SwitchStore{storeId});
    // The screen may be destroyed during this wait, so afterwards members are reached through
    // self, once it has been checked.
    co_await std::move(switching);
    // A switch that ended without reporting a loaded list leaves the cards usable again.
    if (self && self->m_switchingTo == storeId) {
        self->m_switchingTo.reset();
        self->refresh();
    }
}

void StorePickerScreen::createNewStore()
{
    open(Place::addStore);
}

void StorePickerScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_title->setText(s.chooseStore());
    m_create->setLabel(s.createNewStore());
    // One moment is used for all cards, so their day counts agree with each other.
    const QDateTime now = QDateTime::currentDateTime();
    for (StoreCard *card : cards()) {
        const auto &when = card->store().lastActiveAt;
        // A store without a last-active time gets an empty text, which drops the card's third
        // line.
        card->setLastActiveText(when ? lastActiveText(*when, now, s) : QString());
    }
}

void StorePickerScreen::resizeEvent(QResizeEvent *event)
{
    AuthPage::resizeEvent(event);
    // The veil is in no layout, so it follows the page's size by hand, here and in showEvent.
    m_overlay->setGeometry(rect());
}

void StorePickerScreen::showEvent(QShowEvent *event)
{
    AuthPage::showEvent(event);
    m_overlay->setGeometry(rect());
}
