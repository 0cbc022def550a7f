/*
 * Draws the cards, counters and tiles that the dashboard shows its figures with. The revenue and
 * debt cards are built at zero; amounts arrive later through setState or setAmount, which hand
 * them to counters that run to the new number. Taps travel the other way: a pressable around the
 * card's face calls back and the card emits a signal, so nothing here opens a page itself. The two
 * gradient cards have a drift animation and a phase: the animation writes the phase, the face
 * reads it when painting, and showing or hiding the card starts or pauses it.
 */
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_motif_card.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/presentation/dashboard_strings.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace DashboardText {

// Changes only the WindowText role, which QLabel draws its text with, in a copy of the widget's
// palette; the other roles stay as they were.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// Only the font is taken from `style`; the colour is the one passed in, so a colour set on the
// style has no effect here.
QLabel *styledLabel(const QString &text, const KivoTextStyle &style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(style.font());
    setTextColor(label, color);
    return label;
}

} // namespace DashboardText

using DashboardText::setTextColor;
using DashboardText::styledLabel;

namespace {

// A standard icon of a given size and colour.
class GlyphIcon : public QWidget {
public:
    GlyphIcon(QString name, QColor color, int size, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_color(color)
    {
        setFixedSize(size, size);
        // Lets presses fall through to the widget beneath, so the icon does not block the tap of
        // the card it sits on.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        KivoIcons::drawMaterial(p, QRectF(rect()), m_name, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

// An icon on a rounded square tinted with its colour.
class TintedIcon : public QWidget {
public:
    TintedIcon(QString name, QColor color, int size, QColor tint, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_color(color), m_tint(tint)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint);
        // Corner and inset are shares of the width, so one look serves all sizes: a 40 px square
        // leaves 8.8 px on each side and a glyph of 22.4 px.
        p.drawRoundedRect(QRectF(rect()), width() * 0.28, width() * 0.28);
        const double inset = width() * 0.22;
        KivoIcons::drawMaterial(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_name, m_color);
    }

private:
    QString m_name;
    QColor m_color, m_tint;
};

// Prepares the animation without starting it; startDrift does that. `drift` and `phase` are kept
// by reference and pointer in the connections, so both must live as long as `owner` can receive
// the signals.
QVariantAnimation *setUpDrift(QVariantAnimation &drift, QWidget *owner, double *phase, int msEachWay)
{
    drift.setStartValue(0.0);
    drift.setEndValue(1.0);
    drift.setDuration(msEachWay);
    drift.setEasingCurve(QEasingCurve::InOutSine);
    // The drift takes seconds each way: a frame every DashboardPieces::kDriftFrameMs looks as
    // smooth, and the card with every figure on it is not painted sixty times a second for as
    // long as the home stays open.
    auto lastFrame = std::make_shared<QElapsedTimer>();
    QObject::connect(&drift, &QVariantAnimation::valueChanged, owner, [owner, phase, lastFrame](const QVariant &v) {
        *phase = v.toDouble();
        // The phase above is stored on every tick and only the repaint is held back, so the next
        // frame drawn uses the newest phase. The first tick finds the timer invalid and paints at
        // once.
        if (lastFrame->isValid() && lastFrame->elapsed() < DashboardPieces::kDriftFrameMs)
            return;
        lastFrame->start();
        owner->update();
        for (QWidget *child : owner->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->update();
    });
    // Forward and back for ever.
    QObject::connect(&drift, &QVariantAnimation::finished, owner, [&drift] {
        // Turning the direction before the restart makes the phase run 0 to 1 and then 1 to 0,
        // with no jump at either end. Restarting without the turn would snap the gradient back to
        // its beginning.
        drift.setDirection(drift.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                            : QAbstractAnimation::Forward);
        drift.start();
    });
    return &drift;
}

// Called from the cards' showEvent. A paused drift goes on from the phase it had, and one already
// running is left alone; with motion turned off nothing starts and the gradient stands still.
void startDrift(QVariantAnimation &drift, const QWidget *context)
{
    if (KivoMotion::of(context).enabled() && drift.state() != QAbstractAnimation::Running)
        drift.start();
}

} // namespace

// ---- AnimatedCounter -------------------------------------------------------------------

AnimatedCounter::AnimatedCounter(double value, KivoTextStyle style, Formatter format, Mode mode,
                                 Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_value(value), m_style(std::move(style)), m_format(std::move(format)), m_mode(mode),
      m_alignment(alignment)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        update();
    });
    // The count ends on the exact figure, whatever the last frame's value was.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_shown = m_value;
        update();
    });
    // The first count starts at zero in both modes. A counter made with the value 0 has nothing to
    // count and shows it straight away.
    countTo(0);
}

