/*
 * Draws the card, the tag, the filter chip and the list item, each painting its own rounded shape.
 * Surface, hairline and chip fill are looked up from the light or dark theme on each paint, so a
 * repaint is enough to follow a change of theme. The chip and the list item build on KivoPressable
 * and put a haptic tick in front of its tap handling. Each also has an animation that writes a 0
 * to 1 value: the chip's blends its colours, the list item's fades and lifts it in on its first
 * show.
 */
#include "core/widgets/kivo_card.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_haptics.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Blends each channel in a straight line, alpha included: 0.2 and 0.6 at t 0.5 give 0.4. t isn't
// clamped here, so callers keep it within 0 to 1.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
QColor surfaceOf(const QWidget *w)
{
    return QColor::fromRgba(AppTheme::isDark(w) ? KivoColors::surfaceDark : KivoColors::surfaceLight);
}
QColor hairlineOf(const QWidget *w)
{
    return QColor::fromRgba(AppTheme::isDark(w) ? KivoColors::borderDark : KivoColors::borderLight);
}
} // namespace

// ---- KivoCard ----

KivoCard::KivoCard(QWidget *child, QWidget *parent) : QWidget(parent)
{
    // The layout has to exist before setChild(), which adds the child to it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setChild(child);
}

void KivoCard::setChild(QWidget *child)
{
    // Setting the same child again must do nothing, or the widget in use would be scheduled for
    // deletion below.
    if (m_child == child)
        return;
    // The old child lives on until the event loop runs, so code called from inside it can replace
    // it. A null child leaves the card empty.
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
}

void KivoCard::setPadding(const QMargins &padding)
{
    // The layout's margins are the one place the padding is kept; padding() reads them back.
    layout()->setContentsMargins(padding);
}
QMargins KivoCard::padding() const
{
    return layout()->contentsMargins();
}

void KivoCard::setBorderColor(std::optional<QColor> color)
{
    m_borderColor = color;
    update();
}

QColor KivoCard::effectiveBorderColor() const
{
    // A colour set by the caller is drawn at 0.25 opacity; without one the theme's hairline is
    // used as it is.
    return m_borderColor ? KivoColors::withOpacity(*m_borderColor, 0.25) : hairlineOf(this);
}

QColor KivoCard::surfaceColor() const
{
    return surfaceOf(this);
}

void KivoCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = borderWidth();
    // The pen is centred on the path, so the rectangle is inset by half the border: 0.5 for a
    // border of 1. Without this the outer half would be clipped.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setBrush(surfaceColor());
    p.setPen(QPen(effectiveBorderColor(), bw));
    p.drawRoundedRect(r, 16, 16);
}

// ---- KivoTag ----

KivoTag::KivoTag(const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void KivoTag::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    // The size policy is fixed, so the tag's width follows its hint and a new label needs a new
    // layout.
    updateGeometry();
    update();
}

QColor KivoTag::backgroundColor() const
{
    return KivoColors::withOpacity(m_color, 0.15);
}

// Used for measuring and for painting, so the hint fits what is drawn.
QFont KivoTag::labelFont() const
{
    KivoTextStyle s;
    s.family = AppFonts::outfit();
    s.size = 10;
    s.weight = 700;
    s.letterSpacing = 1.2;
    return s.font();
}

QSize KivoTag::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // The 24 matches the 12 that paintEvent() leaves on each side of the text.
    return QSize(int(std::ceil(fm.horizontalAdvance(displayedText()) + 24)), int(std::ceil(fm.height() + 8)));
}

void KivoTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    // Up to a height of 40 the radius is half the height, which gives fully round ends; above that
    // it stays at 20.
    const double r = qMin(20.0, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), r, r);
    p.setFont(labelFont());
    p.setPen(m_color);
    p.drawText(QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter, displayedText());
}

// ---- KivoFilterChip ----

KivoFilterChip::KivoFilterChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent)
    : KivoPressable(nullptr, parent), m_label(label), m_selected(selected),
      m_selectedColor(QColor::fromRgba(KivoColors::accent)), m_t(selected ? 1.0 : 0.0)
{
    // m_t already stands at the end value for the initial state, so a chip created selected
    // appears so without a transition.
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    m_anim.setEasingCurve(KivoCurves::easeOut());
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toDouble();
        update();
    });
}

void KivoFilterChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_anim.stop();
    // Starts from the blend on screen, so a change of mind midway doesn't make the colour jump.
    // The duration stays the same however short the way.
    m_anim.setStartValue(m_t);
    m_anim.setEndValue(selected ? 1.0 : 0.0);
    m_anim.setDuration(transitionMs);
    m_anim.start();
    updateGeometry();
}

void KivoFilterChip::setSelectedColor(const QColor &c)
{
    m_selectedColor = c;
    update();
}

QColor KivoFilterChip::currentBackground() const
{
    const QColor off = QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::fillDark : KivoColors::fillLight);
    return mix(off, m_selectedColor, m_t);
}

QColor KivoFilterChip::currentTextColor() const
{
    return mix(QColor::fromRgba(KivoColors::muted), Qt::white, m_t);
}

int KivoFilterChip::currentWeight() const
{
    // The weight is switched rather than blended, halfway through the transition.
    return m_t >= 0.5 ? 700 : 500;
}

QSize KivoFilterChip::sizeHint() const
{
    // Measured at weight 700 even while 500 is drawn, so the chip keeps its size when selected and
    // its neighbours don't move. The height comes to 12 * 1.4 + 16 = 32.8, rounded up to 33.
    const QFont f = AppTextStyles::labelSmall().withWeight(700).withLetterSpacing(0.6).font();
    const QFontMetricsF fm(f);
    return QSize(int(std::ceil(fm.horizontalAdvance(m_label) + 32)), int(std::ceil(12 * 1.4 + 16)));
}

// Leaves m_selected alone: the look changes when setSelected() is called.
void KivoFilterChip::handleTap()
{
    KivoHaptics::lightImpact();
    KivoPressable::handleTap();
}

void KivoFilterChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentBackground());
    const double r = qMin(20.0, height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), r, r);
    const QFont f = AppTextStyles::labelSmall().withWeight(currentWeight()).withLetterSpacing(0.6).font();
    p.setFont(f);
    p.setPen(currentTextColor());
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_label);
    if (AppStyle::showsFocusFrame(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
        // Inset by 1 with a radius smaller by 1, so the ring runs parallel to the chip's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r - 1, r - 1);
    }
}

// ---- KivoListItem ----

KivoListItem::KivoListItem(QWidget *child, std::function<void()> onTap, QWidget *parent) : KivoPressable(child, parent)
{
    // The gap to the next item is part of this widget: bottomMargin is added below the content
    // here and taken off the painted box in paintEvent(). Both must use the same value.
    layout()->setContentsMargins(16, 16, 16, 16 + bottomMargin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setOnTap(std::move(onTap));
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(entranceMs);
    m_entrance.setEasingCurve(KivoCurves::easeOut());
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        applyEntrance();
    });
}

void KivoListItem::handleTap()
{
    KivoHaptics::lightImpact();
    KivoPressable::handleTap();
}

void KivoListItem::applyEntrance()
{
    auto *e = kivoTransformEffect(this);
    e->setOpacity(m_progress);
    // The offset depends on the item's own height: at 100 high and progress 0.5, the item is half
    // opaque and 3 below its place.
    e->setTranslation(QPointF(0, (1.0 - m_progress) * 0.06 * height()));
}

void KivoListItem::showEvent(QShowEvent *event)
{
    KivoPressable::showEvent(event);
    // The entrance plays on the first show; an item hidden and shown again appears at once.
    if (m_played)
        return;
    m_played = true;
    m_progress = 0;
    // Applied before the animation starts, so the item isn't seen at full opacity for a frame.
    applyEntrance();
    m_entrance.start();
}

void KivoListItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.25 is half the 0.5 pen, and the strip of bottomMargin below the box stays
    // unpainted.
    const QRectF box = QRectF(0.25, 0.25, width() - 0.5, height() - bottomMargin - 0.5);
    p.setBrush(surfaceOf(this));
    p.setPen(QPen(hairlineOf(this), 0.5));
    p.drawRoundedRect(box, 14, 14);
    if (AppStyle::showsFocusFrame(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }
}