// Runs the shown number from `from` to m_value, so callers must store the new value first. A count
// still under way is stopped before the new range is set.
void AnimatedCounter::countTo(double from)
{
    m_animation.stop();
    const int ms = KivoMotion::of(this).d(durationMs);
    // With no time to animate, or nothing to count, the exact figure is put up directly and the
    // animation stays stopped.
    if (ms <= 0 || from == m_value) {
        m_shown = m_value;
        update();
        updateGeometry();
        return;
    }
    m_shown = from;
    m_animation.setStartValue(from);
    m_animation.setEndValue(m_value);
    m_animation.setDuration(ms);
    m_animation.start();
    // The size hint follows the text, so the layout has to ask for it again whenever the value
    // changes.
    updateGeometry();
}

// An equal value returns early, so a refresh with the same figures does not replay the count.
// Otherwise fromZero starts over from 0, while fromShown goes on from the number on screen: caught
// at 120 on its way to 300, a new value of 500 counts from 120 to 500.
void AnimatedCounter::setValue(double value)
{
    if (value == m_value)
        return;
    const double from = m_mode == Mode::fromZero ? 0.0 : m_shown;
    m_value = value;
    countTo(from);
}

// Does not restart the count. The new font may need another size and the new colour a repaint,
// hence both calls.
void AnimatedCounter::setStyle(const KivoTextStyle &style)
{
    m_style = style;
    updateGeometry();
    update();
}

QColor AnimatedCounter::color() const
{
    return m_style.resolvedColor(this);
}

double AnimatedCounter::shownScale() const
{
    if (m_mode != Mode::fromZero || m_value == 0)
        return 1.0;
    return 0.84 + 0.16 * std::clamp(m_shown / m_value, 0.0, 1.0);
}

// Gives the factor that makes the text fit the widget's width: 200 px of text in 150 px of room
// gives 0.75. It does not go below minimumFit; text still too wide at that size is elided by
// paintedText.
double AnimatedCounter::fitScale() const
{
    const double needed = QFontMetricsF(m_style.font()).horizontalAdvance(text());
    const double room = width();
    if (needed <= 0 || room <= 0 || needed <= room)
        return 1.0;
    return std::max(minimumFit, room / needed);
}

QString AnimatedCounter::paintedText() const
{
    const double scale = shownScale() * fitScale();
    // The painter is scaled when this text is drawn, so the room is measured in unscaled units: a
    // widget 150 px wide at scale 0.75 has room for 200 units of text.
    return QFontMetricsF(m_style.font()).elidedText(m_format(m_shown), Qt::ElideRight, width() / scale);
}

QSize AnimatedCounter::sizeHint() const
{
    const QFontMetricsF fm(m_style.font());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 4)),
                 int(std::ceil(std::max(fm.height(), m_style.lineHeight()))));
}

QSize AnimatedCounter::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the counter below its hint; fitScale then shrinks
    // the figure to the width it was given.
    return QSize(0, sizeHint().height());
}

void AnimatedCounter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    // A figure wider than its room is drawn smaller rather than cut: a shop's takings of six
    // or seven digits must stay readable in a narrow column.
    const double scale = shownScale() * fitScale();
    const QRectF r(rect());
    QPointF anchor(r.left(), r.center().y());
    if (m_alignment & Qt::AlignHCenter)
        anchor.setX(r.center().x());
    else if (m_alignment & Qt::AlignRight)
        anchor.setX(r.right());
    // Scales about the aligned edge or the centre, so a left-aligned figure keeps its left edge in
    // place while it grows or shrinks.
    p.translate(anchor);
    p.scale(scale, scale);
    p.translate(-anchor);
    p.setFont(m_style.font());
    p.setPen(color());
    // TextDontClip is needed because the unscaled text may be wider than the rectangle, even
    // though it fits once the painter's scale is applied.
    p.drawText(r, int(m_alignment | Qt::AlignVCenter | Qt::TextDontClip), paintedText());
}

// ---- SecondaryKpi ----------------------------------------------------------------------

SecondaryKpi::SecondaryKpi(const QString &label, double value, AnimatedCounter::Formatter format,
                           const QColor &valueColor, const QColor &labelColor, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label = styledLabel(label.toUpper(), AppTextStyles::labelSmall().withLetterSpacing(0.8), labelColor, this);
    m_label->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_label);
    m_counter = new AnimatedCounter(value, AppTextStyles::currency(16).withColor(valueColor), std::move(format),
                                    AnimatedCounter::Mode::fromZero, Qt::AlignHCenter, this);
    column->addWidget(m_counter);
}

// Returns the text as it is shown, in upper case, not the string given to the constructor.
QString SecondaryKpi::label() const
{
    return m_label->text();
}

// The style is set whether or not the value changed, so a new colour takes effect even when
// setValue on the counter returns early.
void SecondaryKpi::setValue(double value, const QColor &valueColor)
{
    m_counter->setStyle(AppTextStyles::currency(16).withColor(valueColor));
    m_counter->setValue(value);
}

// Both limits belong to the better band: 70 is good, 69 and 40 are fair, 39 is poor.
QColor healthColor(int score)
{
    if (score >= 70)
        return QColor::fromRgba(KivoColors::heroGood);
    if (score >= 40)
        return QColor::fromRgba(KivoColors::heroFair);
    return QColor::fromRgba(KivoColors::heroPoor);
}

// ---- RevenueHeroCard -------------------------------------------------------------------

class HeroFace : public QWidget {
public:
    HeroFace(RevenueHeroCard *card, QWidget *parent) : QWidget(parent), m_card(card) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // The gradient's axis turns slowly with the card's drift.
        const double a = m_card->m_phase * std::numbers::pi / 3.0;
        const QPointF c = r.center();
        // Half of the gradient's axis. At phase 0 it is (w/2, h/2), which runs the axis from
        // corner to corner; at phase 1 the angle is 60 degrees and it becomes (w/4, 0.93h), much
        // steeper. On a face of 300 by 180 that is (150, 90) turning to (75, 168).
        const QPointF d(std::cos(a) * r.width() / 2, std::sin(a) * r.height() / 2 + r.height() / 2);
        QLinearGradient g(c - d, c + d);
        g.setColorAt(0.0, QColor::fromRgba(KivoColors::heroDeep));
        g.setColorAt(0.55, QColor::fromRgba(KivoColors::heroMid));
        g.setColorAt(1.0, QColor::fromRgba(KivoColors::heroLight));
        QPainterPath path;
        path.addRoundedRect(r, 20, 20);
        p.fillPath(path, g);
    }

private:
    RevenueHeroCard *m_card;
};

RevenueHeroCard::RevenueHeroCard(const DashboardStrings &s, MoneyFormat money, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("revenueHeroCard"));
    // Made without a parent because it is handed to the pressable below, once its contents are in
    // place.
    auto *face = new HeroFace(this, nullptr);
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(10);

    const QColor white(Qt::white);
    const QColor soft = KivoColors::withOpacity(QColor(Qt::white), 0.7);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new GlyphIcon(QStringLiteral("trending_up"), soft, 18, face));
    top->addWidget(
        styledLabel(s.todaysRevenue().toUpper(), AppTextStyles::labelSmall().withLetterSpacing(1.2), soft, face));
    top->addStretch(1);
    top->addWidget(new GlyphIcon(QStringLiteral("chevron_right"), soft, 20, face));
    column->addLayout(top);

    m_revenue = new AnimatedCounter(0, AppTextStyles::currency(34).withColor(white), money,
                                    AnimatedCounter::Mode::fromZero, Qt::AlignLeft, face);
    m_revenue->setObjectName(QStringLiteral("todayRevenue"));
    column->addWidget(m_revenue);

    auto *kpis = new QHBoxLayout;
    kpis->setSpacing(8);
    auto divider = [face] {
        auto *line = new QWidget(face);
        line->setFixedWidth(1);
        // A plain QWidget fills itself with the palette's Window colour only when this is set;
        // without it the divider would not show.
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, KivoColors::withOpacity(QColor(Qt::white), 0.15));
        line->setPalette(pal);
        return line;
    };
    m_profit = new SecondaryKpi(s.profit(), 0, money, QColor::fromRgba(KivoColors::heroProfit), soft, face);
    // The formatter drops the fraction, so the count steps in whole transactions: at 7.6 on the
    // way up it reads 7.
    m_transactions = new SecondaryKpi(
        s.transactions(), 0, [](double v) { return QString::number(qint64(v)); },
        QColor::fromRgba(KivoColors::heroGood), soft, face);
    // Rounds instead of truncating, so 69.6 on the way up reads 70/100. The colour given here is
    // the one for a score of 0, until setState brings the real score.
    m_health = new SecondaryKpi(
        s.health(), 0, [](double v) { return QString::number(qint64(std::round(v))) + QStringLiteral("/100"); },
        healthColor(0), soft, face);
    // Equal stretch gives the three figures equal widths, while the dividers between them keep
    // their single pixel.
    kpis->addWidget(m_profit, 1);
    kpis->addWidget(divider());
    kpis->addWidget(m_transactions, 1);
    kpis->addWidget(divider());
    kpis->addWidget(m_health, 1);
    column->addSpacing(4);
    column->addLayout(kpis);

    m_pressable = new KivoPressable(face, this);
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(false);
    m_pressable->setAccessibleName(s.todaysRevenue());
    m_pressable->setOnTap([this] { emit tapped(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pressable);
    // The phase belongs to the card, but it is the face that gets repainted, since the face draws
    // the gradient.
    setUpDrift(m_drift, face, &m_phase, 3500);
}

// Safe to call with unchanged figures, as each counter runs again only when its own value differs.
// The score is read once, so the number and its colour agree.
void RevenueHeroCard::setState(const DashboardState &state)
{
    m_revenue->setValue(double(state.todayRevenue));
    m_profit->setValue(double(state.todayProfit), QColor::fromRgba(KivoColors::heroProfit));
    m_transactions->setValue(double(state.todayTransactions), QColor::fromRgba(KivoColors::heroGood));
    const int score = state.healthScore();
    m_health->setValue(double(score), healthColor(score));
}

void RevenueHeroCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startDrift(m_drift, this);
}

// Pausing instead of stopping keeps the phase, so the gradient goes on from the same place when
// the card is shown again, and no frames are computed while it is hidden.
void RevenueHeroCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_drift.pause();
}

// ---- DebtCard --------------------------------------------------------------------------

DebtCard::DebtCard(const QString &label, const QString &icon, const QColor &color, MoneyFormat money, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor tint = KivoColors::withOpacity(color, 0.14);
    column->addWidget(new TintedIcon(icon, color, 34, tint, content));
    auto *caption = styledLabel(label.toUpper(), AppTextStyles::labelSmall().withLetterSpacing(1.0),
                                QColor::fromRgba(KivoColors::secondaryText), content);
    column->addWidget(caption);
    // Fractions are cut before formatting, so a count passing 733.8 shows 733. The fromShown mode
    // makes a changed total move from the figure on screen instead of starting over at zero.
    m_counter = new AnimatedCounter(
        0, AppTextStyles::currency(20).withColor(color), [money](double v) { return money(std::trunc(v)); },
        AnimatedCounter::Mode::fromShown, Qt::AlignLeft, content);
    column->addWidget(m_counter);

    // White is only a starting value: restyle(), called at the end of this constructor, sets the
    // background that fits the theme.
    m_card = new KivoMotifCard(QColor(Qt::white), color, CardMotif::coin, content);
    m_card->setCorner(MotifCorner::topRight);
    m_card->setPadding(QMargins(16, 16, 16, 16));
    m_card->setRadius(18);
    m_pressable = new KivoPressable(m_card, this);
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(false);
    m_pressable->setAccessibleName(label);
    m_pressable->setOnTap([this] { emit tapped(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pressable);
    // Has to come after m_card is made, since restyle() writes to it. The watch on the next line
    // repeats it when the theme changes.
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
}

// The border depends only on whether the amount is below 1, so the card is restyled just when that
// changes: 0 to 250 does it, 250 to 400 does not. The old state must be read before m_amount is
// overwritten, and restyle() needs the new amount in place.
void DebtCard::setAmount(qint64 amount)
{
    const bool wasSmall = m_amount < 1;
    m_amount = amount;
    m_counter->setValue(double(amount));
    if (wasSmall != (amount < 1))
        restyle();
}

void DebtCard::restyle()
{
    const bool dark = AppTheme::isDark(this);
    m_card->setBackgroundColor(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
    // With less than 1 owed, zero and negative amounts included, the border is thin and pale, so
    // that a card with a real debt stands out beside it.
    const bool faint = m_amount < 1;
    m_card->setBorder(KivoBorderSide{KivoColors::withOpacity(m_color, faint ? 0.15 : 0.4), faint ? 0.8 : 1.4});
}

// ---- StoreWorthBanner ------------------------------------------------------------------

class BannerFace : public QWidget {
public:
    BannerFace(StoreWorthBanner *banner, QWidget *parent) : QWidget(parent), m_banner(banner) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Moves the middle colour from 0.45 to 0.80 of the diagonal as the phase goes from 0 to 1.
        // The clamp keeps that stop short of the last one at 1.0.
        const double shift = m_banner->m_phase * 0.35;
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0.0, QColor::fromRgba(KivoColors::navy));
        g.setColorAt(std::clamp(0.45 + shift, 0.0, 0.95), QColor::fromRgba(KivoColors::deepBlue));
        g.setColorAt(1.0, QColor::fromRgba(KivoColors::accent));
        QPainterPath path;
        path.addRoundedRect(r, 18, 18);
        p.fillPath(path, g);
    }

private:
    StoreWorthBanner *m_banner;
};

StoreWorthBanner::StoreWorthBanner(const DashboardStrings &s, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storeWorthBanner"));
    auto *face = new BannerFace(this, nullptr);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    const QColor white(Qt::white);
    row->addWidget(new TintedIcon(QStringLiteral("inventory"), white, 40, KivoColors::withOpacity(white, 0.15), face));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styledLabel(s.storeWorth(), AppTextStyles::heading4(), white, face));
    auto *subtitle =
        styledLabel(s.storeWorthSubtitle(), AppTextStyles::bodySmall(), KivoColors::withOpacity(white, 0.8), face);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    // The stretch gives the texts all the width the two icons leave, which is the width the
    // subtitle wraps in.
    row->addLayout(texts, 1);
    row->addWidget(new GlyphIcon(QStringLiteral("chevron_right"), white, 22, face));

    m_pressable = new KivoPressable(face, this);
    m_pressable->setPressedScale(0.97);
    // The pressable's haptic is turned off because the tap handler below gives the light impact
    // itself.
    m_pressable->setHaptic(false);
    m_pressable->setAccessibleName(s.storeWorth());
    m_pressable->setOnTap([this] {
        KivoHaptics::lightImpact();
        emit tapped();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pressable);
    setUpDrift(m_drift, face, &m_phase, 4000);
}

void StoreWorthBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startDrift(m_drift, this);
}

void StoreWorthBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_drift.pause();
}

// ---- QuickActionsGrid ------------------------------------------------------------------

QList<QuickAction> quickActions(const DashboardStrings &s)
{
    // The order here is the order of the tiles, row by row. Each place should appear once, since
    // tile() returns the first match, and the icon name also ends up in the tile's object name.
    return {
        {QStringLiteral("point_of_sale"), s.pointOfSale(), QColor::fromRgba(KivoColors::accent), Place::pos},
        {QStringLiteral("inventory_2"), s.inventory(), QColor::fromRgba(KivoColors::deepBlue), Place::inventory},
        {QStringLiteral("auto_graph"), s.analytics(), QColor::fromRgba(KivoColors::success), Place::analytics},
        {QStringLiteral("psychology"), s.askKivo(), QColor::fromRgba(KivoColors::violet), Place::aiAdvisor},
    };
}

namespace {

// The background looks up the theme at each paint, but the label's colour sits in its palette, so
// a theme change has to go through recolor().
class QuickTileFace : public QWidget {
public:
    QuickTileFace(const QuickAction &action, QWidget *parent) : QWidget(parent), m_color(action.color)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(
            new TintedIcon(action.icon, action.color, 34, KivoColors::withOpacity(action.color, 0.14), this));
        auto *label = new KivoElidedLabel(action.label, this);
        label->setFont(AppTextStyles::label().font());
        // With the Ignored policy a long label does not widen the tile; it takes the room that is
        // left beside the icon.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_label = label;
        row->addWidget(label, 1);
        recolor();
        WidgetChange::watch(this, WidgetChange::theme, [this] { recolor(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark(this);
        p.setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
        p.setPen(QPen(KivoColors::withOpacity(m_color, 0.45), 1.2));
        // Moved in by half of the 1.2 pen width, so the outer half of the border is not cut off at
        // the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 16, 16);
    }

private:
    void recolor()
    {
        setTextColor(m_label, AppTextStyles::label().resolvedColor(this));
        update();
    }

    QColor m_color;
    QLabel *m_label = nullptr;
};

constexpr int kQuickSpacing = 12;
constexpr double kQuickAspect = 2.4;
// On a wide column the tiles keep a phone's height rather than growing with their width.
constexpr double kQuickMaxHeight = 72;

// Below this width a tile cannot show its label beside its icon: the tiles go one a row.
constexpr double kQuickMinTileWidth = 150;

double quickTileHeight(double tileWidth)
{
    return std::min(tileWidth / kQuickAspect, kQuickMaxHeight);
}

int quickColumns(int width)
{
    return (width - kQuickSpacing) / 2.0 < kQuickMinTileWidth ? 1 : 2;
}

// Shares out what the gaps leave: at 320 two tiles get (320 - 12) / 2 = 154 each, and at 300 the
// single column takes the full width.
double quickTileWidth(int width)
{
    const int columns = quickColumns(width);
    return (width - (columns - 1) * kQuickSpacing) / double(columns);
}

} // namespace

QuickActionsGrid::QuickActionsGrid(const DashboardStrings &s, QWidget *parent)
    : QWidget(parent), m_actions(quickActions(s))
{
    setObjectName(QStringLiteral("quickActions"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, as the height depends on the number of columns that fit.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const QuickAction &action : std::as_const(m_actions)) {
        auto *tile = new KivoPressable(new QuickTileFace(action, nullptr), this);
        tile->setObjectName(QStringLiteral("quickAction:") + action.icon);
        tile->setPressedScale(0.97);
        tile->setHaptic(false);
        tile->setAccessibleName(action.label);
        tile->setFocusPolicy(Qt::StrongFocus);
        // A copy for the lambda to capture by value, since `action` is a reference that ends with
        // this pass of the loop.
        const Place place = action.place;
        tile->setOnTap([this, place] {
            KivoHaptics::lightImpact();
            emit actionTapped(place);
        });
        // Tiles are added in the order of m_actions, and tile() relies on the two lists sharing
        // their indexes.
        m_tiles << tile;
    }
}

// Null when no quick action leads to `place`, so callers have to check.
KivoPressable *QuickActionsGrid::tile(Place place) const
{
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].place == place)
            return m_tiles[i];
    return nullptr;
}

QList<Place> QuickActionsGrid::places() const
{
    QList<Place> out;
    for (const QuickAction &a : m_actions)
        out << a.place;
    return out;
}

// Rows are rounded up. Four tiles at width 320 make two rows of 64.17 plus one gap of 12, so
// 140.33 becomes 141; at width 300 they make four rows of 72 plus three gaps, 324.
int QuickActionsGrid::heightForWidth(int width) const
{
    const int columns = quickColumns(width);
    const int rows = int((m_tiles.size() + columns - 1) / columns);
    return int(std::ceil(rows * quickTileHeight(quickTileWidth(width)) + (rows - 1) * kQuickSpacing));
}

QSize QuickActionsGrid::sizeHint() const
{
    return QSize(320, heightForWidth(320));
}

void QuickActionsGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Layouts that do not ask heightForWidth still leave room for every row.
    const int wanted = heightForWidth(width());
    // A new minimum height can make the layout resize this widget and lead back here. The wanted
    // height depends on the width alone, so the next pass at that width finds it already set and
    // the cycle ends.
    if (minimumHeight() != wanted)
        setMinimumHeight(wanted);
    place();
}

// Fills row by row: at width 320 the tile with index 3 goes to column 1, row 1, at x 166 and y
// 76.17. Each rectangle is rounded from its exact position, so rounding errors do not add up along
// the grid.
void QuickActionsGrid::place()
{
    const int columns = quickColumns(width());
    const double tileWidth = quickTileWidth(width());
    const double tileHeight = quickTileHeight(tileWidth);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int column = i % columns;
        const int row = i / columns;
        m_tiles[i]->setGeometry(
            QRectF(column * (tileWidth + kQuickSpacing), row * (tileHeight + kQuickSpacing), tileWidth, tileHeight)
                .toRect());
    }
}

// ---- SectionHeader ---------------------------------------------------------------------

SectionHeader::SectionHeader(const QString &caption, const QString &trailing, bool trailingIsLink, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(8);
    m_caption = styledLabel(caption.toUpper(), AppTextStyles::labelSmall().withLetterSpacing(1.2),
                            QColor::fromRgba(KivoColors::secondaryText), this);
    row->addWidget(m_caption);
    row->addStretch(1);
    // With no trailing text the header is just its caption, and no pressable is made to emit
    // linkTapped.
    if (trailing.isEmpty())
        return;
    m_trailing =
        styledLabel(trailing, trailingIsLink ? AppTextStyles::label().withWeight(600) : AppTextStyles::bodySmall(),
                    QColor::fromRgba(trailingIsLink ? KivoColors::accent : KivoColors::secondaryText), this);
    // Plain trailing text goes straight into the row. A link is wrapped in a pressable first, and
    // then it is the pressable that the row holds.
    if (!trailingIsLink) {
        row->addWidget(m_trailing);
        return;
    }
    m_trailing->setObjectName(QStringLiteral("viewAll"));
    auto *link = new KivoPressable(m_trailing, this);
    link->setObjectName(QStringLiteral("viewAllLink"));
    link->setPressedScale(0.97);
    link->setCursor(Qt::PointingHandCursor);
    link->setOnTap([this] { emit linkTapped(); });
    row->addWidget(link);
}

// Returns the caption in upper case, as it is shown.
QString SectionHeader::caption() const
{
    return m_caption->text();
}
